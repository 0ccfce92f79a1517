/*
 * Checks how the state of a prefix's wineserver is worked out without talking to it: the prefix
 * folder's device and inode numbers give the name of a server folder, and a lock held on the
 * "lock" file in it means running. A registered service named after the inode then adds MSync to
 * that answer. The fixture builds a prefix and a temporary folder of its own, and helpers pose as
 * the lock's owner and as the service registry. The prefix folder must exist before its numbers
 * are read, since the folder names follow from them.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NuvikCore/Platform/BootstrapServices.h"
#include "NuvikCore/Wine/WineServer.h"
#include "Support/EnvironmentScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using WineServer::State;

// Another process holding a write lock on a file, as a running wineserver holds its lock.
class LockHolder {
public:
    // A separate process is needed because POSIX record locks never conflict within the process
    // that owns them. The constructor returns once the child has reported over the pipe, so the
    // lock is surely held when a test asks for the state.
    explicit LockHolder(const fs::path& file) {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exit.
            ::close(ready[0]);
            // A write lock needs a descriptor open for writing. The file is created if absent, but
            // its folder must already exist.
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
            // The zeroed start and length make the lock run from the first byte to the end of the
            // file, however long it is.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // F_SETLK fails at once when the lock is taken, where the waiting form would leave the
            // parent stuck on the pipe.
            const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            // The child must not return from here, or it would run the remaining tests as a second
            // copy of the program. It keeps the lock until it is killed.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        // Starts as 0, so a child that dies before writing counts as a failure: the read then
        // meets the end of the pipe and leaves the value alone.
        char ok = 0;
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        if (!ok)
            throw std::runtime_error("the lock holder could not lock " + file.string());
    }
    // Waiting after the kill reaps the child and makes sure that its lock is gone when the
    // destructor returns, which lets a test expect the stopped state right afterwards.
    ~LockHolder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and reap the same process a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t pid_ = -1;
};

struct ServiceScope {
    explicit ServiceScope(std::string registered) {
        // The name is captured by value because the function outlives the constructor's argument.
        // Any other name is answered as not registered.
        BootstrapServices::setLookUpOverride([registered](const std::string& name) { return name == registered; });
    }
    ~ServiceScope() { BootstrapServices::setLookUpOverride({}); }
};

struct WineServerState : ::testing::Test {
    // The order of these members matters: the environment, the folder and the prefix are built
    // from the ones before them. On the way out the environment is restored before the folder is
    // removed.
    test::TempDir dir;
    test::EnvironmentScope scope{{{"TMPDIR", (dir / "tmp").string()}}};
    fs::path prefixFolder = dir / "prefix";
    WinePrefix prefix{Uuid::random(), "Games", prefixFolder, "win64", Date::now(), PrefixOrigin::nuvik};

    void SetUp() override {
        fs::create_directories(prefixFolder);
        fs::create_directories(dir / "tmp");
    }
    struct stat identity() const {
        // Stays all zero if the folder cannot be read, so this is meant to be called after SetUp
        // has created it.
        struct stat info {};
        ::stat(prefixFolder.c_str(), &info);
        return info;
    }
    // The folder Debian's Wine uses: named in the prefix's "wineserver" file, under $TMPDIR.
    fs::path debianServerFolder() {
        test::writeFile(prefixFolder / "wineserver", "wine-AbC123");
        const auto info = identity();
        // The user number 0 is of no consequence, since it appears in the parent folder and just
        // the last part, "server-" with device and inode, is kept.
        const fs::path folder =
            dir / "tmp" / "wine-AbC123" /
            WineServer::serverFolder(0, static_cast<std::uint32_t>(info.st_dev), info.st_ino).filename();
        fs::create_directories(folder);
        return folder;
    }
};

TEST(WineServer, NamesFollowWinesLayout) {
    // The user number is written in decimal, device and inode in hexadecimal.
    EXPECT_EQ(WineServer::serverFolder(501, 0x1a, 0x2a4b5c), "/tmp/.wine-501/server-1a-2a4b5c");
    EXPECT_EQ(WineServer::msyncServiceName(0x2a4b5c), "wine-2a4b5c-msync");
    // Full-width numbers, no leading zeros, lower case.
    EXPECT_EQ(WineServer::serverFolder(0, 0xFFFFFFFFu, 0xABCDEF0123456789ull),
              "/tmp/.wine-0/server-ffffffff-abcdef0123456789");
    // Same inode on two volumes: different folders, one service name.
    EXPECT_NE(WineServer::serverFolder(501, 1, 42), WineServer::serverFolder(501, 2, 42));
}

TEST(WineServer, StatesCompareByCaseAndPayload) {
    EXPECT_EQ(State::running(true), State::running(true));
    EXPECT_NE(State::running(true), State::running(false));
    EXPECT_NE(State::running(false), State::stopped());
    EXPECT_TRUE(State::running(false).isRunning());
    EXPECT_FALSE(State::stopped().isRunning());
}

TEST_F(WineServerState, MissingFolderOrLockIsStopped) {
    // Three stages of absence: no prefix folder to take numbers from, a prefix without a server
    // folder, and a server folder whose lock nobody holds.
    WinePrefix missing = prefix;
    missing.path = dir / "absent";
    EXPECT_EQ(WineServer::state(missing), State::stopped());
    EXPECT_EQ(WineServer::state(prefix), State::stopped());
    // A folder left behind by a server that has exited: the lock file exists, nobody holds it.
    test::writeFile(debianServerFolder() / "lock", "");
    EXPECT_EQ(WineServer::state(prefix), State::stopped());
}

TEST_F(WineServerState, HeldDebianLockIsRunningWithMSyncOnlyWhenItsServiceIsRegistered) {
    const fs::path folder = debianServerFolder();
    LockHolder server(folder / "lock");
    EXPECT_EQ(WineServer::state(prefix), State::running(false));
    {
        ServiceScope services(WineServer::msyncServiceName(identity().st_ino));
        EXPECT_EQ(WineServer::state(prefix), State::running(true));
    }
    {
        // A service of another inode is registered, so the name has to match this prefix and not
        // merely look like an MSync service.
        ServiceScope services("wine-0-msync");
        EXPECT_EQ(WineServer::state(prefix), State::running(false));
    }
}

TEST_F(WineServerState, HeldLockInWinesOwnFolderUnderTmpIsRunning) {
    const auto info = identity();
    // No "wineserver" file is written here, so the search has to come to Wine's own folder, which
    // carries the real user number.
    const fs::path folder = WineServer::serverFolder(static_cast<std::uint32_t>(::getuid()),
                                                     static_cast<std::uint32_t>(info.st_dev), info.st_ino);
    // Named after this test's own folder, so no real server's folder is touched.
    fs::create_directories(folder);
    // This folder lies outside the fixture's temporary folder and would stay behind otherwise. The
    // error code keeps the removal from throwing out of a destructor.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{folder};
    {
        LockHolder server(folder / "lock");
        EXPECT_EQ(WineServer::state(prefix), State::running(false));
    }
    // The lock file is still there, so the change of state comes from the lock's release alone.
    EXPECT_EQ(WineServer::state(prefix), State::stopped());
}

TEST_F(WineServerState, TheWineserverFileMustNameAFolderInTheTemporaryFolder) {
    const auto info = identity();
    const auto device = static_cast<std::uint32_t>(info.st_dev);
    const std::string server = WineServer::serverFolder(0, device, info.st_ino).filename().string();
    struct Case {
        std::string contents;
        std::optional<fs::path> expected;
    };
    // A closing newline is dropped from the name. A name with a slash, the parent folder or an
    // empty text gives no folder at all.
    const Case cases[] = {
        {"wine-xyz", dir / "tmp/wine-xyz" / server},
        {"wine-xyz\n", dir / "tmp/wine-xyz" / server},
        {"../outside", std::nullopt},
        {"/etc", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        test::writeFile(prefixFolder / "wineserver", c.contents);
        EXPECT_EQ(WineServer::debianServerFolder(prefixFolder, device, info.st_ino), c.expected) << c.contents;
    }
    fs::remove(prefixFolder / "wineserver");
    EXPECT_EQ(WineServer::debianServerFolder(prefixFolder, device, info.st_ino), std::nullopt);
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
    // here. The earlier file has to be removed first, because mkfifo fails on an existing name.
    ASSERT_EQ(::mkfifo((prefixFolder / "wineserver").c_str(), 0600), 0);
    EXPECT_EQ(WineServer::debianServerFolder(prefixFolder, device, info.st_ino), std::nullopt);
    EXPECT_EQ(WineServer::state(prefix), State::stopped());
}

TEST_F(WineServerState, ALockNamedOutsideTheTemporaryFolderIsNotRead) {
    // A lock held at the place "../" would reach must not make the environment count as running.
    test::writeFile(prefixFolder / "wineserver", "../held");
    const auto info = identity();
    // From "tmp", the name "../held" leads to this folder. The lock in it is really held, so the
    // stopped state can come only from the name being refused.
    const fs::path outside =
        dir / "held" / WineServer::serverFolder(0, static_cast<std::uint32_t>(info.st_dev), info.st_ino).filename();
    fs::create_directories(outside);
    LockHolder holder(outside / "lock");
    EXPECT_EQ(WineServer::state(prefix), State::stopped());
}

} // namespace
} // namespace nuvik
