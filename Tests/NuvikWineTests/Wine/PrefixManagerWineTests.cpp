#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/DXVKInstaller.h"
#include "NuvikCore/Wine/PrefixManager.h"
#include "Support/EnvironmentScope.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::winFixture;
using test::writeFile;

const fs::path wine = "/usr/bin/wine";

// The environment commands as the Wine backend builds them: wineboot --init to create the
// prefix, wineserver -k to stop everything in it.
LaunchCommand initializeCommand(const WinePrefix& prefix) {
    return LaunchCommand(
        wine, {"wineboot", "--init"},
        {{"WINEPREFIX", prefix.path.string()}, {"WINEDEBUG", "fixme-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}},
        std::nullopt, false);
}

LaunchCommand stopCommand(const WinePrefix& prefix) {
    return LaunchCommand(wine.parent_path() / "wineserver", {"-k"}, {{"WINEPREFIX", prefix.path.string()}},
                         std::nullopt, false);
}

// The session once it ended or the time-out passed: its state and what the command printed.
std::shared_ptr<LaunchSession> run(const LaunchCommand& command, double timeout) {
    auto session = LaunchSession::create(command);
    session->start();
    session->waitUntilExit(timeout);
    return session;
}

// Stops the wineserver of a prefix the sandbox does not know about, whatever the test did.
struct ServerStopper {
    const test::WineSandbox& sandbox;
    fs::path prefix;
    ~ServerStopper() {
        if (!prefix.empty())
            sandbox.shell("WINEPREFIX='" + prefix.string() + "' timeout 10 wineserver -k >/dev/null 2>&1");
    }
};

TEST(PrefixManagerWine, NewEnvironmentIsInitialisedByWineStoppedAndMovedToTheTrash) {
    test::WineSandbox sandbox;
    test::EnvironmentScope scope(sandbox.environment());
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const fs::path dataHome = sandbox.root() / "xdg" / "data";
    const fs::path storage = dataHome / "Nuvik";

    PrefixManager manager(storage, PrefixManager::defaultCrossOverBottles());
    WinePrefix prefix = manager.createPrefix(" Wine Lifecycle ", wine.string());
    ServerStopper stopper{sandbox, prefix.path};
    EXPECT_FALSE(prefix.isInitialized());

    const auto initialised = run(initializeCommand(prefix), 240);
    ASSERT_EQ(initialised->state(), LaunchState::exited(0)) << initialised->fullLog();
    // The registry files appear once the server has flushed them.
    EXPECT_EQ(sandbox.shell("WINEPREFIX='" + prefix.path.string() + "' timeout 60 wineserver -w"), 0);
    EXPECT_TRUE(prefix.isInitialized());
    EXPECT_TRUE(fs::is_directory(prefix.system32()));

    // Stopping ends every program of the environment: a program that would run for a minute
    // ends within seconds of the stop.
    auto longRunning =
        LaunchSession::create(LaunchCommand(wine, {test::winFixture("sleeper.exe").string(), "60"},
                                            {{"WINEPREFIX", prefix.path.string()}}, std::nullopt, false));
    longRunning->start();
    EXPECT_FALSE(longRunning->waitUntilExit(3).isFinal());
    const auto stopped = run(stopCommand(prefix), 30);
    EXPECT_EQ(stopped->state(), LaunchState::exited(0)) << stopped->fullLog();
    EXPECT_TRUE(longRunning->waitUntilExit(20).isFinal()) << longRunning->state().summary();
    longRunning->stop(3);

    prefix.name = "Renamed";
    manager.update(prefix);
    PrefixManager reopened(storage, PrefixManager::defaultCrossOverBottles());
    ASSERT_EQ(reopened.ownPrefixes().size(), 1u);
    EXPECT_EQ(reopened.ownPrefixes()[0].name, "Renamed");
    EXPECT_TRUE(reopened.ownPrefixes()[0].isInitialized());

    reopened.trashPrefix(prefix.id);
    const std::string folder = prefix.path.filename().string();
    EXPECT_FALSE(fs::exists(prefix.path));
    EXPECT_TRUE(fs::exists(dataHome / "Trash" / "files" / folder / "system.reg"));
    const std::string info = readFile(dataHome / "Trash" / "info" / (folder + ".trashinfo"));
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + prefix.path.string() + "\n", 0), 0u) << info;
    EXPECT_TRUE(reopened.ownPrefixes().empty());
}

TEST(PrefixManagerWine, DXVKDLLsAreLoadedByWineAndRemovalRestoresWinesOwn) {
    test::WineSandbox sandbox;
    const WinePrefix prefix(Uuid::random(), "Sandbox", sandbox.prefix(), wine.string(), "win64", Date::now(),
                            PrefixOrigin::nuvik);
    const fs::path d3d11 = prefix.system32() / "d3d11.dll";
    const std::string winesD3D11 = readFile(d3d11);
    const fs::path dxvk = sandbox.root() / "dxvk";
    writeFile(dxvk / "x64" / "d3d11.dll", readFile(winFixture("probe.dll")));
    writeFile(dxvk / "x64" / "nuvikprobe.dll", readFile(winFixture("probe.dll")));
    writeFile(dxvk / "x32" / "d3d11.dll", readFile(winFixture("probe-i686.dll")));

    const std::string loader = "wine '" + winFixture("loader.exe").string() + "' ";
    // DXVK is used by telling Wine to prefer the native d3d11 in system32.
    const std::string nativeD3D11 = "WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d;d3d11=n' ";
    // loader.exe's exit code for the DLL; what Wine printed when it is not the one expected.
    const auto expectLoad = [&](const std::string& variables, const std::string& dll, int expected) {
        const auto loaded = sandbox.run(variables + loader + dll);
        EXPECT_EQ(loaded.status, expected) << dll << ":\n" << loaded.output;
    };

    expectLoad("", "d3d11.dll", 3);
    PrefixManager manager(sandbox.root() / "storage", std::nullopt);
    manager.installDXVK(dxvk, prefix);
    EXPECT_TRUE(PrefixManager::hasDXVKInstalled(prefix));
    expectLoad(nativeD3D11, "d3d11.dll", 42);
    expectLoad("", "nuvikprobe.dll", 42);
    sandbox.stopServer();

    manager.uninstallDXVK(prefix);
    EXPECT_FALSE(PrefixManager::hasDXVKInstalled(prefix));
    EXPECT_EQ(readFile(d3d11), winesD3D11);
    // Wine's own d3d11 is back: it loads, and has no probe export.
    expectLoad("", "d3d11.dll", 3);
    // The DXVK DLL that replaced nothing stays.
    expectLoad("", "nuvikprobe.dll", 42);
}

} // namespace
} // namespace nuvik
