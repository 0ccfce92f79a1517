/*
 * Checks the search of a game folder for Windows programs and the ranking that puts the likeliest
 * one first. Tests copy small fixture programs into a temporary folder, scan it and compare the
 * whole list: relative path, score and the machine type read from the file. Score is also tested
 * by itself, since it needs only a path, a depth and a machine type and no disk. The remaining
 * tests set the borders of the search: depth, links, special files and folders that do not exist.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Library/ExecutableScanner.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using ExecutableScanner::Candidate;

// The copy throws if the target already exists, so each relative path can be placed once per
// folder. Missing parent folders are made first, because copy_file does not create them.
void place(const test::TempDir& dir, const std::string& fixture, const std::string& relative) {
    fs::create_directories((dir / relative).parent_path());
    fs::copy_file(test::winFixture(fixture), dir / relative);
}

// Gives one line per candidate for failure messages; a file whose machine type could not be read
// shows "none".
std::string describe(const std::vector<Candidate>& list) {
    std::string text;
    for (const auto& c : list) {
        text += c.relativePath + " " + std::to_string(c.score) + " " +
                (c.machine ? std::string(rawValue(*c.machine)) : "none") + "\n";
    }
    return text;
}

// A game folder shaped like the ones users pick: launchers, shipping builds, redistributables,
// engine binaries, things to hide, and files around the depth limit.
void makeGameFolder(const test::TempDir& dir) {
    place(dir, "gui.exe", "Game.exe");
    place(dir, "gui.exe", "GameLauncher.exe");
    place(dir, "console-i686.exe", "Legacy32.exe");
    // Has the first two letters of a program but no readable machine type. It is still listed,
    // with a low score, rather than dropped.
    test::writeFile(dir / "Broken.exe", "MZ but nothing more");
    place(dir, "console.exe", "Binaries/Win64/Game-Win64-Shipping.exe");
    place(dir, "console.exe", "Engine/Binaries/Win64/Game-Win64-Shipping.exe");
    place(dir, "console.exe", "_CommonRedist/vcredist/2019/VC_redist.x64.exe");
    place(dir, "console.exe", "Redist/Helper.exe");
    place(dir, "console.exe", "setup.exe");
    place(dir, "console.exe", "unins000.exe");
    place(dir, "console.exe", "Tools/Game.exe");
    place(dir, "console.exe", "bin/Game.exe");
    place(dir, "console.exe", "a/b/c/d/e/f/Deep.exe");     // six folders down: still found
    place(dir, "console.exe", "a/b/c/d/e/f/g/Deeper.exe"); // seven: past the limit
    place(dir, "console.exe", ".hidden/Hidden.exe");
    place(dir, "console.exe", "Mac.app/Contents/Resources/Inside.exe");
    test::writeFile(dir / "readme.txt", "not a program");
    // The name contains ".EXE" but does not end in it, so the file must not be listed.
    place(dir, "console.exe", "Data/payload.EXE.bak");
}

TEST(ExecutableScanner, RanksTheGameFolderBestFirst) {
    test::TempDir dir;
    makeGameFolder(dir);
    // Equal scores are ordered by path, comparing characters by their codes: "Tools/Game.exe"
    // comes before "bin/Game.exe" because capitals sort before small letters. Excluded programs
    // stay in the list, at its end, so the user can still pick one.
    const std::vector<Candidate> expected = {
        {"Game.exe", 75, PEMachine::x64},
        {"GameLauncher.exe", 75, PEMachine::x64},
        {"Legacy32.exe", 70, PEMachine::x86},
        {"Binaries/Win64/Game-Win64-Shipping.exe", 55, PEMachine::x64},
        {"Tools/Game.exe", 50, PEMachine::x64},
        {"bin/Game.exe", 50, PEMachine::x64},
        {"Broken.exe", 30, std::nullopt},
        {"a/b/c/d/e/f/Deep.exe", 25, PEMachine::x64},
        {"Engine/Binaries/Win64/Game-Win64-Shipping.exe", 20, PEMachine::x64},
        {"Redist/Helper.exe", -100, PEMachine::x64},
        {"_CommonRedist/vcredist/2019/VC_redist.x64.exe", -100, PEMachine::x64},
        {"setup.exe", -100, PEMachine::x64},
        {"unins000.exe", -100, PEMachine::x64},
    };
    const auto found = ExecutableScanner::scan(dir.path(), ExecutableScanner::standardDepth);
    EXPECT_EQ(found, expected) << describe(found);
}

TEST(ExecutableScanner, DepthLimitEntersFoldersUpToTheLimitOnly) {
    test::TempDir dir;
    place(dir, "console.exe", "a/b/top.exe");
    place(dir, "console.exe", "a/b/c/below.exe");
    // With a limit of 2, "a/b" (two levels) is entered, so files three levels down are seen;
    // "a/b/c" is three levels and is not entered.
    const auto found = ExecutableScanner::scan(dir.path(), 2);
    // Ends the test when the size is wrong, since the next line reads the first element.
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].relativePath, "a/b/top.exe");
    EXPECT_EQ(ExecutableScanner::scan(dir.path(), 3).size(), 2u);
    // Both programs lie below subfolders, so a limit of 0 reaches neither.
    EXPECT_TRUE(ExecutableScanner::scan(dir.path(), 0).empty());
}

// The values fit a simple sum. An x64 program at the top has 75; one folder down it has 50, and
// each further level takes 5 more. "Shipping" in the file name adds 10 and Engine/Binaries takes
// off 30, so the Engine build three levels down gets 40 + 10 - 30 = 20. Excluded names get a flat
// -100 whatever else applies.
TEST(ExecutableScanner, ScoreFollowsTheRankingRules) {
    const struct {
        const char* path;
        // Handed over separately from the path; in these cases it equals the number of folders in
        // it.
        int depth;
        std::optional<PEMachine> machine;
        int expected;
    } cases[] = {
        {"Game.exe", 0, PEMachine::x64, 75},
        {"Game.exe", 0, PEMachine::x86, 70},
        {"Game.exe", 0, PEMachine::arm64, 70},
        {"Game.exe", 0, std::nullopt, 30},
        {"Binaries/Win64/Game-Win64-Shipping.exe", 2, PEMachine::x64, 55},
        {"Engine/Binaries/Win64/Game-Win64-Shipping.exe", 3, PEMachine::x64, 20},
        {"ENGINE/BINARIES/Game.exe", 2, PEMachine::x64, 15},
        {"Setup.exe", 0, PEMachine::x64, -100},
        {"bin/DXSETUP.exe", 1, PEMachine::x64, -100},
        {"CrashReportClient.exe", 0, PEMachine::x64, -100},
        {"UE4PrereqSetup_x64.exe", 0, PEMachine::x64, -100},
        {"Game_Updater.exe", 0, PEMachine::x64, -100},
        {"REDIST/Game.exe", 1, PEMachine::x64, -100},
        {"Support/RedistFiles/Game.exe", 2, PEMachine::x64, -100},
        {"Shipping/Game.exe", 1, PEMachine::x64, 50},
        {"Game-SHIPPING.exe", 0, std::nullopt, 40},
        {"a/b/c/d/e/f/g/h/i/j/k/l/Game.exe", 12, PEMachine::x86, -10},
    };
    // The last case shows that depth has no floor at zero: twelve levels down, an x86 program
    // reaches -10, which still ranks above the excluded ones.
    for (const auto& c : cases) {
        EXPECT_EQ(ExecutableScanner::score(c.path, c.depth, c.machine), c.expected) << c.path;
    }
}

TEST(ExecutableScanner, ExcludedNamesAreOrderedByPathAmongThemselves) {
    test::TempDir dir;
    // Placed in the reverse of the expected order, so a list left in order of creation would be
    // unlikely to pass.
    place(dir, "console.exe", "unins000.exe");
    place(dir, "console.exe", "setup.exe");
    const std::vector<Candidate> expected = {
        {"setup.exe", -100, PEMachine::x64},
        {"unins000.exe", -100, PEMachine::x64},
    };
    EXPECT_EQ(ExecutableScanner::scan(dir.path(), 6), expected);
}

TEST(ExecutableScanner, FolderGivenThroughALinkGivesPathsJustBelowIt) {
    test::TempDir dir;
    place(dir, "console.exe", "Games/Real/Bin/Game.exe");
    fs::create_directory_symlink(dir / "Games", dir / "Alias");
    // The start folder must be resolved before relative paths are cut from it. Alias leads to
    // Games, so the whole path means Games/Real, and the result holds neither the link's name nor
    // the dots.
    const auto found = ExecutableScanner::scan(dir / "Alias/./Real/../Real", 6);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (Candidate{"Bin/Game.exe", 50, PEMachine::x64}));
}

// A link names the file it leads to, which is listed once; links leaving the folder and links that lead
// to nothing are no files of the game.
TEST(ExecutableScanner, LinksInsideTheFolderAreResolvedAndLinksLeavingItAreLeftOut) {
    test::TempDir dir;
    place(dir, "console.exe", "Outside/Tool.exe");
    place(dir, "console.exe", "Game/Bin/Real.exe");
    // Names sharing the folder's name as a prefix must not pass for being inside it.
    place(dir, "console.exe", "GameOther/Sneaky.exe");
    fs::create_symlink(dir / "Outside/Tool.exe", dir / "Game/Tool.exe");
    fs::create_symlink(dir / "GameOther/Sneaky.exe", dir / "Game/Sneaky.exe");
    // This link, the one to the folder and Again.exe all lead to Bin/Real.exe, which must appear
    // once. Its score of 50 belongs to the real place one folder down; counted at the shortcut's
    // place it would be 75.
    fs::create_symlink(dir / "Game/Bin/Real.exe", dir / "Game/Shortcut.exe");
    fs::create_symlink(dir / "Game/Missing.dat", dir / "Game/Dangling.exe");
    fs::create_symlink(dir / "Game/Bin", dir / "Game/BinAlias");
    // A relative target is read from the link's own folder, here Bin, and not from the folder
    // being scanned.
    fs::create_symlink("Real.exe", dir / "Game/Bin/Again.exe");
    const std::vector<Candidate> expected = {
        {"Bin/Real.exe", 50, PEMachine::x64},
    };
    const auto found = ExecutableScanner::scan(dir / "Game", 6);
    EXPECT_EQ(found, expected) << describe(found);
}

TEST(ExecutableScanner, OnlyRegularFilesAreCandidates) {
    test::TempDir dir;
    place(dir, "console.exe", "Game.exe");
    // The ending .exe alone proves nothing: a folder, a pipe and links to either carry it here,
    // and none may be listed.
    fs::create_directories(dir / "Folder.exe");
    test::makeFifo(dir / "Pipe.exe");
    fs::create_symlink(dir / "Folder.exe", dir / "FolderLink.exe");
    fs::create_symlink(dir / "Pipe.exe", dir / "PipeLink.exe");
    // Only root may make a device node.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod((dir / "Device.exe").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
    }
    std::vector<Candidate> found;
    // Opening a FIFO for reading normally waits until a writer appears, so a scan that opened the
    // pipe to read its header would hang. The file type has to be settled first.
    EXPECT_TRUE(test::finishesPromptly(dir / "Pipe.exe", [&] { found = ExecutableScanner::scan(dir.path(), 6); }));
    EXPECT_EQ(found, (std::vector<Candidate>{{"Game.exe", 75, PEMachine::x64}})) << describe(found);
}

TEST(ExecutableScanner, FIFONamedLikeAnExecutableIsLeftOutWithoutWaiting) {
    test::TempDir dir;
    test::writeFile(dir / "readme.txt", "x");
    test::makeFifo(dir / "game.exe");
    std::vector<Candidate> found;
    EXPECT_TRUE(test::finishesPromptly(dir / "game.exe", [&] { found = ExecutableScanner::scan(dir.path(), 6); }));
    EXPECT_TRUE(found.empty()) << describe(found);
}

TEST(ExecutableScanner, MissingFolderGivesNoCandidates) {
    test::TempDir dir;
    EXPECT_TRUE(ExecutableScanner::scan(dir / "nothing", 6).empty());
    test::writeFile(dir / "plain.exe", "x");
    // A start path that is itself a file gives nothing, even when its name ends in .exe.
    EXPECT_TRUE(ExecutableScanner::scan(dir / "plain.exe", 6).empty());
}

} // namespace
} // namespace nuvik
