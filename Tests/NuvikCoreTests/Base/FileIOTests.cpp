/*
 * Exercises whole-file reads, atomic replacement and writes confined below a root folder, against
 * a real file system. Each test builds its files, links and FIFOs in a temporary folder, calls the
 * library, then reads back contents, modes and link types. Failures are expected in two forms: the
 * reader reports through an error code, while the functions that work below a root throw
 * `std::system_error`. The tests share one piece of process-wide state, the umask, which
 * `UmaskScope` sets and restores and whose calls a replacement `umask` counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "NuvikCore/Base/FileIO.h"
#include "Support/TestSupport.h"

// Counts the process's umask calls; the library must make none. It stands in for the C library's
// umask in this test program and does the same through the system call.
std::atomic<int> umaskCalls{0};
// Calling `::umask` in here would call this function again, so the raw system call does the work.
// The counter is atomic because a call may come from another thread.
extern "C" mode_t umask(mode_t mask) noexcept {
    ++umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Uses `lstat`, so a link reports its own mode and not that of its target. The mask drops the file
// type bits: a regular file's 0100644 comes back as 0644.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Sets the process umask for one test and puts the old one back.
struct UmaskScope {
    // Both the constructor and the destructor go through the counting `umask`, so each adds one to
    // `umaskCalls`. A test that compares counts must take its first reading after the scope exists
    // and its last before the scope ends.
    explicit UmaskScope(mode_t mask) : old(::umask(mask)) {}
    ~UmaskScope() { ::umask(old); }
    mode_t old;
};

TEST(FileIO, ReplacedFilesKeepTheirModeAndNewFilesFollowTheUmask) {
    TempDir dir;
    // Pins the mask so the result for a new file does not depend on the shell that runs the tests:
    // 0666 with 022 removed gives 0644.
    UmaskScope mask(022);
    struct Case {
        const char* name;
        bool exists;
        mode_t before;
        mode_t after;
    };
    // The 0664 case tells a kept mode from a freshly made one: the same file created under mask
    // 022 would lose its group write bit and come out as 0644.
    const Case cases[] = {
        {"private", true, 0600, 0600},
        {"shared", true, 0664, 0664},
        {"new", false, 0, 0644},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / c.name;
        if (c.exists) {
            test::writeFile(file, "old");
            // `chmod` is not subject to the umask, so the file has exactly the listed mode before
            // it is replaced.
            ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
        }
        writeFileAtomically(file, "new");
        EXPECT_EQ(test::readFile(file), "new") << c.name;
        EXPECT_EQ(modeOf(file), c.after) << c.name;
    }
}

TEST(FileIO, CopiesKeepTheReplacedFilesMode) {
    TempDir dir;
    test::writeFile(dir / "from", "bytes");
    test::writeFile(dir / "to", "old");
    // The source keeps whatever mode it was created with; only the target is narrowed to 0600, so
    // the check below shows that the target's mode wins over the source's.
    ASSERT_EQ(::chmod((dir / "to").c_str(), 0600), 0);
    copyFileAtomically(dir / "from", dir / "to");
    EXPECT_EQ(test::readFile(dir / "to"), "bytes");
    EXPECT_EQ(modeOf(dir / "to"), 0600u);
}

TEST(FileIO, WritingThroughALinkKeepsTheLinkAndReplacesItsTarget) {
    TempDir dir;
    test::writeFile(dir / "data" / "library.json", "old");
    ASSERT_EQ(::chmod((dir / "data" / "library.json").c_str(), 0600), 0);
    fs::create_directories(dir / "app");
    // A chain of two links, the first relative.
    fs::create_symlink("middle.json", dir / "app" / "library.json");
    // The second link is absolute, while the first names just `middle.json`, which resolves
    // against the folder holding the link and not against the working directory.
    fs::create_symlink(dir / "data" / "library.json", dir / "app" / "middle.json");

    writeFileAtomically(dir / "app" / "library.json", "new");
    // Both links are checked because an atomic write ends in a rename, and renaming onto either
    // link's name would turn that link into a regular file and leave the real library unchanged.
    EXPECT_TRUE(fs::is_symlink(dir / "app" / "library.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "app" / "middle.json"));
    EXPECT_EQ(test::readFile(dir / "data" / "library.json"), "new");
    EXPECT_EQ(modeOf(dir / "data" / "library.json"), 0600u);

    // Replacing the link itself leaves the target alone.
    writeFileAtomically(dir / "app" / "library.json", "own", LinkHandling::replaceLink);
    EXPECT_FALSE(fs::is_symlink(dir / "app" / "library.json"));
    EXPECT_EQ(test::readFile(dir / "app" / "library.json"), "own");
    EXPECT_EQ(test::readFile(dir / "data" / "library.json"), "new");
}

// The umask is shared by every thread: a writer that set it to 0, even briefly, let a folder made
// at that moment by another thread come out world-writable. Every umask call of this test program
// is counted, so a write that touches it at all is seen, however short the moment.
TEST(FileIO, WritesNeverTouchTheProcessUmask) {
    TempDir dir;
    UmaskScope mask(027);
    // Read after `UmaskScope` has made its own call, so that call is not blamed on the writes.
    const int before = umaskCalls.load();
    writeFileAtomically(dir / "new", "x");
    // The first write creates the file and this one replaces it, so both ways of settling the mode
    // are covered.
    writeFileAtomically(dir / "new", "y");
    test::writeFile(dir / "from", "z");
    copyFileAtomically(dir / "from", dir / "copy");
    EXPECT_EQ(umaskCalls.load(), before);
    // 0666 with 027 removed is 0640: the new files still follow the mask although nobody called
    // `umask` to learn it.
    EXPECT_EQ(modeOf(dir / "new"), 0640u);
    EXPECT_EQ(modeOf(dir / "copy"), 0640u);
}

TEST(FileIO, OnlyRegularFilesAreReadAndNothingWaitsOnAFIFO) {
    TempDir dir;
    test::makeFifo(dir / "fifo");
    fs::create_directories(dir / "folder");
    test::writeFile(dir / "file", "bytes");
    fs::create_symlink("file", dir / "link");
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
        std::error_code error;
    };
    // The link leads to a regular file and is read through, so what counts is the type of the
    // target, not of the name itself.
    const Case cases[] = {
        {"fifo", std::nullopt, notARegularFileError()},
        {"folder", std::nullopt, notARegularFileError()},
        {"missing", std::nullopt, std::make_error_code(std::errc::no_such_file_or_directory)},
        {"file", "bytes", {}},
        {"link", "bytes", {}},
    };
    for (const auto& c : cases) {
        std::error_code error;
        std::optional<std::string> bytes;
        // A plain open of a FIFO for reading blocks until a writer appears, so the read runs under
        // a time check and a regression fails the test instead of hanging it.
        EXPECT_TRUE(test::finishesPromptly(dir / "fifo", [&] { bytes = readWholeFile(dir / c.name, error); }))
            << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(FileIO, WholeFilesReadExactlyWithRoomPastTheirEnd) {
    TempDir dir;
    std::vector<std::pair<fs::path, std::string>> files;
    // Sizes cover the empty file, one byte, just under 4 KiB, exactly 64 KiB, one byte more, and a
    // longer odd length, where a reader that works in blocks is likely to go wrong at an edge.
    for (const std::size_t size : {0u, 1u, 4095u, 65536u, 65537u, 300001u}) {
        std::string bytes(size, '\0');
        // The pattern repeats every 251 bytes, which divides no power of two, so a block dropped
        // or read twice shows up. For example, byte 0 is 0 while byte 65536 is 187.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7919 % 251);
        files.emplace_back(dir / ("file" + std::to_string(size)), bytes);
        test::writeFile(files.back().first, bytes);
    }
    // A file whose stated size (0) is not what it holds.
    const std::optional<std::string> status = readWholeFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Name:"), std::string::npos);
    // The room is spare capacity, not content: the size must still match the bytes read, with at
    // least `readAheadRoom` more allocated behind them.
    EXPECT_GE(status->capacity(), status->size() + readAheadRoom);
    for (const auto& [path, expected] : files) {
        const std::optional<std::string> bytes = readWholeFile(path);
        ASSERT_TRUE(bytes) << path;
        EXPECT_EQ(*bytes, expected) << path;
        EXPECT_GE(bytes->capacity(), bytes->size() + readAheadRoom) << path;
    }
}

TEST(FileIO, RealFolderBelowRefusesLinksAndCreatesOnlyRealFolders) {
    TempDir dir;
    const fs::path root = dir / "prefix";
    fs::create_directories(root / "drive_c");
    fs::create_directories(dir / "outside");
    fs::create_symlink(dir / "outside", root / "drive_c" / "windows");
    test::writeFile(root / "file", "x");

    // Caught by hand because both the error code and the path in the message matter: it must name
    // the link itself, `drive_c/windows`, not the full path asked for.
    try {
        realFolderBelow(root, "drive_c/windows/system32", true);
        FAIL() << "followed a link";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), symbolicLinkError());
        EXPECT_NE(std::string(e.what()).find((root / "drive_c" / "windows").string()), std::string::npos);
    }
    // Creation was allowed, so following the link would have left a `system32` folder here.
    EXPECT_TRUE(fs::is_empty(dir / "outside"));

    EXPECT_EQ(realFolderBelow(root, "nuvik-backup/dxvk", true), root / "nuvik-backup" / "dxvk");
    EXPECT_TRUE(fs::is_directory(root / "nuvik-backup" / "dxvk"));
    // With creation off, a missing folder is an error and must not be made as a side effect.
    EXPECT_THROW(realFolderBelow(root, "absent", false), std::system_error);
    EXPECT_FALSE(fs::exists(root / "absent"));
    // A regular file on the way cannot be passed through, and `drive_c/../..` climbs to the parent
    // of the root; both are refused even with creation on.
    EXPECT_THROW(realFolderBelow(root, "file/inner", true), std::system_error);
    EXPECT_THROW(realFolderBelow(root, "drive_c/../..", true), std::system_error);
}

// Every write into an environment: a link on the way is refused, a link at the name is replaced.
TEST(FileIO, WritesBelowARootNeverLeaveItThroughALink) {
    struct Case {
        const char* label;
        const char* relative;
        bool refused;
    };
    const Case cases[] = {
        {"folder on the way is a link", "drive_c/windows/temp/nuvik-vcruntime.reg", true},
        {"the file itself is a link", "drive_c/users/file.reg", false},
        {"missing folders are made", "drive_c/new/deeper/file.reg", false},
    };
    for (const bool copying : {false, true}) {
        for (const auto& c : cases) {
            // A new tree for each case, since a successful write replaces the link that the next
            // round needs.
            TempDir dir;
            const fs::path root = dir / "prefix";
            // Through the `windows` link, the first case's path lands on this very file. It exists
            // beforehand so that a followed link would overwrite it, not fail for want of a
            // folder.
            test::writeFile(dir / "outside" / "temp" / "nuvik-vcruntime.reg", "outside");
            test::writeFile(dir / "outside" / "file.reg", "outside");
            test::writeFile(dir / "source", "new");
            fs::create_directories(root / "drive_c" / "users");
            fs::create_directory_symlink(dir / "outside", root / "drive_c" / "windows");
            fs::create_symlink(dir / "outside" / "file.reg", root / "drive_c" / "users" / "file.reg");
            // Copying and writing share the same expectations: each returns the final path, and
            // `true` lets missing folders be made.
            const auto write = [&] {
                return copying ? copyFileBelow(dir / "source", root, c.relative, true)
                               : writeFileBelow(root, c.relative, "new", true);
            };
            if (c.refused) {
                EXPECT_THROW(write(), std::system_error) << c.label;
            } else {
                EXPECT_EQ(write(), root / c.relative) << c.label;
                EXPECT_FALSE(fs::is_symlink(root / c.relative)) << c.label;
                EXPECT_EQ(test::readFile(root / c.relative), "new") << c.label;
            }
            // Checked after refused and successful writes alike, since a write could reach the
            // outside files and still return the expected path.
            EXPECT_EQ(test::readFile(dir / "outside" / "temp" / "nuvik-vcruntime.reg"), "outside") << c.label;
            EXPECT_EQ(test::readFile(dir / "outside" / "file.reg"), "outside") << c.label;
        }
    }
}

} // namespace
} // namespace nuvik
