/*
 * Checks recursive walks and single-folder listings against small trees built on disk. `walkAll`
 * turns a walk into a list of `Seen` records, so a test can compare order, depth, type and package
 * flag in one step, and an optional callback steers the walk. `makeTree` supplies the shared tree
 * of hidden entries, package folders and a link; other tests build their own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Base/FolderWalker.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

// Owns its path as a string because the walker's item is only looked at during the callback, while
// these records outlive the walk. The defaulted comparison lets whole vectors be compared.
struct Seen {
    std::string relativePath;
    int level;
    FolderWalker::ItemType type;
    bool isPackage;
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this operator and uses it to print readable entries when two lists differ, such
// as `A/Sub L2 T…`.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.relativePath << " L" << s.level << " T" << static_cast<int>(s.type) << (s.isPackage ? " pkg" : "");
}

// Each item is recorded before `decide` is asked, so an item that skips its descendants or stops
// the walk is still in the result. Without a callback the walk runs to its end.
std::vector<Seen> walkAll(const fs::path& root, FolderWalker::Options options,
                          const std::function<FolderWalker::Step(const FolderWalker::Item&)>& decide = {}) {
    std::vector<Seen> seen;
    FolderWalker::walk(root, options, [&](const FolderWalker::Item& item) {
        seen.push_back({std::string(item.relativePath), item.level, item.type, item.isPackage});
        // These hold for each item in the tests that use this helper: the full path is the root as
        // the caller gave it joined with the relative path, and the name is the last component.
        EXPECT_EQ(std::string(item.path), (root / item.relativePath).string());
        EXPECT_EQ(fs::path(item.relativePath).filename().string(), std::string(item.name));
        return decide ? decide(item) : FolderWalker::Step::proceed;
    });
    return seen;
}

// `Lib.Framework` has a capital letter to test case handling, `c.pkg` is a file with a package's
// extension, and `link` points at a folder that is also walked directly, so entering it would list
// the contents of `A` twice.
void makeTree(const test::TempDir& dir) {
    test::writeFile(dir / "b.txt", "b");
    test::writeFile(dir / "A/x.exe", "x");
    test::writeFile(dir / "A/Sub/deep.txt", "d");
    test::writeFile(dir / ".hidden/h.txt", "h");
    test::writeFile(dir / ".dotfile", "h");
    test::writeFile(dir / "Tool.app/Contents/MacOS/tool", "t");
    test::writeFile(dir / "Lib.Framework/inner.txt", "i");
    test::writeFile(dir / "c.pkg", "a flat package is a file");
    fs::create_directory_symlink(dir / "A", dir / "link");
}

using T = FolderWalker::ItemType;

TEST(FolderWalker, YieldsPreOrderInNameOrderSkippingHiddenAndPackageContents) {
    test::TempDir dir;
    makeTree(dir);
    // Names sort by byte value, so capitals come before small letters: `Tool.app` precedes
    // `b.txt`, and `A/Sub` precedes `A/x.exe`. A folder comes before its contents, packages are
    // listed but not entered, and `c.pkg` is not flagged because it is no folder.
    const std::vector<Seen> expected = {
        {"A", 1, T::directory, false},
        {"A/Sub", 2, T::directory, false},
        {"A/Sub/deep.txt", 3, T::file, false},
        {"A/x.exe", 2, T::file, false},
        {"Lib.Framework", 1, T::directory, true},
        {"Tool.app", 1, T::directory, true},
        {"b.txt", 1, T::file, false},
        {"c.pkg", 1, T::file, false},
        {"link", 1, T::symbolicLink, false},
    };
    EXPECT_EQ(walkAll(dir.path(), {}), expected);
}

TEST(FolderWalker, WithoutOptionsYieldsHiddenEntriesAndEntersPackages) {
    test::TempDir dir;
    makeTree(dir);
    const std::vector<Seen> expected = {
        {".dotfile", 1, T::file, false},
        {".hidden", 1, T::directory, false},
        {".hidden/h.txt", 2, T::file, false},
        {"A", 1, T::directory, false},
        {"A/Sub", 2, T::directory, false},
        {"A/Sub/deep.txt", 3, T::file, false},
        {"A/x.exe", 2, T::file, false},
        {"Lib.Framework", 1, T::directory, true},
        {"Lib.Framework/inner.txt", 2, T::file, false},
        {"Tool.app", 1, T::directory, true},
        {"Tool.app/Contents", 2, T::directory, false},
        {"Tool.app/Contents/MacOS", 3, T::directory, false},
        {"Tool.app/Contents/MacOS/tool", 4, T::file, false},
        {"b.txt", 1, T::file, false},
        {"c.pkg", 1, T::file, false},
        {"link", 1, T::symbolicLink, false},
    };
    // Package folders keep their flag even when they are entered; the option changes only whether
    // their contents follow.
    EXPECT_EQ(walkAll(dir.path(), {.skipsHiddenFiles = false, .skipsPackageDescendants = false}), expected);
}

TEST(FolderWalker, SkipDescendantsAndStopAreObeyed) {
    test::TempDir dir;
    makeTree(dir);
    auto skipA = [](const FolderWalker::Item& item) {
        return item.relativePath == "A" ? FolderWalker::Step::skipDescendants : FolderWalker::Step::proceed;
    };
    const std::vector<Seen> skipped = walkAll(dir.path(), {}, skipA);
    // The full walk gives nine entries; the three below `A` drop out and `A` itself stays.
    ASSERT_EQ(skipped.size(), 6u);
    EXPECT_EQ(skipped[0].relativePath, "A");
    EXPECT_EQ(skipped[1].relativePath, "Lib.Framework");

    auto stopAtX = [](const FolderWalker::Item& item) {
        return item.name == "x.exe" ? FolderWalker::Step::stop : FolderWalker::Step::proceed;
    };
    const std::vector<Seen> stopped = walkAll(dir.path(), {}, stopAtX);
    // `A`, `A/Sub`, `A/Sub/deep.txt` and then `A/x.exe`, which is delivered before its answer ends
    // the walk.
    ASSERT_EQ(stopped.size(), 4u);
    EXPECT_EQ(stopped.back().relativePath, "A/x.exe");
}

TEST(FolderWalker, RootThroughALinkOrWithTrailingSlashGivesTheSameRelativePaths) {
    test::TempDir dir;
    test::writeFile(dir / "real/Game/bin/g.exe", "g");
    fs::create_directory_symlink(dir / "real/Game", dir / "alias");
    const auto direct = walkAll(dir / "real/Game", {});
    // A link given as the root is followed, unlike a link met during the walk. `walkAll` also
    // checks that full paths start with `alias`, not with the folder it leads to.
    EXPECT_EQ(walkAll(dir / "alias", {}), direct);
    EXPECT_EQ(walkAll(fs::path((dir / "real/Game").string() + "/"), {}), direct);
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_EQ(direct[1].relativePath, "bin/g.exe");
}

TEST(FolderWalker, RootThatIsNoFolderCannotBeWalked) {
    test::TempDir dir;
    test::writeFile(dir / "file", "x");
    int visits = 0;
    auto count = [&](const FolderWalker::Item&) {
        ++visits;
        return FolderWalker::Step::proceed;
    };
    EXPECT_FALSE(FolderWalker::walk(dir / "missing", {}, count));
    EXPECT_FALSE(FolderWalker::walk(dir / "file", {}, count));
    EXPECT_TRUE(FolderWalker::walk(dir.path(), {}, count));
    // The one visit is `file`, seen in the last walk; the two failed walks must not call back at
    // all.
    EXPECT_EQ(visits, 1);
}

TEST(FolderWalker, PackageNamesAreRecognisedWithoutRegardToCase) {
    // Only the name is judged, so `P.pkg` counts here although a walk does not flag a file of that
    // kind. The extension must match as a whole and have something before it, which rules out
    // `Game.apps` and `.app`.
    const struct {
        const char* name;
        bool package;
    } cases[] = {
        {"Game.app", true}, {"Game.APP", true},   {"X.bundle", true},  {"Y.framework", true}, {"Z.plugin", true},
        {"K.kext", true},   {"P.pkg", true},      {"app", false},      {".app", false},       {"Game.app.txt", false},
        {"Game", false},    {"Game.apps", false}, {"Data.exe", false}, {"Game.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderWalker::isPackageName(c.name), c.package) << c.name;
    }
}

TEST(FolderWalker, ListsOneFolderInNameOrderByPathAndByOpenDescriptor) {
    test::TempDir dir;
    test::writeFile(dir / "b.txt", "b");
    test::writeFile(dir / ".hidden", "h");
    test::writeFile(dir / "Sub/deep.txt", "d");
    // The target does not exist, so the entry appears only if the listing reports the link itself
    // without needing to resolve it.
    fs::create_symlink(dir / "missing", dir / "a-link");
    using Type = FolderWalker::ItemType;
    const std::vector<FolderWalker::Entry> all = {
        {".hidden", Type::file}, {"Sub", Type::directory}, {"a-link", Type::symbolicLink}, {"b.txt", Type::file}};
    // Dropping the first element works because `.` sorts before letters, which puts `.hidden` at
    // the front.
    const std::vector<FolderWalker::Entry> visible(all.begin() + 1, all.end());

    EXPECT_EQ(FolderWalker::list(dir.path()), all);
    EXPECT_EQ(FolderWalker::list(dir.path(), true), visible);
    // No value means the folder could not be listed, which callers can tell apart from an empty
    // folder.
    EXPECT_EQ(FolderWalker::list(dir / "missing"), std::nullopt);
    EXPECT_EQ(FolderWalker::list(dir / "b.txt"), std::nullopt);

    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Twice: the listing reads its own copy of the descriptor from the start.
    EXPECT_EQ(FolderWalker::list(fd), all);
    EXPECT_EQ(FolderWalker::list(fd, true), visible);
    // The caller keeps ownership: the descriptor must still be open after both listings, with its
    // close-on-exec flag intact. On a closed one `fcntl` would return -1.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
    ::close(fd);
    EXPECT_EQ(FolderWalker::list(-1), std::nullopt);
}

} // namespace
} // namespace nuvik
