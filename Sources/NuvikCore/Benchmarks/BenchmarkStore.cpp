/*
 * Converts benchmark runs to and from JSON and keeps the map of runs by game in step with its
 * file. The constructor loads the map once; after that, add and remove change the map in memory
 * first and then save the whole of it. Loading goes through the map's codec, which hands each
 * game's list on to BenchmarkRun::decode.
 */
#include "NuvikCore/Benchmarks/BenchmarkStore.h"

#include <algorithm>

#include "NuvikCore/Base/Hashing.h"

namespace nuvik {

// The keys must stay the same as those in decode: one renamed only here would make newly saved
// runs fail to load.
Json BenchmarkRun::encode() const {
    Json o = Json::object();
    o["id"] = encodeJSON(id);
    o["date"] = encodeJSON(date);
    o["label"] = label;
    o["scene"] = scene;
    o["graphics"] = graphics.encode();
    o["inGameSettings"] = encodeJSON(inGameSettings);
    o["qualityScore"] = qualityScore;
    o["stats"] = stats.encode();
    o["crashed"] = crashed;
    o["visualArtifacts"] = encodeJSON(visualArtifacts);
    encodeIfPresent(o, "peakMemoryGB", peakMemoryGB);
    return o;
}

BenchmarkRun BenchmarkRun::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    BenchmarkRun run;
    run.id = r.required<Uuid>("id");
    run.date = r.required<Date>("date");
    run.label = r.required<std::string>("label");
    run.scene = r.required<std::string>("scene");
    run.graphics = r.required<GraphicsConfiguration>("graphics");
    run.inGameSettings = r.required<std::map<std::string, std::string>>("inGameSettings");
    run.qualityScore = r.required<long long>("qualityScore");
    run.stats = r.required<FrameTimeStatistics>("stats");
    run.crashed = r.required<bool>("crashed");
    run.visualArtifacts = r.required<std::vector<std::string>>("visualArtifacts");
    run.peakMemoryGB = r.optional<double>("peakMemoryGB");
    return run;
}

Json JSONCodec<BenchmarkRunsByGame>::encode(const BenchmarkRunsByGame& runs) {
    Json o = Json::object();
    // A game whose last run was removed still has its entry, so it is written with an empty list.
    for (const auto& [gameID, list] : runs)
        o[gameID.uuidString()] = encodeJSON(list);
    return o;
}

BenchmarkRunsByGame JSONCodec<BenchmarkRunsByGame>::decode(const JSONValue& json) {
    BenchmarkRunsByGame out;
    auto add = [&out](const std::string& key, const JSONValue& list) {
        auto gameID = Uuid::fromString(key);
        if (!gameID)
            throw DecodingError("not a game id", {key});
        try {
            // emplace keeps the first list when an id comes twice: [A, [r1], A, [r2]] gives A just
            // r1, though the second list is still decoded and can throw.
            out.emplace(*gameID, decodeJSON<std::vector<BenchmarkRun>>(list));
        } catch (const DecodingError& e) {
            throw e.within(key);
        }
    };
    if (json.isObject()) {
        for (const auto& [key, list] : json.members())
            add(std::string(key), list);
        return out;
    }
    if (!json.isArray())
        throw DecodingError("expected an object of game ids");
    const std::vector<JSONValue> pairs = json.elements();
    // Keeps pairs[i + 1] below in range: with three elements, i = 2 would read pairs[3].
    if (pairs.size() % 2 != 0)
        throw DecodingError("a game id without runs");
    for (std::size_t i = 0; i < pairs.size(); i += 2)
        add(decodeJSON<std::string>(pairs[i]), pairs[i + 1]);
    return out;
}

BenchmarkStore::BenchmarkStore(std::filesystem::path fileURL) : store_(std::move(fileURL)) {
    auto loaded = store_.loadReporting([] { return BenchmarkRunsByGame{}; });
    runs_ = std::move(loaded.value);
    loadReport_ = std::move(loaded.report);
}

void BenchmarkStore::add(const BenchmarkRun& run, const Uuid& gameID) {
    // The first run of a game creates its list; run ids are not checked for duplicates.
    runs_[gameID].push_back(run);
    store_.save(runs_);
}

void BenchmarkStore::remove(const Uuid& runID, const Uuid& gameID) {
    // find, unlike operator[], adds no empty entry for an unknown game.
    if (auto it = runs_.find(gameID); it != runs_.end()) {
        std::erase_if(it->second, [&](const BenchmarkRun& run) { return run.id == runID; });
    }
    // Even with nothing removed, this writes out runs that an earlier failed save left in memory.
    store_.save(runs_);
}

} // namespace nuvik

// Combines the same members that the defaulted == compares. A member added to the struct joins ==
// by itself but has to be added here by hand.
std::size_t std::hash<nuvik::BenchmarkRun>::operator()(const nuvik::BenchmarkRun& run) const noexcept {
    nuvik::Hasher h;
    h.combine(run.id);
    h.combine(run.date.timeIntervalSinceReferenceDate());
    h.combine(run.label);
    h.combine(run.scene);
    h.combine(run.graphics);
    // The count separates the settings from the members hashed after them; the map's sorted order
    // gives equal maps the same sequence.
    h.combine(run.inGameSettings.size());
    for (const auto& [name, value] : run.inGameSettings) {
        h.combine(name);
        h.combine(value);
    }
    h.combine(run.qualityScore);
    h.combine(run.stats);
    h.combine(run.crashed);
    h.combine(run.visualArtifacts.size());
    for (const auto& artifact : run.visualArtifacts)
        h.combine(artifact);
    h.combine(run.peakMemoryGB);
    return h.finalize();
}
