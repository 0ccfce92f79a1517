/*
 * Checks how running overlays are found and toggled through abstract Unix sockets whose names are
 * a prefix followed by a process id. The socket table parser and the overlay's environment are
 * tested on plain data, while the toggle tests open real listeners: a thread in this process that
 * must receive the command, and a forked child that must be connected to but sent nothing. Either
 * listener gives its results only once it has been stopped, so a test toggles first and collects
 * afterwards. Other test processes can reach the same sockets, which is why several expectations
 * are lower bounds.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "NuvikCore/Platform/MangoHud.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

TEST(MangoHud, ListeningProcessesFromTheSocketTable) {
    const std::string header = "Num       RefCount Protocol Flags    Type St Inode Path\n";
    struct Case {
        const char* label;
        std::string lines;
        // Compared as a vector, so order counts: 42 stands before 7 in the table and must stay
        // there, not be sorted.
        std::vector<std::int32_t> expected;
    };
    // In the first case the name stands twice, once listening (Flags 00010000, St 01) and once for
    // the accepted connection (Flags 00000000, St 03), and 18650 must come out once. Among the bad
    // ids, 99999999999 is all digits but exceeds the 32-bit maximum of 2147483647, so it must be
    // dropped, not wrapped round.
    const Case cases[] = {
        {"one listener and its accepted connection",
         "0000000012345678: 00000002 00000000 00010000 0001 01 82439 @nuvik-hud-18650\n"
         "0000000012345679: 00000003 00000000 00000000 0001 03 82440 @nuvik-hud-18650\n",
         {18650}},
        {"two games, in table order",
         "00000000aa: 00000002 00000000 00010000 0001 01 1 @nuvik-hud-42\n"
         "00000000ab: 00000002 00000000 00010000 0001 01 2 @nuvik-hud-7",
         {42, 7}},
        {"other programs' sockets and unnamed ones",
         "00000000ac: 00000002 00000000 00010000 0001 01 3 @mangohud-99\n"
         "00000000ad: 00000002 00000000 00010000 0001 01 4 /tmp/nuvik-hud-5\n"
         "00000000ae: 00000003 00000000 00000000 0001 03 5\n",
         {}},
        {"names that are not a process id",
         "00000000af: 00000002 00000000 00010000 0001 01 6 @nuvik-hud-\n"
         "00000000b0: 00000002 00000000 00010000 0001 01 7 @nuvik-hud-12x\n"
         "00000000b1: 00000002 00000000 00010000 0001 01 8 @nuvik-hud--3\n"
         "00000000b2: 00000002 00000000 00010000 0001 01 9 @nuvik-hud-0\n"
         "00000000b3: 00000002 00000000 00010000 0001 01 9 @nuvik-hud-99999999999\n",
         {}},
        {"the inode padded with blanks, as the kernel writes it",
         "0000000000000000: 00000002 00000000 00010000 0001 01   123 @nuvik-hud-102\n",
         {102}},
        // A path is printed as it is: its blanks and line breaks are no field separators.
        {"paths that merely contain the name",
         "00000000c0: 00000002 00000000 00010000 0001 01 10 /tmp/@nuvik-hud-102\n"
         "00000000c1: 00000002 00000000 00010000 0001 01 11 /tmp/a @nuvik-hud-102\n"
         "00000000c2: 00000002 00000000 00010000 0001 01 12  @nuvik-hud-102\n"
         "00000000c3: 00000002 00000000 00010000 0001 01 13 /tmp/a\n@nuvik-hud-102\n"
         "00000000c4: 00000002 00000000 00010000 0001 01 14 /tmp/a\n 15 @nuvik-hud-102\n",
         {}},
        {"lines of another form",
         "@nuvik-hud-102\n"
         "garbage @nuvik-hud-102\n"
         "00000000c5 00000002 00000000 00010000 0001 01 16 @nuvik-hud-102\n"
         "00000000c6: 00000002 00000000 00010000 0001 01 @nuvik-hud-102\n"
         "00000000c7: 00000002 00000000 00010000 0001 01 1x @nuvik-hud-102\n",
         {}},
    };
    // The header goes before each case's lines, so every case also checks that the title line
    // yields no process.
    for (const auto& c : cases)
        EXPECT_EQ(MangoHud::listeningProcesses(header + c.lines), c.expected) << c.label;
    // Here even the header is absent, as when the table could not be read.
    EXPECT_TRUE(MangoHud::listeningProcesses("").empty());
}

TEST(MangoHud, EnvironmentLoadsTheOverlayShownOrHidden) {
    for (bool visible : {true, false}) {
        const auto variables = MangoHud::environment("/usr/local/lib/mangohud", visible);
        EXPECT_EQ(variables.at("MANGOHUD"), "1");
        // The names have no slash, so the dynamic loader searches for them in the folders of
        // LD_LIBRARY_PATH; the two variables only work together.
        EXPECT_EQ(variables.at("LD_PRELOAD"), "libMangoHud_dlsym.so:libMangoHud.so");
        // $LIB must arrive unexpanded, because the loader replaces it with the library folder name
        // that fits each program. The folder passed in comes second.
        EXPECT_EQ(variables.at("LD_LIBRARY_PATH"), "/usr/$LIB/mangohud:/usr/local/lib/mangohud");
        // A hidden overlay differs only by the added no_display. It keeps its control socket and
        // its key, so it can still be shown later.
        EXPECT_EQ(variables.at("MANGOHUD_CONFIG"),
                  std::string("toggle_hud=Control_L+Alt_L+m,control=nuvik-hud-%p") + (visible ? "" : ",no_display"));
    }
}

TEST(MangoHud, RealHostFindsItsLibrary) {
    test::HostInfoScope host; // the real look-up, whatever an earlier test injected
    MangoHud::setLibraryFolderReader(nullptr);
    const auto folder = MangoHud::libraryFolder();
    // Holds on every host: without the library both sides are false, and the checks below do not
    // apply.
    EXPECT_EQ(MangoHud::isInstalled(), folder.has_value());
    if (folder) {
        EXPECT_TRUE(fs::is_regular_file(*folder / "libMangoHud.so")) << *folder;
    }
    // With an error code, a path that cannot be examined counts as absent and does not end the
    // test with an exception.
    std::error_code error;
    if (fs::exists("/usr/lib/x86_64-linux-gnu/mangohud/libMangoHud.so", error)) {
        EXPECT_EQ(folder, fs::path("/usr/lib/x86_64-linux-gnu/mangohud"));
    }
}

// A stand-in overlay on this process's own socket name: it greets each client, as MangoHud does, and
// keeps what each sent. Tests in other processes toggle every overlay they find, this one included, so
// it takes any number of clients.
class FakeOverlay {
public:
    // Binds and listens before the thread starts, so a client can connect as soon as the
    // constructor returns. If either step fails, no thread runs and listening() stays false, which
    // the tests assert first.
    FakeOverlay() {
        const std::string name = std::string(MangoHud::socketPrefix) + std::to_string(::getpid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The name starts at the second byte. The first stays zero from the initialisation, which
        // is what makes the address abstract and leaves no file behind.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Every byte within the length belongs to an abstract name, so trailing zeros must not be
        // counted. A name of 15 characters gives 2 for the family, 1 for the leading zero and 15,
        // that is 18.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        listening_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 8) == 0;
        if (listening_)
            thread_ = std::thread([this] {
                // Serves one client at a time until accept fails, which is how stop() ends the
                // thread.
                for (;;) {
                    const int client = ::accept(fd_, nullptr, nullptr);
                    if (client < 0)
                        return;
                    const std::string greeting = ":MangoHudControlVersion=1;";
                    (void)::send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
                    std::string sent;
                    char buffer[64];
                    ssize_t n = 0;
                    // Reads until the client closes its side, so a command that arrives in pieces
                    // is still kept as one entry.
                    while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                        sent.append(buffer, static_cast<std::size_t>(n));
                    ::close(client);
                    received_.push_back(std::move(sent));
                }
            });
    }
    ~FakeOverlay() { stop(); }
    bool listening() const { return listening_; }
    // What each client sent, once the overlay has stopped listening.
    std::vector<std::string> received() {
        // The thread has to be joined before the vector is read, since nothing else guards it.
        stop();
        return received_;
    }

private:
    // The order matters: shutdown wakes the thread from accept, join waits for its last entry, and
    // only then is the descriptor closed, so the thread can't use a number already given to
    // something else. Setting it to -1 lets the destructor call this again after received().
    void stop() {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    bool listening_ = false;
    std::thread thread_;
    // Written by the thread alone while it runs and read only after the join, hence no lock.
    std::vector<std::string> received_;
};

// Every client sent the command; ours is among them.
void expectOnlyToggles(const std::vector<std::string>& received) {
    // The loop below would pass on an empty list, so a toggle that reached nobody has to be caught
    // here.
    EXPECT_FALSE(received.empty());
    for (const std::string& sent : received)
        EXPECT_EQ(sent, ":hud;");
}

TEST(MangoHud, ToggleSendsTheHudCommandToOurOverlays) {
    {
        // The inner block ends this overlay before the next one starts, because both bind the same
        // name and the second bind would fail while the first is open.
        FakeOverlay overlay;
        ASSERT_TRUE(overlay.listening());
        EXPECT_TRUE(MangoHud::toggle(::getpid()));
        expectOnlyToggles(overlay.received());
    }
    FakeOverlay overlay;
    ASSERT_TRUE(overlay.listening());
    // Without a process id the toggle returns a count. It can exceed 1 when tests in other
    // processes have overlays open.
    EXPECT_GE(MangoHud::toggle(), 1);
    expectOnlyToggles(overlay.received());
}

// A listener in a child process, which is not the process whose pid its name carries, or runs as
// nobody: it binds the abstract name first, takes every connection and counts what it is sent.
class ImposterListener {
public:
    // Sent through a pipe as raw bytes, so it must remain a plain struct without pointers or
    // owning members.
    struct Outcome {
        long connections = 0;
        long bytes = 0;
    };

    // `namePid` 0 names the socket after the child itself.
    ImposterListener(pid_t namePid, bool asNobody) {
        // The child writes one state byte to ready and its Outcome to report. Nothing is ever
        // written to stop: the parent closing its end is the signal.
        int ready[2], stop[2], report[2];
        // On failure child_ stays -1 and state_ stays 0, so a test's check for 'y' fails.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::close(report[0]);
            listen(namePid, asNobody, ready[1], stop[0], report[1]);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        ::close(report[1]);
        // The parent's copies of the child's ends are closed by now, so a child that dies early
        // makes the reads end instead of blocking for good.
        stop_ = stop[1];
        report_ = report[0];
        char state = 0;
        // Waits until the child listens or gives up, so a test may toggle straight after
        // construction.
        if (child_ > 0 && ::read(ready[0], &state, 1) == 1)
            state_ = state;
        ::close(ready[0]);
    }
    ~ImposterListener() { (void)finish(); }
    ImposterListener(const ImposterListener&) = delete;
    ImposterListener& operator=(const ImposterListener&) = delete;

    pid_t pid() const { return child_; }
    // 'y' once it listens; 'u' when it could not become nobody, 'b' when it could not bind.
    char state() const { return state_; }

    // Stops it after the connections made so far and tells what they carried.
    Outcome finish() {
        Outcome outcome;
        // Only the first call does the work. The destructor calls this again after a test has
        // collected its result, and then finds stop_ at -1.
        if (stop_ >= 0) {
            ::close(stop_);
            stop_ = -1;
            // A short read means the child ended without a report. The -1 values then fail the
            // tests' checks on both connections and bytes.
            if (::read(report_, &outcome, sizeof outcome) != sizeof outcome)
                outcome = {-1, -1};
            ::close(report_);
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
        return outcome;
    }

private:
    // Only async-signal-safe calls: the test process may have other threads.
    [[noreturn]] static void listen(pid_t namePid, bool asNobody, int ready, int stop, int report) {
        constexpr gid_t nobody = 65534;
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (asNobody && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            (void)::write(ready, "u", 1);
            ::_exit(1);
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string_view prefix = MangoHud::socketPrefix;
        std::memcpy(address.sun_path + 1, prefix.data(), prefix.size());
        char* const digits = address.sun_path + 1 + prefix.size();
        // to_chars writes the digits straight into the address without allocating, which a child
        // forked from a threaded process must avoid. With namePid 0, getpid() gives the child's
        // own id, as this runs after the fork.
        const auto end =
            std::to_chars(digits, address.sun_path + sizeof address.sun_path, namePid != 0 ? namePid : ::getpid()).ptr;
        const auto length = static_cast<socklen_t>(end - reinterpret_cast<char*>(&address));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The child leaves through _exit, so the exit handlers and buffered output it inherited
        // from the test process do not run a second time.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
            (void)::write(ready, "b", 1);
            ::_exit(1);
        }
        (void)::write(ready, "y", 1);
        Outcome outcome;
        for (;;) {
            pollfd waits[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // A connection already made is taken before the stop is seen.
            if (waits[0].revents & POLLIN) {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0)
                    continue;
                ++outcome.connections;
                char buffer[64];
                ssize_t n = 0;
                // A client that connects and closes without sending adds a connection but no
                // bytes, which is the result the tests look for.
                while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                    outcome.bytes += n;
                ::close(client);
                continue;
            }
            // Closing the write end is reported as POLLHUP rather than POLLIN, so any event on
            // this pipe counts as the stop.
            if (waits[1].revents != 0)
                break;
        }
        (void)::write(report, &outcome, sizeof outcome);
        ::_exit(0);
    }

    pid_t child_ = -1;
    int stop_ = -1;
    int report_ = -1;
    char state_ = 0;
};

// The socket name carries this test's process id while the child owns the listener, so name and
// owner disagree.
TEST(MangoHud, AnotherProcessOnOurSocketNameIsNotSentTheToggle) {
    ImposterListener imposter(::getpid(), false);
    ASSERT_EQ(imposter.state(), 'y');
    EXPECT_FALSE(MangoHud::toggle(::getpid()));
    // The whole toggle finds the name in the socket table and refuses it the same way.
    (void)MangoHud::toggle();
    // Two connections are due, one from each toggle. Zero bytes alone would also be seen if the
    // listener had never been reached.
    const auto outcome = imposter.finish();
    // Tests running beside this one may connect too.
    EXPECT_GE(outcome.connections, 2);
    EXPECT_EQ(outcome.bytes, 0) << "the listener was sent the command";
}

TEST(MangoHud, AnotherUsersOverlayIsNotSentTheToggle) {
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can start a listener as another user";
    // Named after the child itself, so the process id in the name is right and only the user
    // differs.
    ImposterListener other(0, true);
    ASSERT_EQ(other.state(), 'y') << "the child could not listen as nobody";
    EXPECT_FALSE(MangoHud::toggle(other.pid()));
    (void)MangoHud::toggle();
    const auto outcome = other.finish();
    // Tests running beside this one may connect too.
    EXPECT_GE(outcome.connections, 2);
    EXPECT_EQ(outcome.bytes, 0) << "the listener was sent the command";
}

TEST(MangoHud, PathSocketsNamedLikeAnOverlayAreNotTakenForIt) {
    test::TempDir dir;
    const std::string name = "@" + std::string(MangoHud::socketPrefix) + std::to_string(::getpid());
    std::vector<int> sockets;
    // The second file name contains a blank before the @, so its table line ends in what looks
    // like a separate field with an abstract name.
    for (const fs::path& path : {dir / name, dir / ("a " + name)}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less leaves room for the zero that ends the path.
        ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
        std::memcpy(address.sun_path, path.c_str(), path.string().size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        // The full size is fine here, because a path name ends at its first zero, unlike an
        // abstract one.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        ASSERT_EQ(::listen(fd, 1), 0) << path;
    }
    const std::string table = test::readFile("/proc/net/unix");
    // Proves that the misleading line really is in the table; without it the next check would pass
    // for nothing.
    EXPECT_NE(table.find(dir.path().string() + "/a " + name), std::string::npos) << table;
    const auto pids = MangoHud::listeningProcesses(table);
    EXPECT_EQ(std::count(pids.begin(), pids.end(), ::getpid()), 0) << table;
    EXPECT_FALSE(MangoHud::toggle(::getpid()));
    for (int fd : sockets)
        ::close(fd);
}

} // namespace
} // namespace nuvik
