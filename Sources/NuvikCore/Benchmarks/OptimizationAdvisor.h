// Picks, from a game's benchmark runs, the configuration to keep for a quality preset and a target
// frame rate, and lists the in-game setting changes to try when none reaches the target.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Benchmarks/BenchmarkStore.h"
#include "NuvikCore/Library/GraphicsConfiguration.h"

namespace nuvik {

struct Recommendation {
    BenchmarkRun run;
    bool meetsTarget = false;
    // One sentence explaining the choice.
    std::string reason;

    bool operator==(const Recommendation&) const = default;
};

struct SettingAdjustment {
    // The group of settings; also what `nextAdjustment` compares.
    std::string category;
    std::string advice;
    // The Unreal Engine console variable for the group, where there is one.
    std::optional<std::string> unrealCVar;

    bool operator==(const SettingAdjustment&) const = default;
};

namespace OptimizationAdvisor {

// A difference under 5% counts as no gain; the near-best band is 1 − this times the best value.
inline constexpr double insignificantGain = 0.05;

// The ten in-game setting changes to try, in order, when no configuration reaches the target.
const std::vector<SettingAdjustment>& fallbackOrder();

// Nothing when no run is valid (every run crashed or showed visual artefacts).
std::optional<Recommendation> recommend(const std::vector<BenchmarkRun>& runs, QualityPreset preset, int targetFPS);

// The first entry of `fallbackOrder` whose category has not been tried; nothing when all have.
std::optional<SettingAdjustment> nextAdjustment(const std::vector<std::string>& tried);

} // namespace OptimizationAdvisor

} // namespace nuvik
