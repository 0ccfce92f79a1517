/*
 * Checks the JSON form of a benchmark run and the store that keeps runs per game in one file. The
 * store reads the file when it is constructed, and add and remove both write it again, so the
 * tests compare three views: runs in memory, the raw file text and a second store opened on the
 * same path. A file that cannot be decoded is kept under another name while the store opens empty,
 * and a failed save throws without dropping the run from memory. Each store test works in a
 * temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Benchmarks/BenchmarkStore.h"
#include "Support/TestSupport.h"

using namespace nuvik;
namespace fs = std::filesystem;

namespace {

// By default one frame of 40 ms among 99 of 16 ms, which is more than twice the median and so a
// stutter. The result of make is dereferenced unchecked; that holds because 100 positive, finite
// times are well above the ten it needs.
FrameTimeStatistics sampleStats(double frameTime = 16.0) {
    std::vector<double> times(100, frameTime);
    times[10] = frameTime * 2.5;
    return *FrameTimeStatistics::make(times, 1000.0 / 60);
}

// Each call draws a new random id, so a test that needs equal runs, or two runs sharing an id,
// must copy one run instead of calling this twice.
BenchmarkRun sampleRun(std::string label, std::optional<double> peakMemoryGB = std::nullopt) {
    GraphicsConfiguration graphics(GraphicsBackendKind::dxvk, QualityPreset::highFPS, 90);
    graphics.frameRateCap = FrameRateCap::fixed(90);
    graphics.metalFXSpatialFactor = 1.5;
    // The quarter second has an exact binary form, so the date can be compared for equality after
    // passing through JSON.
    return BenchmarkRun(Uuid::random(), Date::fromReferenceSeconds(787654321.25), std::move(label), "Harbour flyby",
                        graphics, {{"Shadows", "High"}, {"Textures", "Epic"}}, 80, sampleStats(), false, {},
                        peakMemoryGB);
}

Json readJSON(const fs::path& path) { return parseJSON(test::readFile(path)); }

std::vector<fs::path> setAsideCopies(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // rfind with position 0 tries only the start of the name, which makes this a prefix test.
        // Whatever follows the dash is not checked.
        if (entry.path().filename().string().rfind("benchmarks.json.corrupt-", 0) == 0)
            out.push_back(entry.path());
    }
    return out;
}

} // namespace

TEST(BenchmarkRun, IsValidOnlyWithoutCrashOrArtefacts) {
    struct Case {
        const char* name;
        bool crashed;
        std::vector<std::string> artifacts;
        bool valid;
    };
    const Case cases[] = {
        {"clean", false, {}, true},
        {"crashed", true, {}, false},
        {"one artefact", false, {"flickering shadows"}, false},
        {"both", true, {"black sky", "missing water"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = sampleRun("run");
        // The fields change after construction, so isValid has to work from their current values.
        run.crashed = c.crashed;
        run.visualArtifacts = c.artifacts;
        EXPECT_EQ(run.isValid(), c.valid);
    }
}

TEST(BenchmarkRun, JSONFormRoundTripsAndNeedsEveryKeyButPeakMemory) {
    // Peak memory is set so that its key appears in the JSON and the loop below reaches the branch
    // for the optional key.
    auto run = sampleRun("Ultra", 7.5);
    run.crashed = true;
    run.visualArtifacts = {"shimmering foliage"};
    const Json json = run.encode();
    EXPECT_EQ(BenchmarkRun::decode(parseJSON(writeJSON(json))), run);
    EXPECT_EQ(std::hash<BenchmarkRun>{}(run), std::hash<BenchmarkRun>{}(BenchmarkRun::decode(json)));
    // The graphics settings use the library's stored form.
    EXPECT_EQ(json["graphics"], run.graphics.encode());
    // A fixed cap is an object named after its case, with the value under "_0". Comparing with
    // literal text pins that shape; a round trip alone would not notice if encode and decode
    // changed together.
    EXPECT_EQ(json["graphics"]["frameRateCap"], parseJSON(R"({"fixed":{"_0":90}})"));
    EXPECT_EQ(json["date"], 787654321.25);
    EXPECT_EQ(json["id"], run.id.uuidString());

    for (const auto& [key, value] : json.items()) {
        SCOPED_TRACE(key);
        // The key is erased from a copy, since erasing from json itself would disturb the loop
        // running over it.
        auto missing = json;
        missing.erase(key);
        if (key == "peakMemoryGB") {
            EXPECT_EQ(BenchmarkRun::decode(missing).peakMemoryGB, std::nullopt);
        } else {
            EXPECT_THROW(BenchmarkRun::decode(missing), DecodingError);
        }
    }
}

TEST(BenchmarkStore, AddsRunsInOrderAndReadsThemBack) {
    test::TempDir dir;
    // Neither the folder nor the file exists yet. Opening must give an empty store, and the first
    // save has to create the folder.
    const fs::path path = dir / "Support" / "benchmarks.json";
    const Uuid game = Uuid::random();
    const auto first = sampleRun("Medium");
    const auto second = sampleRun("Ultra", 11.25);
    {
        // The first store is gone before the path is opened again, so the second can have its runs
        // only from the file.
        BenchmarkStore store(path);
        EXPECT_TRUE(store.runs().empty());
        store.add(first, game);
        const Json written = readJSON(path);
        ASSERT_TRUE(written.is_object());
        ASSERT_EQ(written.size(), 1u);
        ASSERT_TRUE(written.contains(game.uuidString()));
        ASSERT_EQ(written[game.uuidString()].size(), 1u);
        EXPECT_EQ(written[game.uuidString()][0], first.encode());
        // A run without peak memory is written without the key.
        EXPECT_EQ(test::readFile(path).find("peakMemoryGB"), std::string::npos);
        store.add(second, game);
    }
    BenchmarkStore reopened(path);
    const BenchmarkRunsByGame expected = {{game, {first, second}}};
    EXPECT_EQ(reopened.runs(), expected);
    EXPECT_EQ(reopened.runs().at(game)[0].peakMemoryGB, std::nullopt);
    EXPECT_EQ(reopened.runs().at(game)[1].peakMemoryGB, 11.25);
    // The text is the one stored form: sorted keys, "key" : value, slashes escaped.
    EXPECT_EQ(test::readFile(path), writeJSON(encodeJSON(expected)));
}

TEST(BenchmarkStore, RemoveRewritesTheFileAndKeepsEmptyEntries) {
    test::TempDir dir;
    const fs::path path = dir / "benchmarks.json";
    const Uuid game = Uuid::random();
    const Uuid otherGame = Uuid::random();
    BenchmarkStore store(path);
    auto twin = sampleRun("twin");
    const auto keeper = sampleRun("keeper");
    store.add(twin, game);
    store.add(keeper, game);
    // Only the label changes and the id stays, and add accepts it: the store does not require run
    // ids to be unique.
    twin.label = "twin with the same id";
    store.add(twin, game);
    const std::string before = test::readFile(path);

    // Unknown run id: the file is written again, unchanged.
    fs::remove(path);
    // The file was deleted just before, so finding it again proves that remove saves even when no
    // run matched.
    store.remove(Uuid::random(), game);
    EXPECT_EQ(test::readFile(path), before);
    // Unknown game id: no entry is made for it.
    store.remove(Uuid::random(), otherGame);
    EXPECT_EQ(store.runs().count(otherGame), 0u);
    EXPECT_EQ(test::readFile(path), before);

    // Both runs sharing the id go at once.
    store.remove(twin.id, game);
    EXPECT_EQ(store.runs().at(game), std::vector<BenchmarkRun>{keeper});
    // The game's last run removed: its entry stays, empty.
    store.remove(keeper.id, game);
    EXPECT_EQ(readJSON(path), parseJSON("{\"" + game.uuidString() + "\":[]}"));
    BenchmarkStore reopened(path);
    ASSERT_EQ(reopened.runs().count(game), 1u);
    EXPECT_TRUE(reopened.runs().at(game).empty());
}

TEST(BenchmarkStore, UndecodableFileIsSetAsideAndStoreOpensEmpty) {
    const Uuid game = Uuid::random();
    const Json goodRun = sampleRun("good").encode();
    Json withoutStats = goodRun;
    withoutStats.erase("stats");
    struct Case {
        const char* name;
        std::string text;
    };
    // One bad run spoils the whole file: the first row also holds a complete run, yet the store
    // opens empty.
    const std::vector<Case> cases = {
        {"a run without stats", writeJSON(Json{{game.uuidString(), Json::array({goodRun, withoutStats})}})},
        {"a key that is no game id", writeJSON(Json{{"not-a-uuid", Json::array({goodRun})}})},
        {"not JSON", "{\"" + game.uuidString() + "\" : ["},
        {"runs that are no array", writeJSON(Json{{game.uuidString(), goodRun}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path path = dir / "benchmarks.json";
        test::writeFile(path, c.text);
        BenchmarkStore store(path);
        EXPECT_TRUE(store.runs().empty());
        const auto copies = setAsideCopies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        // The copy keeps the original text byte for byte, so the runs in it can still be recovered
        // by hand.
        EXPECT_EQ(test::readFile(copies[0]), c.text);
    }
}

TEST(BenchmarkStore, ReadsGameIdsInEitherCaseAndTheAlternatingArrayForm) {
    test::TempDir dir;
    const fs::path path = dir / "benchmarks.json";
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    const auto run = sampleRun("run");
    std::string lowerID = first.uuidString();
    // std::tolower is undefined for negative values, hence the cast to unsigned char.
    for (auto& ch : lowerID)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Ids and run lists take turns in one flat array: id, runs, id, runs. The second game's list
    // is empty and must still give an entry.
    const Json alternating = Json::array({lowerID, Json::array({run.encode()}), second.uuidString(), Json::array()});
    test::writeFile(path, writeJSON(alternating));
    BenchmarkStore store(path);
    const BenchmarkRunsByGame expected = {{first, {run}}, {second, {}}};
    EXPECT_EQ(store.runs(), expected);
    EXPECT_TRUE(setAsideCopies(dir.path()).empty());
    // Written back in the object form with upper-case ids.
    store.remove(run.id, second);
    // The remove above named a game that does not hold the run, so it changed nothing and served
    // only to make the store save.
    const Json written = readJSON(path);
    EXPECT_TRUE(written.is_object());
    EXPECT_TRUE(written.contains(first.uuidString()));
}

TEST(BenchmarkStore, FailedSaveThrowsAndKeepsTheRunForTheNextSave) {
    test::TempDir dir;
    // A file where the folder should be makes every save fail.
    const fs::path blocker = dir / "Support";
    test::writeFile(blocker, "not a folder");
    const fs::path path = blocker / "benchmarks.json";
    const Uuid game = Uuid::random();
    const auto run = sampleRun("unsaved");
    // Opening the store under a blocked path does not throw; only saving does.
    BenchmarkStore store(path);
    try {
        store.add(run, game);
        FAIL() << "saving into a file instead of a folder succeeded";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed);
    }
    EXPECT_EQ(store.runs().at(game), std::vector<BenchmarkRun>{run});
    EXPECT_FALSE(fs::exists(path));

    fs::remove(blocker);
    store.remove(Uuid::random(), game);
    // The run from the failed add was written by a remove that matched nothing, because a save
    // writes everything held in memory.
    EXPECT_EQ(BenchmarkStore(path).runs().at(game), std::vector<BenchmarkRun>{run});
}
