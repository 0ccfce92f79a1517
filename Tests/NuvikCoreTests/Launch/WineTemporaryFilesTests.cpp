#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "NuvikCore/Launch/WineTemporaryFiles.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

struct DeadLinkFolder {
    test::TempDir dir;
    fs::path tmp = dir / "tmp";
    fs::path outside = dir / "outside";

    DeadLinkFolder() {
        fs::create_directories(tmp / "winetemp-1" / "Game.app" / "Contents" / "MacOS");
        fs::create_directories(outside);
        test::writeFile(outside / "real", "x");
        fs::create_symlink(dir / "gone-a", tmp / "winetemp-1" / "dead");
        fs::create_symlink(outside / "real", tmp / "winetemp-1" / "alive");
        test::writeFile(tmp / "winetemp-1" / "plain", "x");
        fs::create_symlink(dir / "gone-b", tmp / "winetemp-1" / "Game.app" / "Contents" / "MacOS" / "dead");
        // Not a Wine folder: left alone.
        fs::create_directories(tmp / "other");
        fs::create_symlink(dir / "gone-c", tmp / "other" / "dead");
        // A link named like a Wine folder is never followed into the folder it points at.
        fs::create_symlink(dir / "gone-d", outside / "dead");
        fs::create_symlink(outside, tmp / "winetemp-link");
        // A dead link named like a Wine folder is not a folder to clean, nor removed itself.
        fs::create_symlink(dir / "gone-e", tmp / "winetemp-dangling");
    }
};

TEST(WineTemporaryFiles, RemovesOnlyDeadLinksInsideWineFolders) {
    DeadLinkFolder folder;
    EXPECT_EQ(WineTemporaryFiles::removeDeadLinks(folder.tmp), 2);
    EXPECT_FALSE(fs::is_symlink(folder.tmp / "winetemp-1" / "dead"));
    EXPECT_FALSE(fs::is_symlink(folder.tmp / "winetemp-1" / "Game.app" / "Contents" / "MacOS" / "dead"));
    EXPECT_TRUE(fs::is_symlink(folder.tmp / "winetemp-1" / "alive"));
    EXPECT_TRUE(fs::exists(folder.tmp / "winetemp-1" / "plain"));
    EXPECT_TRUE(fs::is_symlink(folder.tmp / "other" / "dead"));
    EXPECT_TRUE(fs::is_symlink(folder.outside / "dead"));
    EXPECT_TRUE(fs::is_symlink(folder.tmp / "winetemp-dangling"));
    EXPECT_EQ(WineTemporaryFiles::removeDeadLinks(folder.tmp), 0);
    EXPECT_EQ(WineTemporaryFiles::removeDeadLinks(folder.dir / "missing"), 0);
}

TEST(WineTemporaryFiles, LeavesOtherUsersEntriesAlone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand entries to another user";
    DeadLinkFolder folder;
    // Another user's link in our folder, and our link in another user's Wine folder.
    ASSERT_EQ(::lchown((folder.tmp / "winetemp-1" / "dead").c_str(), 12345, 12345), 0);
    fs::create_directories(folder.tmp / "winetemp-theirs");
    fs::create_symlink(folder.dir / "gone-f", folder.tmp / "winetemp-theirs" / "dead");
    ASSERT_EQ(::chown((folder.tmp / "winetemp-theirs").c_str(), 12345, 12345), 0);
    EXPECT_EQ(WineTemporaryFiles::removeDeadLinks(folder.tmp), 1);
    EXPECT_TRUE(fs::is_symlink(folder.tmp / "winetemp-1" / "dead"));
    EXPECT_TRUE(fs::is_symlink(folder.tmp / "winetemp-theirs" / "dead"));
}

} // namespace
} // namespace nuvik
