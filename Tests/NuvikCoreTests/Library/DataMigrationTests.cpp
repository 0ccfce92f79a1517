/*
 * Checks that data kept under a former product name moves to the "Nuvik" folder and that the text
 * stored in it is changed to match. FormerTree writes a full old folder, migrateIfNeeded runs on
 * the folder above it, and expectMigrated compares the outcome with text that the same FormerTree
 * methods build for the new location. The move and the rewrites are separate steps joined by a
 * marker file, so a run stopped between them can be completed by the next. The returned Result
 * tells a full migration, a resumed one and a call with nothing to do apart.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Library/DataMigration.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using DataMigration::Result;

// The stored files of a former version, written by the one JSON writer (so with "\/" and " : "),
// with every form of the support folder's path that the stores use.
struct FormerTree {
    fs::path support; // the folder holding the support folders; its name has a blank in it
    fs::path folder;  // the former support folder

    // Only works out the paths and creates nothing, so a test must call write before there is
    // anything to migrate.
    FormerTree(const test::TempDir& dir, const std::string& product) {
        support = dir / "Application Support";
        folder = support / product;
    }

    // The builders take the base folder as a parameter so that one function gives both the text
    // before the move and the text expected after it. Here the path occurs once plain and once as
    // a file URL, where the blank in "Application Support" is percent-encoded, so a single search
    // string cannot match both.
    Json settings(const fs::path& base) const {
        return Json{{"dxvkFolder", (base / "DXVK").string()},
                    {"lastGameFolder", FileURL::encode(base / "Games/My Game", true)},
                    {"logLevel", "normal"}};
    }
    Json library(const fs::path& base) const {
        return Json{{"games", Json::array({Json{{"folder", FileURL::encode(base / "Games/My Game", true)},
                                                {"artwork", FileURL::encode(base / "Art/cover.png")},
                                                {"name", "My Game"}}})}};
    }
    // The first entry has two values to change, the origin and the path. The second has another
    // origin and a path outside the support folder, so it must come through unchanged.
    Json prefixes(const fs::path& base, const std::string& origin) const {
        return Json::array({Json{{"origin", origin}, {"path", (base / "Prefixes/game-1234ABCD").string()}},
                            Json{{"origin", "crossover"}, {"path", "/elsewhere/Bottles/x"}}});
    }
    // No rule concerns createdAt; comparing the whole file afterwards shows that the rewriting
    // leaves such a number alone.
    Json manifest(const fs::path& base, const std::string& name) const {
        return Json{{"name", name}, {"baseRuntimePath", (base / "Runtimes/base/wine").string()}, {"createdAt", 1.5}};
    }
    Json marker(const fs::path& base) const {
        return Json{{"id", "engine"}, {"version", "9.0"}, {"sha256", "ab"}, {"path", (base / "Runtimes/e").string()}};
    }
    // Written by hand without escaping, as plain text tools would.
    std::string plain(const fs::path& base) const {
        return "{\"a\":\"" + (base / "x").string() + "\",\"b\":\"" + FileURL::encode(base / "y", true) + "\"}";
    }

    // The identifier goes into file names and the stored origin, the engine name into the
    // manifest. The paths stored here point into the former folder, so a file that the migration
    // misses shows up as a difference later.
    void write(const std::string& identifier, const std::string& engineName) const {
        test::writeFile(folder / "settings.json", writeJSON(settings(folder)));
        test::writeFile(folder / "library.json", writeJSON(library(folder)));
        test::writeFile(folder / "prefixes.json", writeJSON(prefixes(folder, identifier)));
        test::writeFile(folder / "plain.json", plain(folder));
        test::writeFile(folder / ".hidden.json", writeJSON(settings(folder)));
        // Holds neither a path nor a former name, so it must be neither changed nor counted.
        test::writeFile(folder / "untouched.json", writeJSON(Json{{"x", 1}}));
        test::writeFile(folder / "UPPER.JSON", writeJSON(settings(folder)));
        test::writeFile(folder / "notes.txt", writeJSON(settings(folder)));
        // The former path stands here in plain text, so it is only the bytes that are not valid
        // UTF-8 that keep this file from being rewritten.
        test::writeFile(folder / "latin1.json", folder.string() + "/ \xE9t\xE9");
        const fs::path runtime = folder / "Runtimes/wine-9";
        test::writeFile(runtime / (identifier + "-runtime.json"), writeJSON(manifest(folder, engineName)));
        test::writeFile(runtime / (identifier + "-package.json"), writeJSON(marker(folder)));
        test::writeFile(runtime / (identifier + "-backup/x64/d3d11.dll"), "dll");
        // This runtime already has a manifest under the current name. Moving the former one onto
        // it would replace "Current" with "Old", so both must stay.
        const fs::path both = folder / "Runtimes/both";
        test::writeFile(both / (identifier + "-runtime.json"), writeJSON(manifest(folder, "Old")));
        test::writeFile(both / "nuvik-runtime.json", writeJSON(manifest(folder, "Current")));
        // An ordinary file among the runtime folders must not stop the walk over them.
        test::writeFile(folder / "Runtimes/plain-file", "not a folder");
        const fs::path prefix = folder / "Prefixes/game-1234ABCD";
        // In a prefix the identifier follows a dot in one name and begins the other, and both
        // forms have to be renamed.
        test::writeFile(prefix / ("." + identifier + "-dxvk"), "marker");
        test::writeFile(prefix / (identifier + "-backup/dxvk/d3d11.dll"), "dll");
    }
};

// What the migrated folder must hold.
void expectMigrated(const FormerTree& tree, const std::string& identifier, const std::string& engineName) {
    const fs::path now = tree.support / "Nuvik";
    const fs::path old = tree.folder;
    EXPECT_FALSE(fs::exists(old));
    // A marker left behind would make the next start take the migration for unfinished.
    EXPECT_FALSE(fs::exists(now / DataMigration::pendingMarkerName));
    EXPECT_EQ(test::readFile(now / "settings.json"), writeJSON(tree.settings(now)));
    EXPECT_EQ(test::readFile(now / "library.json"), writeJSON(tree.library(now)));
    EXPECT_EQ(test::readFile(now / "prefixes.json"), writeJSON(tree.prefixes(now, "nuvik")));
    EXPECT_EQ(test::readFile(now / "plain.json"), tree.plain(now));
    EXPECT_EQ(test::readFile(now / ".hidden.json"), writeJSON(tree.settings(now)));
    EXPECT_EQ(test::readFile(now / "untouched.json"), writeJSON(Json{{"x", 1}}));
    // Not rewritten: the extension test is exact, other files are not looked at, bad UTF-8 is left.
    EXPECT_EQ(test::readFile(now / "UPPER.JSON"), writeJSON(tree.settings(old)));
    EXPECT_EQ(test::readFile(now / "notes.txt"), writeJSON(tree.settings(old)));
    EXPECT_EQ(test::readFile(now / "latin1.json"), old.string() + "/ \xE9t\xE9");

    const fs::path runtime = now / "Runtimes/wine-9";
    EXPECT_FALSE(fs::exists(runtime / (identifier + "-runtime.json")));
    // This manifest goes through three changes: its file name, the path inside it and its engine
    // name.
    EXPECT_EQ(test::readFile(runtime / "nuvik-runtime.json"), writeJSON(tree.manifest(now, engineName)));
    EXPECT_EQ(test::readFile(runtime / "nuvik-package.json"), writeJSON(tree.marker(now)));
    EXPECT_TRUE(fs::exists(runtime / "nuvik-backup/x64/d3d11.dll"));
    EXPECT_FALSE(fs::exists(runtime / (identifier + "-backup")));

    // Both names present: neither moved nor rewritten.
    EXPECT_EQ(test::readFile(now / "Runtimes/both" / (identifier + "-runtime.json")),
              writeJSON(tree.manifest(old, "Old")));
    EXPECT_EQ(test::readFile(now / "Runtimes/both/nuvik-runtime.json"), writeJSON(tree.manifest(old, "Current")));
    EXPECT_EQ(test::readFile(now / "Runtimes/plain-file"), "not a folder");

    const fs::path prefix = now / "Prefixes/game-1234ABCD";
    EXPECT_TRUE(fs::exists(prefix / ".nuvik-dxvk"));
    EXPECT_TRUE(fs::exists(prefix / "nuvik-backup/dxvk/d3d11.dll"));
    EXPECT_FALSE(fs::exists(prefix / ("." + identifier + "-dxvk")));
}

// settings, library, prefixes, plain and the hidden file; the moved manifest and marker; the
// manifest's engine name.
constexpr int expectedRewrites = 5 + 2 + 1;

// The expected count is 8. The wine-9 manifest adds two to it, one for the path and one for the
// engine name, while the two manifests in "both" add nothing.
TEST(DataMigration, MovesTheFormerFolderAndRewritesEveryStoredForm) {
    test::TempDir dir;
    FormerTree tree(dir, "Vandrel");
    tree.write("vandrel", "Vandrel Game Engine 9.0 (D3DMetal)");
    EXPECT_EQ(DataMigration::migrateIfNeeded(tree.support), (Result{true, expectedRewrites}));
    expectMigrated(tree, "vandrel", "Nuvik Game Engine 9.0 (D3DMetal)");
    // Once the current folder exists nothing more happens.
    EXPECT_EQ(DataMigration::migrateIfNeeded(tree.support), (Result{false, 0}));
}

// The former name also decides which file names and which origin to look for, so folder,
// identifier and engine name change together here.
TEST(DataMigration, SecondFormerNameMigratesTheSameWay) {
    test::TempDir dir;
    FormerTree tree(dir, "Harlune");
    tree.write("harlune", "Harlune Game Engine 8.1");
    EXPECT_EQ(DataMigration::migrateIfNeeded(tree.support), (Result{true, expectedRewrites}));
    expectMigrated(tree, "harlune", "Nuvik Game Engine 8.1");
}

// Two former folders exist, but only one can become "Nuvik". The other is not merged into it and
// keeps its content byte for byte.
TEST(DataMigration, FirstFormerFolderWinsAndTheOtherStays) {
    test::TempDir dir;
    FormerTree vandrel(dir, "Vandrel");
    vandrel.write("vandrel", "Vandrel Game Engine");
    test::writeFile(vandrel.support / "Harlune/settings.json", writeJSON(Json{{"x", "y"}}));
    EXPECT_TRUE(DataMigration::migrateIfNeeded(vandrel.support).moved);
    expectMigrated(vandrel, "vandrel", "Nuvik Game Engine");
    EXPECT_EQ(test::readFile(vandrel.support / "Harlune/settings.json"), writeJSON(Json{{"x", "y"}}));
}

// The current folder carries no pending marker, so it counts as finished data, and the former
// folder is left in place rather than merged over it.
TEST(DataMigration, ExistingCurrentFolderStopsEverything) {
    test::TempDir dir;
    FormerTree tree(dir, "Vandrel");
    tree.write("vandrel", "Vandrel Game Engine");
    test::writeFile(tree.support / "Nuvik/settings.json", "{}");
    EXPECT_EQ(DataMigration::migrateIfNeeded(tree.support), (Result{false, 0}));
    EXPECT_TRUE(fs::exists(tree.folder / "settings.json"));
    EXPECT_EQ(test::readFile(tree.support / "Nuvik/settings.json"), "{}");
}

TEST(DataMigration, NoFormerFolderDoesNothing) {
    test::TempDir dir;
    // Not even the support folder exists here, which has to count as nothing to do and not as an
    // error.
    EXPECT_EQ(DataMigration::migrateIfNeeded(dir / "Application Support"), (Result{false, 0}));
    EXPECT_FALSE(fs::exists(dir / "Application Support/Nuvik"));
}

TEST(DataMigration, InterruptedStartFinishesTheRewritesNextTime) {
    test::TempDir dir;
    FormerTree tree(dir, "Vandrel");
    tree.write("vandrel", "Vandrel Game Engine 9.0");

    // The hook runs between the move and the rewrites, so throwing from it leaves the disk as a
    // crash at that point would.
    DataMigration::setAfterMoveHook([] { throw std::runtime_error("interrupted"); });
    EXPECT_THROW(DataMigration::migrateIfNeeded(tree.support), std::runtime_error);
    // The hook is not tied to this tree, so leaving it set would make later migrations in the same
    // process throw too. EXPECT_THROW does not end the test when it fails, so this line is reached
    // either way.
    DataMigration::setAfterMoveHook({});

    // Moved, but nothing rewritten yet: the settings still point into the folder that is gone.
    const fs::path now = tree.support / "Nuvik";
    ASSERT_TRUE(fs::exists(now / "settings.json"));
    EXPECT_FALSE(fs::exists(tree.folder));
    EXPECT_EQ(test::readFile(now / "settings.json"), writeJSON(tree.settings(tree.folder)));
    // The marker sets this state apart from an ordinary current folder, for which the next call
    // would return {false, 0}.
    EXPECT_TRUE(fs::exists(now / DataMigration::pendingMarkerName));

    // The folder was moved by the earlier call, hence false, while the count is the full 8 because
    // no rewrite had run yet.
    EXPECT_EQ(DataMigration::migrateIfNeeded(tree.support), (Result{false, expectedRewrites}));
    expectMigrated(tree, "vandrel", "Nuvik Game Engine 9.0");
    EXPECT_EQ(DataMigration::migrateIfNeeded(tree.support), (Result{false, 0}));
}

TEST(DataMigration, RenameEnginesReplacesOnlyTheStartOfFormerNames) {
    const struct {
        const char* label;
        std::string text;
        std::string expected;
    } cases[] = {
        {"blank before the colon", "{\n  \"name\" : \"Vandrel Game Engine 9.0\"\n}",
         "{\n  \"name\" : \"Nuvik Game Engine 9.0\"\n}"},
        {"no blank before the colon", "{\"name\": \"Harlune Game Engine 8.1 (DXMT)\"}",
         "{\"name\": \"Nuvik Game Engine 8.1 (DXMT)\"}"},
        {"other members untouched", "{\"base\": \"Vandrel Game Engine\", \"name\":\"Vandrel Game Engine\"}",
         "{\"base\": \"Vandrel Game Engine\", \"name\":\"Vandrel Game Engine\"}"},
        {"current name", "{\"name\" : \"Nuvik Game Engine\"}", "{\"name\" : \"Nuvik Game Engine\"}"},
        {"other engine", "{\"name\" : \"Wine Staging\"}", "{\"name\" : \"Wine Staging\"}"},
    };
    test::TempDir dir;
    const fs::path runtimes = dir / "Nuvik/Runtimes";
    // Counted from the table, so added cases need no second edit; the present ones give 2.
    int changed = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        test::writeFile(runtimes / std::to_string(i) / "nuvik-runtime.json", cases[i].text);
        if (cases[i].text != cases[i].expected)
            ++changed;
    }
    // A runtime without a manifest and a plain file beside the runtimes are passed over and add
    // nothing to the count.
    test::writeFile(runtimes / "no-manifest/wine", "x");
    test::writeFile(runtimes / "a-file", "x");

    // The argument is the folder that holds "Nuvik", as with migrateIfNeeded, and not the runtimes
    // folder itself.
    EXPECT_EQ(DataMigration::renameEngines(dir.path()), changed);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(test::readFile(runtimes / std::to_string(i) / "nuvik-runtime.json"), cases[i].expected)
            << cases[i].label;
    }
    // The first pass left no name to change, so repeating it gives 0, and a missing folder gives 0
    // as well instead of an error.
    EXPECT_EQ(DataMigration::renameEngines(dir.path()), 0);
    EXPECT_EQ(DataMigration::renameEngines(dir / "missing"), 0);
}

} // namespace
} // namespace nuvik
