/*
 * Checks that items are moved into a trash folder with the content under files/ and a matching
 * .trashinfo record under info/. The fixture points XDG_DATA_HOME into a temporary folder, so the
 * tests work on a trash of their own. Failures are checked as closely as moves: the item must stay
 * where it was and no record may be left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "NuvikCore/Platform/Trash.h"
#include "Support/EnvironmentScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

bool isDeletionDate(const std::string& text) {
    // YYYY-MM-DDThh:mm:ss
    if (text.size() != 19)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Dashes at 4 and 7, the T at 10, colons at 13 and 16, digits elsewhere. Only the shape is
        // checked, so a month 99 would pass.
        const bool ok = i == 4 || i == 7     ? c == '-'
                        : i == 10            ? c == 'T'
                        : i == 13 || i == 16 ? c == ':'
                                             : (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

struct TrashFixture : ::testing::Test {
    TempDir dir;
    // Declared after dir because its value is built from dir; it is also destroyed first, while
    // the folder still exists.
    test::EnvironmentScope scope{{{"XDG_DATA_HOME", (dir / "data").string()}}};
    fs::path trash() const { return dir / "data" / "Trash"; }
};

TEST_F(TrashFixture, MovesAFolderWithItsContentsAndWritesTrashInfo) {
    const fs::path item = dir / "games" / "My Game é";
    writeFile(item / "drive_c" / "save.dat", "progress");

    const fs::path landed = Trash::moveToTrash(item);

    EXPECT_EQ(landed, trash() / "files" / "My Game é");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(readFile(landed / "drive_c" / "save.dat"), "progress");
    const std::string info = readFile(trash() / "info" / "My Game é.trashinfo");
    // The blank becomes %20 and é its two UTF-8 bytes, %C3%A9, while slashes stay. The temporary
    // folder's own path is inserted unencoded, so it must hold no character that needs encoding.
    const std::string expectedStart =
        "[Trash Info]\nPath=" + (dir / "games").string() + "/My%20Game%20%C3%A9\nDeletionDate=";
    ASSERT_EQ(info.rfind(expectedStart, 0), 0u) << info;
    ASSERT_EQ(info.back(), '\n');
    // The extra 1 takes off the final newline, leaving the 19 characters of the date.
    EXPECT_TRUE(isDeletionDate(info.substr(expectedStart.size(), info.size() - expectedStart.size() - 1))) << info;
    struct stat st {};
    ASSERT_EQ(::stat((trash() / "files").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashFixture, SameNameTwiceGetsAUniqueNameAndKeepsTheFirst) {
    writeFile(dir / "a" / "env" / "marker", "first");
    writeFile(dir / "b" / "env" / "marker", "second");
    // An orphan in files/ without its .trashinfo must not be overwritten either.
    writeFile(trash() / "files" / "env.2" / "marker", "orphan");

    const fs::path first = Trash::moveToTrash(dir / "a" / "env");
    const fs::path second = Trash::moveToTrash(dir / "b" / "env");

    EXPECT_EQ(first.filename(), "env");
    // "env" went to the first folder and "env.2" is taken by the orphan, so the next free number
    // is 3.
    EXPECT_EQ(second.filename(), "env.3");
    EXPECT_EQ(readFile(first / "marker"), "first");
    EXPECT_EQ(readFile(second / "marker"), "second");
    EXPECT_EQ(readFile(trash() / "files" / "env.2" / "marker"), "orphan");
    EXPECT_FALSE(fs::exists(trash() / "info" / "env.2.trashinfo"));
    EXPECT_NE(readFile(trash() / "info" / "env.3.trashinfo").find("Path=" + (dir / "b" / "env").string() + "\n"),
              std::string::npos);
}

TEST_F(TrashFixture, SymbolicLinkIsMovedItselfNotItsTarget) {
    writeFile(dir / "target" / "keep", "kept");
    fs::create_directory_symlink(dir / "target", dir / "link");

    const fs::path landed = Trash::moveToTrash(dir / "link");

    // symlink_status looks at the link itself; a plain status call would follow it and describe
    // the target.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(landed)));
    EXPECT_EQ(readFile(dir / "target" / "keep"), "kept");
}

TEST_F(TrashFixture, MissingItemFailsAndLeavesNoTrashInfo) {
    try {
        Trash::moveToTrash(dir / "gone");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    // The info folder may never have been created, which is as good as an empty one.
    EXPECT_TRUE(!fs::exists(trash() / "info") || fs::is_empty(trash() / "info"));
}

TEST_F(TrashFixture, ItemOnAnotherFileSystemIsRefusedAndLeftInPlace) {
    struct stat shm {};
    struct stat home {};
    fs::create_directories(dir / "data");
    // The case needs two different devices. If /dev/shm is missing, read-only or on the same
    // device as the trash, the test is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat((dir / "data").c_str(), &home) != 0 || shm.st_dev == home.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    }
    // The process id keeps test runs side by side from sharing this folder.
    const fs::path item = fs::path("/dev/shm") / ("nuvik-trash-test-" + std::to_string(::getpid()));
    writeFile(item / "data", "still here");
    try {
        Trash::moveToTrash(item);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EXDEV);
        EXPECT_NE(std::string(e.what()).find("another volume"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(item / "data"), "still here");
    // is_empty throws for a missing folder, so both folders must have been created before the move
    // was refused.
    EXPECT_TRUE(fs::is_empty(trash() / "info"));
    EXPECT_TRUE(fs::is_empty(trash() / "files"));
    // This folder lies outside the temporary directory and has to be removed by hand.
    fs::remove_all(item);
}

} // namespace
} // namespace nuvik
