/*
 * Checks the steps that turn a finished Windows setup into a game entry: listing the programs on
 * drive C, choosing the install folder from the new ones, building the entry, suggesting a name
 * and forming the command that starts a setup file. Paths from the listing are relative to
 * drive_c, and the folder choice and the entry take them in that form. The tests build small
 * environments in temporary folders, with copied fixture programs or synthetic headers where the
 * file's content matters and one-letter files where only the name does.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Stores/GameInstaller.h"
#include "Support/SyntheticPE.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using GameInstaller::Snapshot;

// Each call makes a new random id, so a test that compares ids has to keep one prefix and reuse
// it.
WinePrefix prefixAt(const fs::path& path, std::optional<std::string> runtimeID = std::nullopt) {
    return WinePrefix(Uuid::random(), "Games", path, std::move(runtimeID), "win64", Date::now(), PrefixOrigin::nuvik);
}

// Copies a real program, for tests where the file's header is read. copy_file fails if the target
// exists, so each place can be filled only once.
void place(const fs::path& file, const std::string& fixture = "console.exe") {
    fs::create_directories(file.parent_path());
    fs::copy_file(test::winFixture(fixture), file);
}

TEST(GameInstallerSnapshot, RecordsExecutablesOutsideTheWindowsFolderAndLinks) {
    test::TempDir dir;
    const fs::path driveC = dir / "prefix/drive_c";
    test::writeFile(driveC / "Program Files/Studio/Game/Game.EXE", "x");
    test::writeFile(driveC / "Program Files/Studio/Game/readme.txt", "x");
    test::writeFile(driveC / "WINDOWS/system32/notepad.exe", "x");   // top level, any case: not entered
    test::writeFile(driveC / "windows/explorer.exe", "x");           // the same on a case-sensitive disk
    test::writeFile(driveC / "Games/Puzzle/windows/tool.exe", "x");  // deeper down: entered
    test::writeFile(driveC / "Games/Puzzle/.cache/hidden.exe", "x"); // hidden folders are not entered
    test::writeFile(driveC / "Games/Mac.app/Contents/inside.exe", "x");
    test::writeFile(dir / "outside/Elsewhere/far.exe", "x");
    // Following this link would bring in far.exe from outside drive C.
    fs::create_directory_symlink(dir / "outside/Elsewhere", driveC / "Games/Linked");
    // Points at a program already listed under its real path, so taking the link as well would
    // count it twice.
    fs::create_symlink(driveC / "Program Files/Studio/Game/Game.EXE", driveC / "Games/shortcut.exe");

    // The paths keep the spelling on disk, and .EXE counts the same as .exe. The readme and the
    // files in the hidden and .app folders are absent.
    const Snapshot expected = {"Games/Puzzle/windows/tool.exe", "Program Files/Studio/Game/Game.EXE"};
    EXPECT_EQ(GameInstaller::executables(prefixAt(dir / "prefix"), GameInstaller::standardLimit), expected);

    // The environment's folder given through a link and with dot segments reads the same.
    fs::create_directory_symlink(dir / "prefix", dir / "alias");
    // No folder named sub exists, so the system could not open this path as written; the dot
    // segments have to be taken out first.
    EXPECT_EQ(GameInstaller::executables(prefixAt(dir / "alias/./sub/.."), GameInstaller::standardLimit), expected);
}

TEST(GameInstallerSnapshot, EndsQuietlyAtTheLimitAndReadsNothingWithoutDriveC) {
    test::TempDir dir;
    const fs::path driveC = dir / "prefix/drive_c";
    // Read level by level in name order: a, b, a/one.exe, a/two.exe, b/three.exe.
    test::writeFile(driveC / "a/one.exe", "x");
    test::writeFile(driveC / "a/two.exe", "x");
    test::writeFile(driveC / "b/three.exe", "x");
    const WinePrefix prefix = prefixAt(dir / "prefix");
    // Folders use up the limit too: with 3, a and b take two places and leave one for a/one.exe.
    // Each step up then adds one program.
    EXPECT_EQ(GameInstaller::executables(prefix, 3), (Snapshot{"a/one.exe"}));
    EXPECT_EQ(GameInstaller::executables(prefix, 4), (Snapshot{"a/one.exe", "a/two.exe"}));
    EXPECT_EQ(GameInstaller::executables(prefix, 5), (Snapshot{"a/one.exe", "a/two.exe", "b/three.exe"}));
    EXPECT_EQ(GameInstaller::executables(prefix, 0), Snapshot{});
    // A missing environment gives an empty result, not an error.
    EXPECT_EQ(GameInstaller::executables(prefixAt(dir / "missing"), 100), Snapshot{});
}

// Many data files that sort before the game's program, in its own folder or in an earlier install that
// sorts before Program Files, used to take up the whole limit.
TEST(GameInstallerSnapshot, ALargeInstallStillShowsItsPrograms) {
    test::TempDir dir;
    const fs::path driveC = dir / "prefix/drive_c";
    for (int i = 0; i < 300; ++i) {
        test::writeFile(driveC / "Program Files/Big Game/Data" / ("pack" + std::to_string(i) + ".dat"), "x");
        test::writeFile(driveC / "Archive/Old Game/Assets" / ("a" + std::to_string(i) + ".dat"), "x");
    }
    test::writeFile(driveC / "Program Files/Big Game/Game.exe", "x");
    test::writeFile(driveC / "Program Files/Big Game/Launcher.exe", "x");
    // Each data folder holds 300 files, three times the limit. Read level by level, the programs
    // come early: 2 top folders, 2 below them, then Assets, Data and the two programs, 8 entries
    // before the first data file.
    const Snapshot found = GameInstaller::executables(prefixAt(dir / "prefix"), 100);
    EXPECT_EQ(found, (Snapshot{"Program Files/Big Game/Game.exe", "Program Files/Big Game/Launcher.exe"}));
}

TEST(GameInstallerFolder, ChoosesTheFolderOfMostGameExecutables) {
    struct Case {
        const char* label;
        Snapshot paths;
        std::optional<std::string> expected;
    };
    // Paths under a container such as Program Files or users are grouped by two levels, others by
    // the top folder. When no game program is left, all programs count: Setup has two against one
    // for GOG Games. On a tie the byte order decides, so "Beta" comes before "alpha".
    const std::vector<Case> cases = {
        {"uninstaller and updater set aside",
         {"Program Files/Studio/Game/game.exe", "Program Files/Studio/Game/unins000.exe",
          "Program Files/Common Files/updater.exe"},
         "Program Files/Studio"},
        {"only non-game programs still count",
         {"GOG Games/Puzzle/unins000.exe", "Setup/setup.exe", "Setup/Redist/vcredist_x64.exe"},
         "Setup"},
        {"upper case sorts first on a tie", {"alpha/a.exe", "Beta/b.exe"}, "Beta"},
        {"container folder with only a file is the folder itself", {"Program Files/tool.exe"}, "Program Files"},
        {"a plain top-level folder", {"MyGame/bin/game.exe", "MyGame/game.exe"}, "MyGame"},
        {"users counts per user folder", {"users/steamuser/AppData/Local/Game/game.exe"}, "users/steamuser"},
        {"the container is matched in any letter case",
         {"PROGRAM FILES (X86)/Studio/Game/bin/game.exe"},
         "PROGRAM FILES (X86)/Studio"},
        {"a file directly in drive C makes no folder", {"game.exe"}, std::nullopt},
        {"the largest count wins over the first name",
         {"Alpha/a.exe", "Program Files/Zed/z1.exe", "Program Files/Zed/z2.exe"},
         "Program Files/Zed"},
        {"nothing new", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameInstaller::installFolder(c.paths), c.expected) << c.label;
}

TEST(GameInstallerGame, BuildsTheEntryFromTheBestX86Program) {
    test::TempDir dir;
    const WinePrefix prefix = prefixAt(dir / "prefix");
    // Program Files is a container, so the game's folder is Studio and the program's path inside
    // it keeps the Game/ part.
    const fs::path studio = prefix.path / "drive_c/Program Files/Studio";
    place(studio / "Game/Game.exe");
    place(studio / "Game/unins000.exe");
    test::writeFile(studio / "Game/cover.png", "png");
    test::writeFile(studio / "Launcher.exe", test::SyntheticPE{.machine = 0xAA64}.bytes()); // ARM64: skipped

    // Launcher.exe is left out of this list although it lies in the install folder.
    const Snapshot added = {"Program Files/Studio/Game/Game.exe", "Program Files/Studio/Game/unins000.exe"};
    // Taken before the call, as a lower bound for dateAdded.
    const Date before = Date::now();
    const auto game = GameInstaller::installedGame("Puzzle Quest", added, prefix);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->name, "Puzzle Quest");
    EXPECT_EQ(game->folder, studio);
    EXPECT_EQ(game->executableRelativePath, "Game/Game.exe");
    EXPECT_EQ(game->prefixID, prefix.id);
    EXPECT_FALSE(game->runtimeID);
    EXPECT_TRUE(game->arguments.empty());
    EXPECT_TRUE(game->environment.empty());
    EXPECT_EQ(game->graphics, GraphicsConfiguration{});
    // The picture lies beside the chosen program, one level below the game's folder.
    EXPECT_EQ(game->artwork, studio / "Game/cover.png");
    EXPECT_EQ(game->notes, "");
    EXPECT_GE(game->dateAdded, before);
    EXPECT_FALSE(game->lastPlayed || game->confirmedExecutableFingerprint);
    EXPECT_FALSE(game->isApp || game->declinedFrameGeneration);
    // A second call with the same input must still give a new id.
    EXPECT_NE(game->id, GameInstaller::installedGame("Puzzle Quest", added, prefix)->id);
}

TEST(GameInstallerGame, NoEntryWithoutARunnableX86Program) {
    test::TempDir dir;
    const WinePrefix prefix = prefixAt(dir / "prefix");
    const fs::path driveC = prefix.path / "drive_c";
    test::writeFile(driveC / "Arm/Game/game.exe", test::SyntheticPE{.machine = 0xAA64}.bytes());
    test::writeFile(driveC / "Broken/game.exe", "MZ and nothing else");
    // A genuine x86 program, so only its name can count against it.
    place(driveC / "Tools/unins000.exe"); // the only program scores below zero
    // Each path is passed alone, so one refusal can't hide behind another.
    for (const char* folder : {"Arm/Game/game.exe", "Broken/game.exe", "Tools/unins000.exe"})
        EXPECT_FALSE(GameInstaller::installedGame("Game", {folder}, prefix)) << folder;
    // A file directly in drive C has no install folder, so there is nothing to build an entry on.
    EXPECT_FALSE(GameInstaller::installedGame("Game", {"game.exe"}, prefix));
    EXPECT_FALSE(GameInstaller::installedGame("Game", {}, prefix));

    // A 32-bit program qualifies as well.
    if (fs::exists(test::winFixture("console-i686.exe"))) {
        // Runs only where the 32-bit fixture is present. Old is a plain top-level folder and so
        // the game's folder, which leaves just the file name as the relative path.
        place(driveC / "Old/old.exe", "console-i686.exe");
        const auto game = GameInstaller::installedGame("Old", {"Old/old.exe"}, prefix);
        ASSERT_TRUE(game);
        EXPECT_EQ(game->executableRelativePath, "old.exe");
    }
}

TEST(GameInstallerName, SuggestsANameFromTheSetupFile) {
    // In the first case the word setup and the number 2.1.0 are dropped, underscores become blanks
    // and each word gets a capital. A setup word is dropped at either end, as in
    // "install_deep_sea-setup". "v2" stays because it is not purely a number, and a name with
    // nothing left becomes "New Game".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"setup_puzzle_quest_2.1.0.exe", "Puzzle Quest"},
        {"installer_v2.exe", "V2"},
        {"123.exe", "New Game"},
        {"SETUP-Space-Trader (1.4).msi", "Space Trader"},
        {"dark_forest_Setup.exe", "Dark Forest"},
        {"install_deep_sea-setup.exe", "Deep Sea"},
        {"ünter wasser 2.exe", "Ünter Wasser"},
        {"ǆungla.exe", "Ǆungla"}, // upper case, not title case
        {"straße.exe", "Straße"}, // only the first character changes
        {"ﬀoo.exe", "FFoo"},      // a ligature upper-cases to two letters
        {"game ٣.exe", "Game"},   // digits of another script are numbers too
        {"setup.exe", "New Game"},
        {"(.).exe", "New Game"},
        {"My__Game--Deluxe.exe", "My Game Deluxe"},
    };
    for (const auto& [file, name] : cases)
        EXPECT_EQ(GameInstaller::suggestedName(fs::path("/Downloads") / file), name) << file;
}

TEST(GameInstallerCommand, WindowsPathAndTheCommandForEachKindOfSetupFile) {
    // Drive Z: stands for the root of the host's file system, so an absolute path only needs the
    // drive letter and backslashes.
    EXPECT_EQ(GameInstaller::windowsPath("/Users/me/Downloads/game.msi"), "Z:\\Users\\me\\Downloads\\game.msi");
    // The segments "." and "b/.." are removed, and the blank stays without quotes or escapes.
    EXPECT_EQ(GameInstaller::windowsPath("/a/./b/../c d/game.exe"), "Z:\\a\\c d\\game.exe");

    test::TempDir dir;
    test::writeFile(dir / "runtime/bin/wine", "#!/bin/sh\n");
    fs::permissions(dir / "runtime/bin/wine", fs::perms::owner_all);
    WineRuntime runtime;
    runtime.wineBinary = dir / "runtime/bin/wine";
    runtime.root = dir / "runtime";
    runtime.architectures = {HostArchitecture::x86_64};
    // The version and the server state are supplied here and wine is a small script, so the result
    // does not depend on a Wine installed on the host.
    WineBackend backend{WineBackend::Places{{}, {}, std::nullopt, [](const fs::path&) { return "9.0"; }}};
    backend.serverProbe = [](const WinePrefix&) { return WineServer::State::stopped(); };
    // The prefix carries this runtime's id, so the two belong together.
    WinePrefix prefix = prefixAt(dir / "prefix", runtime.id());
    // This file marks the environment as initialised; the last part of the test removes it to get
    // the refusal.
    test::writeFile(prefix.path / "system.reg", "WINE REGISTRY Version 2\n");
    fs::create_directories(prefix.path / "drive_c");

    const fs::path downloads = dir / "My Downloads";
    // The upper-case extension must be recognised, and the content is no real package, so the name
    // alone decides.
    test::writeFile(downloads / "Game.MSI", "msi");
    const LaunchCommand msi = GameInstaller::setupCommand(downloads / "Game.MSI", prefix, runtime, backend);
    EXPECT_EQ(msi.executable, runtime.wineBinary);
    // An .msi is no program itself, so msiexec opens it, and as a Windows program it needs the
    // path in Windows form.
    EXPECT_EQ(msi.arguments,
              (std::vector<std::string>{"msiexec", "/i", GameInstaller::windowsPath(downloads / "Game.MSI")}));
    EXPECT_EQ(msi.environment.at("WINEPREFIX"), prefix.path.string());

    // Has .msi in the middle of its name; only the last extension may decide, so it is started
    // directly.
    place(downloads / "tool.msi.exe");
    const LaunchCommand program = GameInstaller::setupCommand(downloads / "tool.msi.exe", prefix, runtime, backend);
    EXPECT_EQ(program.executable, runtime.wineBinary);
    ASSERT_FALSE(program.arguments.empty());
    // Only the file name is compared, which leaves open the form in which the path is passed.
    EXPECT_EQ(fs::path(program.arguments.front()).filename(), "tool.msi.exe");
    // Started in its own folder, so a setup can find the files that lie beside it.
    EXPECT_EQ(program.workingDirectory, downloads);

    // The backend's refusals reach the caller unchanged.
    test::writeFile(downloads / "notes.exe", "not a program");
    EXPECT_THROW(GameInstaller::setupCommand(downloads / "notes.exe", prefix, runtime, backend), NuvikError);
    fs::remove(prefix.path / "system.reg");
    // Caught by hand, because EXPECT_THROW would check the type but not which case the error
    // carries.
    try {
        GameInstaller::setupCommand(downloads / "Game.MSI", prefix, runtime, backend);
        ADD_FAILURE() << "an environment without system.reg was accepted";
    } catch (const NuvikError& error) {
        EXPECT_EQ(error.errorCase(), NuvikError::Case::prefixNotInitialized);
    }
}

} // namespace
} // namespace nuvik
