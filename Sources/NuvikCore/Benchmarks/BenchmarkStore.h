// Benchmark runs (one measured configuration of a game) and the store that keeps every game's runs
// in benchmarks.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Benchmarks/FrameTimeStatistics.h"
#include "NuvikCore/Library/GraphicsConfiguration.h"

namespace nuvik {

struct BenchmarkRun {
    Uuid id;
    Date date;
    std::string label;
    // The scene or built-in benchmark that was measured.
    std::string scene;
    GraphicsConfiguration graphics;
    std::map<std::string, std::string> inGameSettings;
    // Visual quality; higher is better (100: every setting at maximum at native resolution).
    std::int64_t qualityScore = 0;
    FrameTimeStatistics stats;
    bool crashed = false;
    std::vector<std::string> visualArtifacts;
    std::optional<double> peakMemoryGB;

    BenchmarkRun() = default;
    BenchmarkRun(Uuid id, Date date, std::string label, std::string scene, GraphicsConfiguration graphics,
                 std::map<std::string, std::string> inGameSettings, std::int64_t qualityScore,
                 FrameTimeStatistics stats, bool crashed, std::vector<std::string> visualArtifacts,
                 std::optional<double> peakMemoryGB = std::nullopt)
        : id(id), date(date), label(std::move(label)), scene(std::move(scene)), graphics(std::move(graphics)),
          inGameSettings(std::move(inGameSettings)), qualityScore(qualityScore), stats(stats), crashed(crashed),
          visualArtifacts(std::move(visualArtifacts)), peakMemoryGB(peakMemoryGB) {}

    // Only valid runs are ever recommended: not crashed, and no visual artefacts seen.
    bool isValid() const { return !crashed && visualArtifacts.empty(); }

    Json encode() const;
    // Every member but peakMemoryGB is required.
    static BenchmarkRun decode(const JSONValue& json);

    bool operator==(const BenchmarkRun&) const = default;
};

// Every game's runs by game id, each list in the order its runs were added.
using BenchmarkRunsByGame = std::map<Uuid, std::vector<BenchmarkRun>>;

// Written as one object whose member names are the game ids in upper-case UUID form. Also read: an
// array alternating a game id and that game's runs, the other form a dictionary with UUID keys takes.
template <> struct JSONCodec<BenchmarkRunsByGame> {
    static Json encode(const BenchmarkRunsByGame& runs);
    static BenchmarkRunsByGame decode(const JSONValue& json);
};

// Not synchronised: one owner calls it from one thread.
class BenchmarkStore {
public:
    // Loads the file; a missing or undecodable file (the latter set aside) gives no runs.
    explicit BenchmarkStore(std::filesystem::path fileURL);

    const BenchmarkRunsByGame& runs() const { return runs_; }
    // What loading the file found: a damaged file's copy, or why saves are refused.
    const StoreLoadReport& loadReport() const { return loadReport_; }

    // Appends the run to the game's list and saves the whole document. When saving throws
    // (persistenceFailed), the run stays in memory and is written with the next successful save.
    void add(const BenchmarkRun& run, const Uuid& gameID);
    // Removes every run of the game with that id, then saves, also when nothing was removed.
    void remove(const Uuid& runID, const Uuid& gameID);

    static constexpr const char* fileName = "benchmarks.json";

private:
    JSONFileStore<BenchmarkRunsByGame> store_;
    StoreLoadReport loadReport_;
    BenchmarkRunsByGame runs_;
};

} // namespace nuvik

template <> struct std::hash<nuvik::BenchmarkRun> {
    std::size_t operator()(const nuvik::BenchmarkRun& run) const noexcept;
};
