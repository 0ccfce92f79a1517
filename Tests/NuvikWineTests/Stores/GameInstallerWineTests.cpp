/*
 * Installs a game from a setup program and from a Windows Installer package, and checks that it is
 * found by comparing the executables in the prefix before and after. The command built for the
 * installer goes through the launcher, and the paths it added then give the install folder and the
 * game entry. Both tests share one helper that owns the sandbox, the runtime and the launcher.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "NuvikCore/Launch/GameLauncher.h"
#include "NuvikCore/Stores/GameInstaller.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/EnvironmentScope.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using GameInstaller::Snapshot;

// Members are built in the order they are declared, and later ones read earlier ones: the scope
// needs the sandbox's environment, the runtime needs the backend and the prefix needs the
// runtime's id. Moving a member can make another read one that is not built yet.
struct SetupRun {
    test::WineSandbox sandbox;
    test::EnvironmentScope scope{sandbox.environment()};
    WineBackend backend{WineBackend::Places{{}, {}, std::nullopt, {}}};
    WineRuntime runtime = backend.makeRuntime(RuntimeKind::custom, "/usr/bin/wine", "/usr");
    WinePrefix prefix{Uuid::random(), "Games",     sandbox.prefix(),   runtime.id(),
                      "win64",        Date::now(), PrefixOrigin::nuvik};
    GameLauncher launcher{sandbox.root() / "logs"};

    // The body runs after the scope has applied the sandbox's environment, so a display set there
    // is removed as well.
    SetupRun() {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }

    // The setup file's new executables, with the program run the way the application runs it:
    // through the launcher, waited for, then the environment's server waited for.
    Snapshot install(const LaunchCommand& command) {
        const Snapshot before = GameInstaller::executables(prefix, GameInstaller::standardLimit);
        const auto session = launcher.launch(Uuid::random(), "Setup", command);
        const LaunchState finished = session->waitUntilExit(240);
        EXPECT_EQ(finished, LaunchState::exited(0)) << session->fullLog();
        sandbox.stopServer();
        const Snapshot after = GameInstaller::executables(prefix, GameInstaller::standardLimit);
        Snapshot added;
        // Both snapshots must be sorted the same way for this. The result holds paths that are
        // new, so an executable that was merely overwritten does not appear in it.
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::inserter(added, added.end()));
        return added;
    }
};

TEST(GameInstallerWine, SetupProgramInstallsAGameFoundByTheSnapshots) {
    SetupRun run;
    // The folder has a space to exercise quoting on the way to Wine. From the file name the
    // suggestion drops the setup word and the version, and turns underscores into spaces with
    // capitals.
    const fs::path installer = run.sandbox.root() / "My Downloads" / "setup_puzzle_quest_1.0.2.exe";
    fs::create_directories(installer.parent_path());
    fs::copy_file(test::winFixture("fake-setup.exe"), installer);
    EXPECT_EQ(GameInstaller::suggestedName(installer), "Puzzle Quest");

    const Snapshot added = run.install(GameInstaller::setupCommand(installer, run.prefix, run.runtime, run.backend));
    EXPECT_TRUE(added.contains("Program Files/Fake Studio/Puzzle Quest/PuzzleQuest.exe")) << added.size();
    EXPECT_TRUE(added.contains("Program Files/Fake Studio/Puzzle Quest/unins000.exe"));
    // The folder is the one directly below Program Files, not the deepest one the files share. The
    // game's relative path below therefore still begins with Puzzle Quest.
    EXPECT_EQ(GameInstaller::installFolder(added), "Program Files/Fake Studio");

    // Two executables were added, and the uninstaller unins000.exe must not be taken for the game.
    const auto game = GameInstaller::installedGame("Puzzle Quest", added, run.prefix);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->folder, run.prefix.path / "drive_c/Program Files/Fake Studio");
    EXPECT_EQ(game->executableRelativePath, "Puzzle Quest/PuzzleQuest.exe");
    EXPECT_EQ(PEInspector::inspect(game->executableURL()).machine, PEMachine::x64);
    EXPECT_EQ(game->prefixID, run.prefix.id);
}

TEST(GameInstallerWine, WindowsInstallerPackageInstallsThroughMsiexec) {
    SetupRun run;
    // The upper-case extension checks that a package is recognised whatever the case of its name.
    const fs::path package = run.sandbox.root() / "My Downloads" / "Msi Puzzle.MSI";
    fs::create_directories(package.parent_path());
    fs::copy_file(test::winFixture("fake-game.msi"), package);

    const LaunchCommand command = GameInstaller::setupCommand(package, run.prefix, run.runtime, run.backend);
    // Stops the test here on a wrong count, since the lines below index the arguments.
    ASSERT_EQ(command.arguments.size(), 3u);
    EXPECT_EQ(command.arguments[0], "msiexec");
    EXPECT_EQ(command.arguments[1], "/i");
    // The sandbox's folder differs from run to run, so just the end of the path is compared.
    EXPECT_TRUE(command.arguments[2].ends_with("\\My Downloads\\Msi Puzzle.MSI")) << command.arguments[2];
    // Without a display Wine's installer shows no pages, so the command runs as built.
    const Snapshot added = run.install(command);
    EXPECT_TRUE(added.contains("Program Files/Fake Studio/Msi Puzzle/MsiPuzzle.exe")) << added.size();

    const auto game = GameInstaller::installedGame("Msi Puzzle", added, run.prefix);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->executableRelativePath, "Msi Puzzle/MsiPuzzle.exe");
    EXPECT_EQ(PEInspector::inspect(game->executableURL()).machine, PEMachine::x64);
}

} // namespace
} // namespace nuvik
