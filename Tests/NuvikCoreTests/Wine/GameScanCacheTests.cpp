#include <gtest/gtest.h>

#include <sys/stat.h>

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
    std::filesystem::path cacheFile = dir / "support" / "game-scans.json";
    Game game{Uuid::random(), "Game", dir / "game", "Game.exe"};

    Fixture() { writeFile(dir / "game" / "Game.exe", "MZ d3d11.dll"); }

    void setModificationTime(long seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, game.executableURL().c_str(), times, 0), 0);
    }
};

TEST(GameScanCache, CachesByFingerprintAndRecomputesOnChange) {
    Fixture f;
    f.setModificationTime(1'000'000);
    {
        GameScanCache cache(f.cacheFile);
        EXPECT_EQ(cache.saved(f.game), std::nullopt);
        EXPECT_EQ(cache.traits(f.game).usage, DirectXUsage::d3d11);
        ASSERT_TRUE(cache.saved(f.game));
    }
    // Another cache on the same file reads the stored entry without inspecting: change the bytes but
    // keep size and time, and the stored answer still comes back.
    writeFile(f.game.executableURL(), "MZ d3d12.dll");
    f.setModificationTime(1'000'000);
    GameScanCache reopened(f.cacheFile);
    EXPECT_EQ(reopened.traits(f.game).usage, DirectXUsage::d3d11);

    // A new modification time makes the entry stale; the next request inspects and replaces it.
    f.setModificationTime(2'000'000);
    EXPECT_EQ(reopened.saved(f.game), std::nullopt);
    EXPECT_EQ(reopened.traits(f.game).usage, DirectXUsage::d3d12);
    EXPECT_EQ(GameScanCache(f.cacheFile).saved(f.game)->usage, DirectXUsage::d3d12);

    // So does a new size.
    writeFile(f.game.executableURL(), "MZ  d3d11.dll");
    f.setModificationTime(2'000'000);
    EXPECT_EQ(reopened.saved(f.game), std::nullopt);
    EXPECT_EQ(reopened.traits(f.game).usage, DirectXUsage::d3d11);

    const Json stored = parseJSON(readFile(f.cacheFile));
    EXPECT_EQ(stored["version"], 2);
    EXPECT_EQ(stored["entries"].size(), 1u);
}

TEST(GameScanCache, DamagedOrOldFileStartsEmptyAndIsReplaced) {
    const std::string bad[] = {
        "not json",
        R"({"version":1,"entries":{}})",
        R"({"version":2})",
        R"({"version":2,"entries":{"not-a-uuid":{"fingerprint":"x","traits":{}}}})",
        R"({"version":2,"entries":[]})",
    };
    for (const auto& content : bad) {
        Fixture f;
        writeFile(f.cacheFile, content);
        GameScanCache cache(f.cacheFile);
        EXPECT_EQ(cache.saved(f.game), std::nullopt) << content;
        cache.traits(f.game);
        const Json stored = parseJSON(readFile(f.cacheFile));
        EXPECT_EQ(stored["version"], 2) << content;
        EXPECT_EQ(stored["entries"].size(), 1u) << content;
        // The damaged text is kept aside, not lost.
        bool setAside = false;
        for (const auto& item : std::filesystem::directory_iterator(f.cacheFile.parent_path()))
            setAside = setAside || (item.path().filename().string().find(".corrupt-") != std::string::npos &&
                                    readFile(item.path()) == content);
        EXPECT_TRUE(setAside) << content;
    }
}

TEST(GameScanCache, MissingExecutableIsNeverStoredAndForgetWritesOnlyWhenNeeded) {
    Fixture f;
    Game missing{Uuid::random(), "Gone", f.dir / "gone", "Gone.exe"};
    GameScanCache cache(f.cacheFile);
    EXPECT_EQ(cache.saved(missing), std::nullopt);
    EXPECT_EQ(cache.traits(missing).machine, PEMachine::x64);
    EXPECT_FALSE(std::filesystem::exists(f.cacheFile));
    cache.forget(missing.id);
    EXPECT_FALSE(std::filesystem::exists(f.cacheFile));

    // Two games on the same executable keep entries of their own.
    Game twin = f.game;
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
                    if (auto saved = cache.saved(games[i]); saved && saved->usage != expected)
                        ++wrong;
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
