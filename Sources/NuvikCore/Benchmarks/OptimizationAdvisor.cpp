/*
 * Turns a list of benchmark runs into one recommendation and supplies the setting changes to try
 * when that falls short. `recommend` first drops invalid runs, then works on pointers into the
 * caller's list and branches on the preset. The two sorts give a smoothness order and a quality
 * order, and `smoothestPick` trades between them. Only the chosen run is copied, so the result
 * doesn't depend on the input list staying alive. `nextAdjustment` is independent of this and
 * walks the fixed list from `fallbackOrder`.
 */
#include "NuvikCore/Benchmarks/OptimizationAdvisor.h"

#include <algorithm>

namespace nuvik::OptimizationAdvisor {

namespace {

constexpr double nearBestShare = 1 - insignificantGain;
// The reason texts below spell out 5% in words. Changing `insignificantGain` stops the build here,
// so that the texts get changed with it.
static_assert(nearBestShare == 0.95);

// Playable for the quality preset: an average of at least this share of the target.
constexpr double playableShare = 0.75;

constexpr const char* highFPSReason = "Best 1% lows; higher quality kept where the difference is under 5%.";
// The 75% in this text and the next is typed by hand; keep both in step with `playableShare`.
constexpr const char* playableReason = "Highest visual quality that stays playable (\u2265 75% of target).";
constexpr const char* nothingPlayableReason =
    "No run reached 75% of the target; showing the highest-quality valid run.";
constexpr const char* noneMetReason =
    "No run met the target. Chose the smoothest run, preferring higher quality where the smoothness difference "
    "is under 5%.";

std::string sustainsReason(int targetFPS) {
    return "Highest quality that sustains " + std::to_string(targetFPS) + " FPS with stable frame pacing.";
}

using Runs = std::vector<const BenchmarkRun*>;

void sortBySmoothness(Runs& runs) {
    // Stable, so runs with equal 1% lows keep the order in which they were passed in.
    std::stable_sort(runs.begin(), runs.end(), [](const BenchmarkRun* a, const BenchmarkRun* b) {
        return a->stats.onePercentLowFPS > b->stats.onePercentLowFPS;
    });
}

void sortByQuality(Runs& runs) {
    std::stable_sort(runs.begin(), runs.end(), [](const BenchmarkRun* a, const BenchmarkRun* b) {
        if (a->qualityScore != b->qualityScore)
            return a->qualityScore > b->qualityScore;
        // Equal quality is settled by the higher 1% low; runs equal in both keep their incoming
        // order.
        return a->stats.onePercentLowFPS > b->stats.onePercentLowFPS;
    });
}

// The smoothest run, trading down to higher quality while the 1% low stays within 5% of the best.
const BenchmarkRun* smoothestPick(Runs runs) {
    // `runs` is a copy, so sorting leaves the caller's list alone. It must not be empty, because
    // `front()` is read next; `recommend` returns early in that case.
    sortBySmoothness(runs);
    // With a best 1% low of 100 FPS the floor is about 95: a run at 96 with a higher quality score
    // wins over the best, while one at 94 is skipped whatever its quality.
    const double floor = nearBestShare * runs.front()->stats.onePercentLowFPS;
    const BenchmarkRun* pick = runs.front();
    for (const BenchmarkRun* run : runs) {
        if (run->stats.onePercentLowFPS < floor)
            continue;
        // Strictly better only, so a full tie keeps the earlier run in smoothness order.
        const bool better =
            run->qualityScore > pick->qualityScore ||
            (run->qualityScore == pick->qualityScore && run->stats.onePercentLowFPS > pick->stats.onePercentLowFPS);
        if (better)
            pick = run;
    }
    return pick;
}

} // namespace

const std::vector<SettingAdjustment>& fallbackOrder() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The category texts double as keys for `nextAdjustment`: rewording one makes a change
    // already tried under the old text come up again.
    static const std::vector<SettingAdjustment> order = {
        {"Compatibility",
         "Fix errors in Diagnostics first and try another valid graphics backend (e.g. D3DMetal vs DXVK). "
         "Translation overhead often matters more than any setting.",
         std::nullopt},
        {"Shader stutter",
         "Replay the benchmark scene once to warm the shader cache before measuring. Hitches that disappear on the "
         "second run are compilation, not GPU load.",
         std::nullopt},
        {"Volumetrics / effects", "Lower volumetric fog/clouds and heavy particle effects one step.",
         "sg.EffectsQuality"},
        {"Shadows",
         "Lower shadow quality one step (Epic \u2192 High). Usually a large GPU saving for a small visual change.",
         "sg.ShadowQuality"},
        {"Ambient occlusion / post-processing",
         "Lower post-processing one step; disable motion blur and depth of field if you dislike them.",
         "sg.PostProcessQuality"},
        {"Reflections", "Lower screen-space reflections one step.", "sg.ReflectionQuality"},
        {"Foliage / view distance", "Lower foliage and view distance one step.", "sg.FoliageQuality"},
        {"Anti-aliasing", "Switch to a cheaper AA mode only if it does not add obvious shimmering.",
         "sg.AntiAliasingQuality"},
        {"Render scale",
         "Reduce render scale slightly (100% \u2192 90%). Measure before and after; keep native if the gain is "
         "small.",
         "r.ScreenPercentage"},
        {"Textures",
         "Lower textures only if memory pressure is measured (swap use, VRAM warnings). Textures cost little GPU "
         "time.",
         "sg.TextureQuality"},
    };
    return order;
}

std::optional<Recommendation> recommend(const std::vector<BenchmarkRun>& runs, QualityPreset preset, int targetFPS) {
    Runs valid;
    for (const auto& run : runs) {
        if (run.isValid())
            valid.push_back(&run);
    }
    // Past this point `valid` holds at least one run, which the `front()` calls below rely on.
    if (valid.empty())
        return std::nullopt;
    const double target = targetFPS;
    auto make = [](const BenchmarkRun* run, bool meets, std::string reason) {
        return Recommendation{*run, meets, std::move(reason)};
    };

    switch (preset) {
    case QualityPreset::highFPS: {
        const BenchmarkRun* pick = smoothestPick(valid);
        // The smoothest run may still miss the target, so this is tested rather than assumed.
        return make(pick, pick->stats.meetsTarget(targetFPS), highFPSReason);
    }
    case QualityPreset::highQuality: {
        Runs playable;
        for (const BenchmarkRun* run : valid) {
            // The average decides here, not the 1% low: for a target of 60 a run needs an average
            // of 45 FPS, and one at 44 drops out.
            if (run->stats.averageFPS >= playableShare * target)
                playable.push_back(run);
        }
        const bool anyPlayable = !playable.empty();
        // Falling back to all valid runs keeps the list non-empty and still gives an answer; the
        // reason text then says that nothing was playable.
        Runs candidates = anyPlayable ? playable : valid;
        sortByQuality(candidates);
        const BenchmarkRun* pick = candidates.front();
        return make(pick, pick->stats.meetsTarget(targetFPS), anyPlayable ? playableReason : nothingPlayableReason);
    }
    // Both presets share the code after the switch: best quality among the runs that meet the
    // target, otherwise the smoothest.
    case QualityPreset::balanced:
    case QualityPreset::custom:
        break;
    }

    Runs meeting;
    for (const BenchmarkRun* run : valid) {
        if (run->stats.meetsTarget(targetFPS))
            meeting.push_back(run);
    }
    if (!meeting.empty()) {
        sortByQuality(meeting);
        return make(meeting.front(), true, sustainsReason(targetFPS));
    }
    // `meetsTarget` can be given as false without a test, since every valid run has just failed
    // it.
    return make(smoothestPick(valid), false, noneMetReason);
}

std::optional<SettingAdjustment> nextAdjustment(const std::vector<std::string>& tried) {
    for (const auto& adjustment : fallbackOrder()) {
        // Categories are compared exactly, and unknown names in `tried` have no effect. With only
        // "Compatibility" tried, the answer is "Shader stutter".
        if (std::find(tried.begin(), tried.end(), adjustment.category) == tried.end())
            return adjustment;
    }
    return std::nullopt;
}

} // namespace nuvik::OptimizationAdvisor
