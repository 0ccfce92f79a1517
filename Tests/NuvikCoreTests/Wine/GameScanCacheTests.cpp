/*
 * Checks the cache that remembers per game what an inspection of its executable found. A request
 * for traits inspects the file when no current entry exists and writes the result to disk, while a
 * request for the saved entry only looks it up. An entry counts as current as long as the
 * executable's size and modification time match, so the tests set both on purpose. The rest covers
 * damaged cache files, when the file is written at all, and use from several threads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "NuvikCore/Wine/GameScanCache.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

struct Fixture {
    TempDir dir;
    // The support folder isn't created here, so the cache has to make it on its first write.
    std::filesystem::path cacheFile = dir / "support" / "game-scans.json";
    Game game{Uuid::random(), "Game", dir / "game", "Game.exe"};

    // Not a real program: the leading MZ and a DLL name in the bytes are enough for the inspection
    // to report a DirectX usage.
    Fixture() { writeFile(dir / "game" / "Game.exe", "MZ d3d11.dll"); }

    void setModificationTime(long seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // Sets access and modification time alike. An ASSERT inside a helper leaves only the
        // helper, so the test itself would go on after a failure here.
        ASSERT_EQ(utimensat(AT_FDCWD, game.executableURL().c_str(), times, 0), 0);
    }
};

TEST(GameScanCache, CachesByFingerprintAndRecomputesOnChange) {
    Fixture f;
    f.setModificationTime(1'000'000);
    {
        GameScanCache cache(f.cacheFile);
        // Looking up doesn't inspect: the entry is missing until traits() has run once.
        EXPECT_EQ(cache.saved(f.game), std::nullopt);
        EXPECT_EQ(cache.traits(f.game).usage, DirectXUsage::d3d11);
        ASSERT_TRUE(cache.saved(f.game));
    }
    // Another cache on the same file reads the stored entry without inspecting: change the bytes but
    // keep size and time, and the stored answer still comes back.
    writeFile(f.game.executableURL(), "MZ d3d12.dll");
    // Rewriting the file changed its time, so it is set back. Both texts are 12 bytes long, which
    // leaves nothing for the cache to notice.
    f.setModificationTime(1'000'000);
    GameScanCache reopened(f.cacheFile);
    EXPECT_EQ(reopened.traits(f.game).usage, DirectXUsage::d3d11);

    // A new modification time makes the entry stale; the next request inspects and replaces it.
    f.setModificationTime(2'000'000);
    EXPECT_EQ(reopened.saved(f.game), std::nullopt);
    EXPECT_EQ(reopened.traits(f.game).usage, DirectXUsage::d3d12);
    // A new cache object knows only what is on disk, so this shows that the replaced entry was
    // written and not just held in memory.
    EXPECT_EQ(GameScanCache(f.cacheFile).saved(f.game)->usage, DirectXUsage::d3d12);

    // So does a new size.
    writeFile(f.game.executableURL(), "MZ  d3d11.dll");
    // The second space makes the file 13 bytes instead of 12, and with the time set back the size
    // is the only difference.
    f.setModificationTime(2'000'000);
    EXPECT_EQ(reopened.saved(f.game), std::nullopt);
    EXPECT_EQ(reopened.traits(f.game).usage, DirectXUsage::d3d11);

    const Json stored = parseJSON(readFile(f.cacheFile));
    EXPECT_EQ(stored["version"], 2);
    // Three inspections of the same game leave one entry, as each replaces the one before.
    EXPECT_EQ(stored["entries"].size(), 1u);
}

// Only the cache file itself, whatever the folder holds: nothing copied or moved aside.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(GameScanCache, DamagedOldOrUnreadableFileOpensEmptyStaysUnreportedAndIsReplacedByTheNextWrite) {
    struct Case {
        const char* name;
        std::string content; // written as the file, unless `fifo`
        bool fifo = false;
    };
    // The rows fail at different depths: the text doesn't parse, the version is another one,
    // entries is missing or has the wrong type, or a key can't be read as an id. All must end the
    // same way, as an empty cache.
    const Case cases[] = {
        {"not JSON", "not json"},
        {"other version", R"({"version":1,"entries":{}})"},
        {"no entries", R"({"version":2})"},
        {"key not a game id", R"({"version":2,"entries":{"not-a-uuid":{"fingerprint":"x","traits":{}}}})"},
        {"entries not an object", R"({"version":2,"entries":[]})"},
        {"unreadable (a FIFO)", "", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.fifo) {
            std::filesystem::create_directories(f.cacheFile.parent_path());
            // Opening a FIFO for reading normally waits until a writer appears, so a cache that
            // opened it like an ordinary file would hang here.
            ASSERT_EQ(::mkfifo(f.cacheFile.c_str(), 0644), 0) << c.name;
        } else {
            writeFile(f.cacheFile, c.content);
        }
        GameScanCache cache(f.cacheFile);
        cache.preload();
        EXPECT_EQ(cache.saved(f.game), std::nullopt) << c.name;
        // Opening neither moves, copies nor rewrites the file.
        EXPECT_EQ(folderNames(f.cacheFile.parent_path()), std::vector<std::string>{"game-scans.json"}) << c.name;
        // Reading the FIFO back would block the test itself, so only ordinary files are compared.
        if (!c.fifo) {
            EXPECT_EQ(readFile(f.cacheFile), c.content) << c.name;
        }

        cache.traits(f.game);
        // For the FIFO this means that the write puts a new file in its place and doesn't write
        // into it.
        EXPECT_TRUE(std::filesystem::is_regular_file(f.cacheFile)) << c.name;
        const Json stored = parseJSON(readFile(f.cacheFile));
        EXPECT_EQ(stored["version"], 2) << c.name;
        EXPECT_EQ(stored["entries"].size(), 1u) << c.name;
        EXPECT_EQ(folderNames(f.cacheFile.parent_path()), std::vector<std::string>{"game-scans.json"}) << c.name;
        EXPECT_TRUE(GameScanCache(f.cacheFile).saved(f.game)) << c.name;
    }
}

TEST(GameScanCache, FileIsWrittenInCompactForm) {
    Fixture f;
    GameScanCache cache(f.cacheFile);
    cache.traits(f.game);
    const std::string text = readFile(f.cacheFile);
    // Line breaks, spaces around colons and double spaces are what indented JSON would contain;
    // the compact form has none.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find(" : "), std::string::npos) << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("{\"entries\":{\"")) << text;
}

TEST(GameScanCache, MissingExecutableIsNeverStoredAndForgetWritesOnlyWhenNeeded) {
    Fixture f;
    Game missing{Uuid::random(), "Gone", f.dir / "gone", "Gone.exe"};
    GameScanCache cache(f.cacheFile);
    EXPECT_EQ(cache.saved(missing), std::nullopt);
    // With no file to inspect the answer is a default that names x64. It must not be stored, or it
    // could outlive the moment the executable appears.
    EXPECT_EQ(cache.traits(missing).machine, PEMachine::x64);
    EXPECT_FALSE(std::filesystem::exists(f.cacheFile));
    // Forgetting a game without an entry changes nothing, so not even an empty cache file may be
    // created.
    cache.forget(missing.id);
    EXPECT_FALSE(std::filesystem::exists(f.cacheFile));

    // Two games on the same executable keep entries of their own.
    Game twin = f.game;
    // Same path, other id: entries belong to the id, so forgetting one game must not take the
    // other's entry with it.
    twin.id = Uuid::random();
    cache.traits(f.game);
    cache.traits(twin);
    EXPECT_EQ(parseJSON(readFile(f.cacheFile))["entries"].size(), 2u);
    cache.forget(f.game.id);
    EXPECT_EQ(cache.saved(f.game), std::nullopt);
    EXPECT_TRUE(cache.saved(twin));
    EXPECT_EQ(parseJSON(readFile(f.cacheFile))["entries"].size(), 1u);
}

TEST(GameScanCache, ConcurrentUsersSeeWholeEntries) {
    Fixture f;
    std::vector<Game> games;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "G" + std::to_string(i) + ".exe";
        // Even numbers get d3d11 and odd ones d3d12, so an answer that belongs to a neighbouring
        // game is noticed.
        writeFile(f.dir / "game" / name, i % 2 ? "MZ d3d12.dll" : "MZ d3d11.dll");
        games.emplace_back(Uuid::random(), name, f.dir / "game", name);
    }
    GameScanCache cache(f.cacheFile);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < games.size(); ++i) {
                    const auto expected = i % 2 ? DirectXUsage::d3d12 : DirectXUsage::d3d11;
                    if (cache.traits(games[i]).usage != expected)
                        ++wrong;
                    // An empty answer is fine, as another thread may just have forgotten the game;
                    // only a wrong value counts.
                    if (auto saved = cache.saved(games[i]); saved && saved->usage != expected)
                        ++wrong;
                    // Spreads the removals over the threads: thread 0 forgets in rounds 0, 7 and
                    // 14, thread 3 in rounds 4, 11 and 18, so entries vanish while others are
                    // reading and storing them.
                    if ((round + t) % 7 == 0)
                        cache.forget(games[i].id);
                }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    // Whatever snapshot was written last decodes as a whole file.
    EXPECT_NO_THROW(GameScanCache::File::decode(parseJSON(readFile(f.cacheFile))));
}

} // namespace
} // namespace nuvik
