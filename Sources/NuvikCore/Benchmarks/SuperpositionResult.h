// The summary a benchmark tool writes into its log: one Base64 line after "Benchmark results:" that
// holds the run's minimum, maximum and average frame rate and the average of each scene.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nuvik {

struct SuperpositionResult {
    double minFPS = 0;
    double maxFPS = 0;
    double averageFPS = 0;
    // One per scene, in the record's order.
    std::vector<double> sceneAverages;

    // Reads the record from one of the four lines after the last "Benchmark results:" line; nothing
    // when none of them holds a readable record.
    static std::optional<SuperpositionResult> parse(std::string_view log);

    // The record of one line (already trimmed), or nothing.
    static std::optional<SuperpositionResult> readRecord(std::string_view line);

    bool operator==(const SuperpositionResult&) const = default;
};

} // namespace nuvik
