// Frame-time captures: reading their text into frame times, and reducing those to the numbers a
// benchmark run stores and the optimisation advisor compares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/JSON.h"

namespace nuvik {

struct FrameTimeStatistics {
    std::int64_t frameCount = 0;
    double averageFPS = 0;
    // Over the mean of the worst 1% of frames, not the boundary frame.
    double onePercentLowFPS = 0;
    double p99FrameTimeMs = 0;
    double medianFrameTimeMs = 0;
    // Population standard deviation.
    double standardDeviationMs = 0;
    // Share of frames slower than 1.05 × the budget.
    double overBudgetRatio = 0;
    // Frames longer than twice the median.
    std::int64_t stutterCount = 0;

    // Only finite values above zero count; nothing when fewer than `minimumFrameCount` remain.
    static std::optional<FrameTimeStatistics> make(std::span<const double> frameTimesMs, double budgetMs);

    // The one test of whether a capture sustains a target frame rate; the optimisation advisor uses it too.
    bool meetsTarget(int fps) const;

    static constexpr std::size_t minimumFrameCount = 10;

    Json encode() const;
    // Every member is required.
    static FrameTimeStatistics decode(const JSONValue& json);

    bool operator==(const FrameTimeStatistics&) const = default;
};

namespace FrameTimeCSV {
// Frame times in milliseconds from a CSV capture (a column named like a frame time) or from one
// value a line; values are returned as read, in file order. Never fails; empty when nothing reads.
std::vector<double> parse(std::string_view text);

// `parse` on a file's text, read block by block so that a large capture is never held whole;
// nothing when the file cannot be read or is not a regular file.
std::optional<std::vector<double>> parseFile(const std::filesystem::path& path);

// Whether the C library's strtod in the C locale consumes the whole text (no leading blanks),
// independent of the process locale; the value when it does.
std::optional<double> readNumber(std::string_view text);
} // namespace FrameTimeCSV

} // namespace nuvik

template <> struct std::hash<nuvik::FrameTimeStatistics> {
    std::size_t operator()(const nuvik::FrameTimeStatistics& s) const noexcept;
};
