#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "NuvikCore/Platform/MangoHud.h"
#include "Support/HostInfoScope.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

TEST(MangoHud, ListeningProcessesFromTheSocketTable) {
    const std::string header = "Num       RefCount Protocol Flags    Type St Inode Path\n";
    struct Case {
        const char* label;
        std::string lines;
        std::vector<std::int32_t> expected;
    };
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(MangoHud::listeningProcesses(header + c.lines), c.expected) << c.label;
    EXPECT_TRUE(MangoHud::listeningProcesses("").empty());
}

TEST(MangoHud, EnvironmentLoadsTheOverlayShownOrHidden) {
    for (bool visible : {true, false}) {
        const auto variables = MangoHud::environment("/usr/local/lib/mangohud", visible);
        EXPECT_EQ(variables.at("MANGOHUD"), "1");
        EXPECT_EQ(variables.at("LD_PRELOAD"), "libMangoHud_dlsym.so:libMangoHud.so");
        EXPECT_EQ(variables.at("LD_LIBRARY_PATH"), "/usr/$LIB/mangohud:/usr/local/lib/mangohud");
        EXPECT_EQ(variables.at("MANGOHUD_CONFIG"),
                  std::string("toggle_hud=Control_L+Alt_L+m,control=nuvik-hud-%p") + (visible ? "" : ",no_display"));
    }
}

TEST(MangoHud, RealHostFindsItsLibrary) {
    test::HostInfoScope host; // the real look-up, whatever an earlier test injected
    MangoHud::setLibraryFolderReader(nullptr);
    const auto folder = MangoHud::libraryFolder();
    EXPECT_EQ(MangoHud::isInstalled(), folder.has_value());
    if (folder) {
        EXPECT_TRUE(fs::is_regular_file(*folder / "libMangoHud.so")) << *folder;
    }
    std::error_code error;
    if (fs::exists("/usr/lib/x86_64-linux-gnu/mangohud/libMangoHud.so", error)) {
        EXPECT_EQ(folder, fs::path("/usr/lib/x86_64-linux-gnu/mangohud"));
    }
}

// A stand-in overlay on this process's own socket name: it greets the client, as MangoHud does, and
// keeps what the client sent.
class FakeOverlay {
public:
    FakeOverlay() {
        const std::string name = std::string(MangoHud::socketPrefix) + std::to_string(::getpid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        listening_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 1) == 0;
        if (listening_)
            thread_ = std::thread([this] {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0)
                    return;
                const std::string greeting = ":MangoHudControlVersion=1;";
                (void)::send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
                char buffer[64];
                ssize_t n = 0;
                while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                    received_.append(buffer, static_cast<std::size_t>(n));
                ::close(client);
            });
    }
    ~FakeOverlay() {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool listening() const { return listening_; }
    // After the client has gone.
    std::string received() {
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

private:
    int fd_ = -1;
    bool listening_ = false;
    std::thread thread_;
    std::string received_;
};

TEST(MangoHud, ToggleSendsTheHudCommandToOurOverlays) {
    FakeOverlay overlay;
    ASSERT_TRUE(overlay.listening());
    EXPECT_GE(MangoHud::toggle(), 1);
    EXPECT_EQ(overlay.received(), ":hud;");
}

} // namespace
} // namespace nuvik
