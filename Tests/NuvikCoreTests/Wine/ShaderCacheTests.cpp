#include <gtest/gtest.h>

#include "NuvikCore/Wine/ShaderCache.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

struct Fixture {
    TempDir dir;
    fs::path support = dir / "support";
    fs::path system = dir / "cache";
    fs::path dxmt = system / "dxmt";
    Game game{Uuid::random(), "Game", dir / "game", "Game.exe"};

    Fixture() { writeFile(dir / "game" / "Game.exe", "MZ"); }
    fs::path folder() const { return ShaderCache::directory(game.id, support); }
};

TEST(ShaderCache, FolderIsNamedAfterTheGameID) {
    const Uuid id = *Uuid::fromString("6F1A1E0C-3C2B-4B61-9D59-0C8E8F4F2B11");
    EXPECT_EQ(ShaderCache::directory(id, "/s"), fs::path("/s/ShaderCache/6F1A1E0C-3C2B-4B61-9D59-0C8E8F4F2B11"));
}

TEST(ShaderCache, WithoutSystemFolderOnlyTheGameFolderIsMade) {
    Fixture f;
    EXPECT_EQ(ShaderCache::prepare(f.game, f.support, std::nullopt), f.folder());
    EXPECT_TRUE(fs::is_directory(f.folder()));
    EXPECT_TRUE(fs::is_empty(f.folder()));
    EXPECT_FALSE(fs::exists(f.system));
    // A file where the support folder should be: nothing can be made.
    writeFile(f.dir / "blocked", "x");
    EXPECT_EQ(ShaderCache::prepare(f.game, f.dir / "blocked", f.system), std::nullopt);
}

TEST(ShaderCache, SeedsDatabasesOnceFromTheLargestCandidate) {
    Fixture f;
    writeFile(f.dir / "game" / "MyGame" / "Binaries" / "Win64" / "MyGame-Win64-Shipping.exe", "MZ");
    writeFile(f.dxmt / "Game.exe" / "shaders_a.db", "small");
    writeFile(f.dxmt / "Game.exe" / "shaders_a.db-wal", "w");
    writeFile(f.dxmt / "Game.exe" / "notes.txt", "n");
    writeFile(f.dxmt / "MyGame-Win64-Shipping.exe" / "shaders_b.db", std::string(2000, 'b'));
    writeFile(f.dxmt / "MyGame-Win64-Shipping.exe" / "shaders_b.db-wal", "wal");
    writeFile(f.dxmt / "MyGame-Win64-Shipping.exe" / "other.db-wal", "x");

    ASSERT_EQ(ShaderCache::prepare(f.game, f.support, f.system), f.folder());
    EXPECT_EQ(readFile(f.folder() / "shaders_b.db"), std::string(2000, 'b'));
    EXPECT_EQ(readFile(f.folder() / "shaders_b.db-wal"), "wal");
    EXPECT_FALSE(fs::exists(f.folder() / "other.db-wal"));
    EXPECT_FALSE(fs::exists(f.folder() / "shaders_a.db"));
    // Both executables, the shipping one under the name as written, have their Metal cache linked.
    for (const char* name : {"Game.exe", "MyGame-Win64-Shipping.exe"}) {
        const fs::path link = f.dxmt / name / "com.apple.metal";
        EXPECT_TRUE(fs::is_symlink(link)) << name;
        EXPECT_EQ(fs::read_symlink(link), f.folder() / "metal" / name) << name;
    }
    EXPECT_EQ(ShaderCache::size(f.game.id, f.support), 2003);

    // A database already present: never seeded again.
    writeFile(f.dxmt / "Game.exe" / "shaders_c.db", std::string(5000, 'c'));
    ShaderCache::prepare(f.game, f.support, f.system);
    EXPECT_FALSE(fs::exists(f.folder() / "shaders_c.db"));
}

TEST(ShaderCache, OnlyTheTwoDatabaseKindsAreCopied) {
    Fixture f;
    writeFile(f.dxmt / "Game.exe" / "shaders_a.db", "a");
    writeFile(f.dxmt / "Game.exe" / "shaders_a.db-wal", "w");
    writeFile(f.dxmt / "Game.exe" / "notes.txt", "n");
    ShaderCache::prepare(f.game, f.support, f.system);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(f.folder()))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"metal", "shaders_a.db", "shaders_a.db-wal"}));
}

TEST(ShaderCache, RealMetalFolderIsMovedAndLinksAreRepaired) {
    Fixture f;
    const fs::path link = f.dxmt / "Game.exe" / "com.apple.metal";
    writeFile(link / "pipelines.bin", "compiled");
    ShaderCache::prepare(f.game, f.support, f.system);
    const fs::path target = f.folder() / "metal" / "Game.exe";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(readFile(target / "pipelines.bin"), "compiled");
    // Again: nothing changes.
    ShaderCache::prepare(f.game, f.support, f.system);
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(readFile(target / "pipelines.bin"), "compiled");

    // A link to another game's folder is replaced, and that folder is left as it was.
    const fs::path other = f.dir / "other-game-metal";
    writeFile(other / "keep.bin", "other");
    fs::remove(link);
    fs::create_directory_symlink(other, link);
    ShaderCache::prepare(f.game, f.support, f.system);
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(readFile(other / "keep.bin"), "other");
    EXPECT_EQ(readFile(target / "pipelines.bin"), "compiled");

    // A real folder when the target exists already stays where it is, untouched.
    fs::remove(link);
    writeFile(link / "new.bin", "new");
    ShaderCache::prepare(f.game, f.support, f.system);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readFile(link / "new.bin"), "new");
}

// The user's cache folder is theirs to arrange, but nothing is moved out of a folder a link leads to,
// no link is put inside one, and no linked database is copied in: each is passed over like any
// other failure, and the preparation still succeeds.
TEST(ShaderCache, LinksInTheCacheFoldersAreNeverFollowed) {
    struct Case {
        const char* label;
        // Where the link stands and what it leads to, and where the executable's folder then really is,
        // all relative to the fixture's folder.
        fs::path link;
        fs::path leadsTo;
        fs::path executableFolder;
    };
    const Case cases[] = {
        {"the executable's folder is a link", fs::path("cache") / "dxmt" / "Game.exe", "outside", "outside"},
        {"the dxmt folder is a link", fs::path("cache") / "dxmt", "outside", fs::path("outside") / "Game.exe"},
    };
    for (const auto& c : cases) {
        Fixture f;
        const fs::path outside = f.dir / c.executableFolder;
        writeFile(outside / "com.apple.metal" / "pipelines.bin", "compiled");
        writeFile(outside / "shaders_1.db", "elsewhere");
        fs::create_directories((f.dir / c.link).parent_path());
        fs::create_directory_symlink(f.dir / c.leadsTo, f.dir / c.link);

        EXPECT_EQ(ShaderCache::prepare(f.game, f.support, f.system), f.folder()) << c.label;
        EXPECT_TRUE(fs::is_symlink(f.dir / c.link)) << c.label;
        EXPECT_FALSE(fs::is_symlink(outside / "com.apple.metal")) << c.label;
        EXPECT_EQ(readFile(outside / "com.apple.metal" / "pipelines.bin"), "compiled") << c.label;
        EXPECT_TRUE(fs::is_empty(f.folder())) << c.label << ": something was moved or copied in";
    }
}

TEST(ShaderCache, LinkedDatabasesAreNotCopied) {
    Fixture f;
    writeFile(f.dir / "elsewhere" / "shaders_1.db", std::string(5000, 'x'));
    writeFile(f.dir / "elsewhere" / "shaders_2.db-wal", "x");
    writeFile(f.dxmt / "Game.exe" / "shaders_2.db", "real");
    fs::create_symlink(f.dir / "elsewhere" / "shaders_1.db", f.dxmt / "Game.exe" / "shaders_1.db");
    fs::create_symlink(f.dir / "elsewhere" / "shaders_2.db-wal", f.dxmt / "Game.exe" / "shaders_2.db-wal");
    ASSERT_EQ(ShaderCache::prepare(f.game, f.support, f.system), f.folder());
    EXPECT_EQ(readFile(f.folder() / "shaders_2.db"), "real");
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder() / "shaders_1.db")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder() / "shaders_2.db-wal")));
    // The real folder is still redirected as usual.
    EXPECT_EQ(fs::read_symlink(f.dxmt / "Game.exe" / "com.apple.metal"), f.folder() / "metal" / "Game.exe");

    // A folder holding only a linked database is no candidate at all.
    Fixture g;
    writeFile(g.dir / "elsewhere" / "shaders_1.db", "x");
    fs::create_directories(g.dxmt / "Game.exe");
    fs::create_symlink(g.dir / "elsewhere" / "shaders_1.db", g.dxmt / "Game.exe" / "shaders_1.db");
    ASSERT_EQ(ShaderCache::prepare(g.game, g.support, g.system), g.folder());
    EXPECT_FALSE(fs::exists(fs::symlink_status(g.folder() / "shaders_1.db")));
}

TEST(ShaderCache, ALinkedMetalFolderInTheGamesFolderReceivesNothing) {
    Fixture f;
    const fs::path cache = f.dxmt / "Game.exe" / "com.apple.metal";
    writeFile(cache / "pipelines.bin", "compiled");
    fs::create_directories(f.folder());
    fs::create_directories(f.dir / "outside");
    fs::create_directory_symlink(f.dir / "outside", f.folder() / "metal");
    ASSERT_EQ(ShaderCache::prepare(f.game, f.support, f.system), f.folder());
    EXPECT_FALSE(fs::is_symlink(cache));
    EXPECT_EQ(readFile(cache / "pipelines.bin"), "compiled");
    EXPECT_TRUE(fs::is_empty(f.dir / "outside"));
}

} // namespace
} // namespace nuvik
