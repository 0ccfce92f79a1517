#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "NuvikCore/Launch/GameLauncher.h"
#include "NuvikCore/Wine/PrefixManager.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/EnvironmentScope.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

// The whole road with the real Wine: a new environment initialised through the backend, a game
// started with its launch command through the launcher, and the environment stopped again.
TEST(LaunchCommandWine, GameRunsThroughTheBuiltCommandInANewEnvironment) {
    test::WineSandbox sandbox;
    test::EnvironmentScope scope(sandbox.environment());
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");

    const WineBackend backend(WineBackend::Places{{}, {}, std::nullopt, {}});
    const WineRuntime runtime = backend.makeRuntime(RuntimeKind::custom, "/usr/bin/wine", "/usr");
    PrefixManager manager(sandbox.root() / "storage", std::nullopt);
    const WinePrefix prefix = manager.createPrefix("Console Games", runtime.id());
    GameLauncher launcher(sandbox.root() / "logs");

    const auto init = backend.initializePrefix(prefix, runtime, launcher, 240);
    ASSERT_EQ(init->state(), LaunchState::exited(0)) << init->fullLog();
    // Counted as initialised at once: the road waited for the server to write the registry.
    EXPECT_TRUE(prefix.isInitialized());

    const fs::path folder = sandbox.root() / "games" / "Console";
    fs::create_directories(folder / "bin");
    fs::copy_file(test::winFixture("console.exe"), folder / "bin" / "Console.exe");
    Game game(Uuid::random(), "Console", folder, "bin/Console.exe", prefix.id, runtime.id(), {"7", "first"},
              {{"WINEDLLOVERRIDES", "winemenubuilder.exe=d;winedbg.exe=d"}});
    const LaunchCommand command = backend.launchCommand(game, prefix, runtime, LaunchOptions{});
    EXPECT_EQ(command.environment.at("WINEDLLOVERRIDES"), "winemenubuilder.exe=d;winedbg.exe=d");

    const auto session = launcher.launch(game.id, game.name, command);
    const LaunchState finished = session->waitUntilExit(120);
    EXPECT_EQ(finished, LaunchState::exited(7)) << session->fullLog();
    ASSERT_TRUE(session->logFile());
    const std::string log = test::readFile(*session->logFile());
    EXPECT_NE(log.find("hello from stdout"), std::string::npos) << log;
    EXPECT_NE(log.find("arg: first"), std::string::npos) << log;

    // A program that would run for a minute keeps the environment's server up until the stop.
    auto longRunning = LaunchSession::create(
        backend.wineToolCommand({test::winFixture("sleeper.exe").string(), "60"}, prefix, runtime));
    longRunning->start();
    EXPECT_FALSE(longRunning->waitUntilExit(3).isFinal());
    EXPECT_TRUE(backend.serverProbe(prefix).isRunning());

    auto stop = LaunchSession::create(backend.stopPrefixCommand(prefix, runtime));
    stop->start();
    EXPECT_EQ(stop->waitUntilExit(30), LaunchState::exited(0)) << stop->fullLog();
    EXPECT_TRUE(longRunning->waitUntilExit(20).isFinal()) << longRunning->state().summary();
    longRunning->stop(3);
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i) {
        stopped = !backend.serverProbe(prefix).isRunning();
        if (!stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(stopped);
}

} // namespace
} // namespace nuvik
