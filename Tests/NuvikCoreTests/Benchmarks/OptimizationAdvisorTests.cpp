/*
 * Checks the choice of a recommended benchmark run for each quality preset, and the ordered list
 * of settings to lower when a run is too slow. The first two tests describe runs as short specs,
 * turn them into BenchmarkRun values and pass them to recommend with a preset and a target frame
 * rate. Validity comes first: crashed runs and runs with artifacts are never chosen, and when none
 * remain there is no recommendation. The last test feeds each suggested category back into the
 * tried list until the suggestions run out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NuvikCore/Benchmarks/OptimizationAdvisor.h"

using namespace nuvik;
namespace Advisor = nuvik::OptimizationAdvisor;

namespace {

// The fields with defaults come last so that a table row can stop after the 1% low. A row that
// marks a crash has to spell out the over-budget ratio before it, as in {"crashed", 90, 200, 150,
// 0, true}.
struct RunSpec {
    std::string label;
    std::int64_t quality;
    double average;
    double low;
    double overBudget = 0;
    bool crashed = false;
    std::vector<std::string> artifacts = {};
};

// Each call draws a new Uuid, so runs built from specs with identical numbers still carry separate
// ids. The frame count is fixed and the remaining inputs are defaults, which leaves the spec's own
// fields as the differences that matter to a case.
BenchmarkRun makeRun(const RunSpec& s) {
    FrameTimeStatistics stats;
    stats.frameCount = 1000;
    stats.averageFPS = s.average;
    stats.onePercentLowFPS = s.low;
    stats.overBudgetRatio = s.overBudget;
    return BenchmarkRun(Uuid::random(), Date::now(), s.label, "scene", GraphicsConfiguration(), {}, s.quality, stats,
                        s.crashed, s.artifacts);
}

// Keeps the order of the specs. The full-tie case depends on this, because there the run given
// first has to win.
std::vector<BenchmarkRun> makeRuns(const std::vector<RunSpec>& specs) {
    std::vector<BenchmarkRun> runs;
    for (const auto& s : specs)
        runs.push_back(makeRun(s));
    return runs;
}

// Expected for the high FPS preset even when the chosen run misses the target; in that case only
// meetsTarget tells the caller.
const char* const highFPSReason = "Best 1% lows; higher quality kept where the difference is under 5%.";
// Playable is looser than meeting the target: at 60 FPS an average of 45 is enough, so this reason
// can come with meetsTarget false.
const char* const playableReason = "Highest visual quality that stays playable (\u2265 75% of target).";
const char* const nothingPlayableReason = "No run reached 75% of the target; showing the highest-quality valid run.";
// Shared by balanced and custom when no run qualifies. The pick then follows the same 5% band as
// high FPS.
const char* const noneMetReason = "No run met the target. Chose the smoothest run, preferring higher quality where the "
                                  "smoothness difference is under 5%.";

} // namespace

// Each case pins the chosen label, the target flag and the exact reason text, so rewording a
// reason in the advisor breaks this test. Labels are unique within a case, which lets the label
// alone identify the winner.
TEST(OptimizationAdvisor, RecommendsByPreset) {
    struct Case {
        const char* name;
        QualityPreset preset;
        int target;
        std::vector<RunSpec> runs;
        std::string chosen;
        bool meetsTarget;
        std::string reason;
    };
    // Numbers sit just either side of a limit. With a best 1% low of 100 the band starts at 95, so
    // 96 competes on quality and 94 does not, despite its higher quality. For balanced at 60 FPS,
    // an average of 58.2 (97%), a 1% low of 45 (75%) and an over-budget ratio of 0.05 still pass,
    // while an average of 58.1 or a ratio of 0.051 fails.
    const std::vector<Case> cases = {
        // High FPS: the smoothest run, trading down to higher quality within 5% of the best 1% low.
        {"high FPS within the 5% band",
         QualityPreset::highFPS,
         60,
         {{"100", 50, 130, 100}, {"96", 80, 125, 96}, {"94", 90, 120, 94}},
         "96",
         true,
         highFPSReason},
        {"high FPS equal quality goes to the higher 1% low",
         QualityPreset::highFPS,
         60,
         {{"best", 50, 130, 100}, {"a", 80, 125, 96}, {"b", 80, 125, 97}},
         "b",
         true,
         highFPSReason},
        {"high FPS full tie goes to the run given first",
         QualityPreset::highFPS,
         60,
         {{"best", 50, 130, 100}, {"first", 80, 125, 96}, {"second", 80, 125, 96}},
         "first",
         true,
         highFPSReason},
        {"high FPS that misses the target says so",
         QualityPreset::highFPS,
         60,
         {{"slow", 90, 40, 30}, {"slower", 95, 30, 20}},
         "slow",
         false,
         highFPSReason},
        {"high FPS ignores crashed and flawed runs",
         QualityPreset::highFPS,
         60,
         {{"crashed", 90, 200, 150, 0, true}, {"flawed", 90, 200, 150, 0, false, {"flicker"}}, {"ok", 10, 70, 50}},
         "ok",
         true,
         highFPSReason},
        // High quality: the best quality whose average reaches 75% of the target.
        {"high quality skips the unplayable run",
         QualityPreset::highQuality,
         60,
         {{"q90", 90, 44, 40}, {"q70", 70, 50, 40}},
         "q70",
         false,
         playableReason},
        {"high quality with nothing playable shows the best quality",
         QualityPreset::highQuality,
         60,
         {{"q70", 70, 44, 40}, {"q90", 90, 30, 20}},
         "q90",
         false,
         nothingPlayableReason},
        {"high quality at exactly 75% average is playable",
         QualityPreset::highQuality,
         60,
         {{"q90", 90, 45, 45}, {"q70", 70, 100, 90}},
         "q90",
         false,
         playableReason},
        {"high quality tie goes to the higher 1% low",
         QualityPreset::highQuality,
         60,
         {{"a", 80, 70, 50}, {"b", 80, 70, 55}, {"c", 60, 90, 80}},
         "b",
         true,
         playableReason},
        // Balanced and custom: the best quality that meets the target, else the smoothest pick.
        {"balanced equal quality goes to the higher 1% low",
         QualityPreset::balanced,
         60,
         {{"low 50", 80, 62, 50}, {"low 55", 80, 61, 55}, {"q95 too slow", 95, 50, 40}},
         "low 55",
         true,
         "Highest quality that sustains 60 FPS with stable frame pacing."},
        {"balanced meets at exactly the thresholds",
         QualityPreset::balanced,
         60,
         {{"edge", 90, 58.2, 45, 0.05}, {"fast", 40, 200, 150}},
         "edge",
         true,
         "Highest quality that sustains 60 FPS with stable frame pacing."},
        {"balanced just under the average threshold does not meet",
         QualityPreset::balanced,
         60,
         {{"edge", 90, 58.1, 45, 0.05}, {"fast", 40, 200, 150}},
         "fast",
         true,
         "Highest quality that sustains 60 FPS with stable frame pacing."},
        {"balanced with no run meeting takes the smoothest pick",
         QualityPreset::balanced,
         120,
         {{"100", 50, 110, 100}, {"96", 80, 105, 96}, {"94", 90, 100, 94}},
         "96",
         false,
         noneMetReason},
        {"custom is balanced",
         QualityPreset::custom,
         144,
         {{"low 50", 80, 150, 120}, {"low 55", 80, 150, 125}},
         "low 55",
         true,
         "Highest quality that sustains 144 FPS with stable frame pacing."},
        {"over-budget ratio above 5% does not meet",
         QualityPreset::custom,
         60,
         {{"jittery", 90, 70, 60, 0.051}, {"steady", 50, 65, 50, 0.0}},
         "steady",
         true,
         "Highest quality that sustains 60 FPS with stable frame pacing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Held in a variable because the final check searches this same vector; building the runs
        // again would give them new ids.
        const auto runs = makeRuns(c.runs);
        const auto recommendation = Advisor::recommend(runs, c.preset, c.target);
        // Must stop here on an empty result, since the checks below dereference it.
        ASSERT_TRUE(recommendation);
        EXPECT_EQ(recommendation->run.label, c.chosen);
        EXPECT_EQ(recommendation->meetsTarget, c.meetsTarget);
        EXPECT_EQ(recommendation->reason, c.reason);
        // The recommended run is one of the given runs, whole.
        EXPECT_NE(std::find(runs.begin(), runs.end(), recommendation->run), runs.end());
    }
}

// Covers an empty list, a list of crashed runs and a list of runs with artifacts. High frame rates
// and quality in the rejected runs show that good numbers do not outweigh a failure.
TEST(OptimizationAdvisor, NoValidRunGivesNoRecommendation) {
    const std::vector<std::vector<RunSpec>> runSets = {
        {},
        {{"a", 90, 200, 150, 0, true}, {"b", 50, 100, 90, 0, true}},
        {{"a", 90, 200, 150, 0, false, {"flicker"}}, {"b", 50, 100, 90, 0, false, {"black sky"}}},
    };
    // The sets have no names, so the trace gives the index and the preset's raw value to locate a
    // failure.
    for (std::size_t i = 0; i < runSets.size(); ++i) {
        for (auto preset : allCases<QualityPreset>()) {
            SCOPED_TRACE(std::to_string(i) + " " + std::string(rawValue(preset)));
            EXPECT_FALSE(Advisor::recommend(makeRuns(runSets[i]), preset, 60));
        }
    }
}

// Pins the ends of the list and a few entries between, then how the next step is derived from the
// categories already tried.
TEST(OptimizationAdvisor, FallbackOrderAndNextAdjustment) {
    const auto& order = Advisor::fallbackOrder();
    // Fatal on mismatch, because the lines below index up to order[9].
    ASSERT_EQ(order.size(), 10u);
    // Compares the whole entry, including the empty setting name: this step is advice with no
    // single console variable to change.
    EXPECT_EQ(order[0], (SettingAdjustment{"Compatibility",
                                           "Fix errors in Diagnostics first and try another valid graphics backend "
                                           "(e.g. D3DMetal vs DXVK). Translation overhead often matters more than any "
                                           "setting.",
                                           std::nullopt}));
    EXPECT_EQ(order[3], (SettingAdjustment{"Shadows",
                                           "Lower shadow quality one step (Epic \u2192 High). Usually a large GPU "
                                           "saving for a small visual change.",
                                           "sg.ShadowQuality"}));
    EXPECT_EQ(order[8].unrealCVar, "r.ScreenPercentage");
    EXPECT_EQ(order[9].category, "Textures");

    std::vector<std::string> tried;
    EXPECT_EQ(Advisor::nextAdjustment(tried)->category, "Compatibility");
    // The tried list may have gaps. Shadows is the fourth entry, yet having tried it does not move
    // the suggestion past Shader stutter.
    tried = {"Compatibility", "Shadows"};
    EXPECT_EQ(Advisor::nextAdjustment(tried)->category, "Shader stutter");
    // Categories compare as exact text.
    tried = {"compatibility"};
    EXPECT_EQ(Advisor::nextAdjustment(tried)->category, "Compatibility");
    // Trying them in order walks the whole list, then ends.
    tried.clear();
    // Each pass adds the returned category, so the next answer depends on it. Categories must be
    // distinct for this to work: a repeated one would count as tried already and be skipped.
    for (const auto& expected : order) {
        const auto next = Advisor::nextAdjustment(tried);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, expected);
        tried.push_back(next->category);
    }
    // With all ten categories tried the result is empty rather than starting again from the top.
    EXPECT_FALSE(Advisor::nextAdjustment(tried));
}
