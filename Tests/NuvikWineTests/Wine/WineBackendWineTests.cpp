#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "NuvikCore/Wine/WineBackend.h"
#include "Support/EnvironmentScope.h"
#include "Support/HostInfoScope.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

WineBackend backendWithRoots(std::optional<std::vector<fs::path>> roots) {
    return WineBackend({.applicationDirectories = std::vector<fs::path>{}, .installRoots = std::move(roots)});
}

void expectDebianWine(const WineRuntime& runtime) {
    EXPECT_EQ(runtime.version, "8.0 (Debian 8.0~repack-4)");
    EXPECT_EQ(runtime.kind, RuntimeKind::custom);
    // /usr/bin/wine is a shell script; the loader it starts runs 64-bit programs.
    EXPECT_EQ(runtime.architectures, std::vector<HostArchitecture>{HostArchitecture::x86_64});
    EXPECT_TRUE(runtime.hasGnuTLS);
    EXPECT_TRUE(runtime.hasGStreamer);
    EXPECT_FALSE(runtime.hasESync);
    EXPECT_FALSE(runtime.hasMSync);
    EXPECT_FALSE(runtime.hasMoltenVK);
    EXPECT_FALSE(runtime.hasD3DMetal);
    EXPECT_FALSE(runtime.hasDXMT);
    EXPECT_FALSE(runtime.hasNVNGX);
    EXPECT_FALSE(runtime.hasFrameInterpolation);
    EXPECT_FALSE(runtime.customName);
}

TEST(WineBackendDiscovery, FindsDebiansWineInTheDefaultPlaces) {
    const auto runtimes = backendWithRoots(std::nullopt).discoverRuntimes();
    const auto debian = std::find_if(runtimes.begin(), runtimes.end(),
                                     [](const WineRuntime& r) { return r.wineBinary == "/usr/bin/wine"; });
    ASSERT_NE(debian, runtimes.end());
    EXPECT_EQ(debian->root, "/usr");
    EXPECT_EQ(debian->id(), "/usr/bin/wine");
    expectDebianWine(*debian);
    // The system's packages installed it: it reads as the system's Wine, with the version it gives.
    EXPECT_EQ(debian->displayName(), "Wine 8.0 (Debian 8.0~repack-4)");
    test::HostInfoScope mac;
    mac.system("macOS", 14, 6, 0);
    EXPECT_EQ(debian->displayName(), "Custom Wine 8.0 (Debian 8.0~repack-4)");
}

TEST(WineBackendDiscovery, FindsDebiansWineThroughACustomRootOnce) {
    test::TempDir dir;
    const fs::path root = dir / "my-wine";
    fs::create_directories(root / "bin");
    fs::create_symlink("/usr/bin/wine", root / "bin/wine");
    fs::create_directory_symlink("/usr/lib", root / "lib");

    const auto alone = backendWithRoots(std::vector<fs::path>{root}).discoverRuntimes();
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].wineBinary, root / "bin/wine");
    expectDebianWine(alone[0]);
    // A root of the user's own stays a custom Wine, whatever it links to.
    EXPECT_EQ(alone[0].displayName(), "Custom Wine 8.0 (Debian 8.0~repack-4)");

    // The same executable reached from /usr first: listed once, as found there.
    const auto both = backendWithRoots(std::vector<fs::path>{"/usr", root}).discoverRuntimes();
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].wineBinary, "/usr/bin/wine");
}

// Polls the state until it matches or the time is up.
WineServer::State awaitState(const WinePrefix& prefix, WineServer::State wanted) {
    WineServer::State state = WineServer::state(prefix);
    for (int i = 0; i < 200 && state != wanted; ++i) {
        std::this_thread::sleep_for(50ms);
        state = WineServer::state(prefix);
    }
    return state;
}

TEST(WineServerState, FollowsTheRealWineserver) {
    test::WineSandbox sandbox;
    test::EnvironmentScope scope{{{"TMPDIR", sandbox.tmp().string()}}};
    const WinePrefix prefix(Uuid::random(), "Sandbox", sandbox.prefix(), "win64", Date::now(), PrefixOrigin::nuvik);
    const WineBackend backend = backendWithRoots(std::vector<fs::path>{});

    EXPECT_EQ(backend.serverProbe(prefix), WineServer::State::stopped());
    // A persistent server with no program attached, as a running game would keep one.
    ASSERT_EQ(sandbox.shell("timeout 10 wineserver -p"), 0);
    EXPECT_EQ(awaitState(prefix, WineServer::State::running(false)), WineServer::State::running(false));
    EXPECT_EQ(backend.serverProbe(prefix), WineServer::State::running(false));

    ASSERT_EQ(sandbox.shell("timeout 10 wineserver -k; timeout 10 wineserver -w"), 0);
    EXPECT_EQ(awaitState(prefix, WineServer::State::stopped()), WineServer::State::stopped());
}

} // namespace
} // namespace nuvik
