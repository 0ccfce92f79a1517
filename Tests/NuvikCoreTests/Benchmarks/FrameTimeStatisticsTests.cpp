/*
 * Checks the figures computed from a list of frame times and the CSV reader that produces such
 * lists. The reader returns values unfiltered, and FrameTimeStatistics::make then drops those that
 * are not positive and finite and gives no result for fewer than ten left. Figures are checked
 * against hand-worked numbers and against a plain full-sort version, and number reading against
 * strtod in the C locale. File reading is compared with parsing the same text in memory, so the
 * table of parse cases is what the file tests finally rest on. Random inputs use fixed seeds, so a
 * failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "NuvikCore/Benchmarks/FrameTimeStatistics.h"
#include "Support/TestSupport.h"

using nuvik::FrameTimeStatistics;
namespace FrameTimeCSV = nuvik::FrameTimeCSV;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

std::vector<double> repeated(std::size_t count, double value) { return std::vector<double>(count, value); }

// Not-a-number values compare equal to each other here, so parsed lists can be compared whole.
::testing::AssertionResult sameValues(const std::vector<double>& actual, const std::vector<double>& expected) {
    // std::to_string writes six decimals, so values that differ further down look the same in a
    // failure message.
    auto show = [](const std::vector<double>& v) {
        std::string s = "[";
        for (double d : v)
            s += (s.size() > 1 ? ", " : "") + std::to_string(d);
        return s + "]";
    };
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i) {
        // Zeros must also agree in sign, which == alone would not notice, so a lost minus on -0.0
        // counts as a difference.
        same = (std::isnan(actual[i]) && std::isnan(expected[i])) ||
               (actual[i] == expected[i] && std::signbit(actual[i]) == std::signbit(expected[i]));
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(actual) << ", expected " << show(expected);
}

// The statistics by their plain definition, with a full sort, to check the selection-based code.
FrameTimeStatistics reference(const std::vector<double>& kept, double budgetMs) {
    std::vector<double> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = kept.size();
    // The sum runs in capture order. Floating-point addition depends on the order, so summing the
    // sorted copy could change the last bits and break the comparison of whole results.
    const double sum = std::accumulate(kept.begin(), kept.end(), 0.0);
    // Whole-number division with a floor of one: 199 frames give 1, 200 give 2, and 10 still give
    // 1 instead of an empty range.
    const std::size_t k = std::max<std::size_t>(1, n / 100);
    const double worst = std::accumulate(sorted.end() - static_cast<std::ptrdiff_t>(k), sorted.end(), 0.0);
    // With 11 values this is sorted[5]; with 10 it is the mean of sorted[4] and sorted[5].
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    const double mean = sum / static_cast<double>(n);
    double squares = 0;
    std::int64_t over = 0;
    std::int64_t stutters = 0;
    for (double v : kept) {
        squares += (v - mean) * (v - mean);
        // The comparison adds 0 or 1. A frame is over budget only when it is more than 5 % above
        // it, so with a budget of 10 ms the limit is 10.5 ms.
        over += v > budgetMs * 1.05;
        stutters += v > 2 * median;
    }
    FrameTimeStatistics s;
    s.frameCount = static_cast<std::int64_t>(n);
    // Frames divided by total time, not the mean of the frame rates: frames of 10 and 30 ms give 2
    // × 1000 / 40 = 50.
    s.averageFPS = static_cast<double>(n) * 1000 / sum;
    s.onePercentLowFPS = 1000 / (worst / static_cast<double>(k));
    // The index is rounded down: 1000 values use sorted[990], 100 use sorted[99], which is the
    // largest, and 101 also use sorted[99], which is the second largest.
    s.p99FrameTimeMs = sorted[std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.99))];
    s.medianFrameTimeMs = median;
    s.standardDeviationMs = std::sqrt(squares / static_cast<double>(n));
    s.overBudgetRatio = static_cast<double>(over) / static_cast<double>(n);
    s.stutterCount = stutters;
    return s;
}

} // namespace

// MARK: - Statistics

TEST(FrameTimeStatistics, NeedsTenUsableFrameTimes) {
    // None of these may count as a frame time: only values above zero and finite do.
    const std::vector<double> junk = {0, -5, inf, -inf, notANumber, -0.0};
    struct Case {
        const char* name;
        std::vector<double> times;
        std::optional<std::int64_t> frameCount;
    };
    std::vector<Case> cases = {
        {"none", {}, std::nullopt},
        {"nine", repeated(9, 16), std::nullopt},
        {"ten", repeated(10, 16), 10},
    };
    Case nineWithJunk{"nine among unusable values", repeated(9, 16), std::nullopt};
    // Nine usable values with twelve unusable ones make 21 in all, so a check of the list's size
    // before filtering would wrongly accept it.
    nineWithJunk.times.insert(nineWithJunk.times.begin() + 3, junk.begin(), junk.end());
    nineWithJunk.times.insert(nineWithJunk.times.end(), junk.begin(), junk.end());
    cases.push_back(nineWithJunk);
    Case tenWithJunk{"ten among unusable values", repeated(10, 16), 10};
    tenWithJunk.times.insert(tenWithJunk.times.begin() + 5, junk.begin(), junk.end());
    cases.push_back(tenWithJunk);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stats = FrameTimeStatistics::make(c.times, 16);
        // Stops the test on a mismatch, so that inside the if below both optionals are known to
        // hold a value.
        ASSERT_EQ(stats.has_value(), c.frameCount.has_value());
        if (stats) {
            EXPECT_EQ(stats->frameCount, *c.frameCount);
        }
    }
}

TEST(FrameTimeStatistics, EvenFrameTimesGiveExactFigures) {
    const auto stats = FrameTimeStatistics::make(repeated(10, 10), 10);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->frameCount, 10);
    // Ten frames in 100 ms: 10 × 1000 / 100 = 100.
    EXPECT_EQ(stats->averageFPS, 100);
    EXPECT_EQ(stats->onePercentLowFPS, 100);
    EXPECT_EQ(stats->p99FrameTimeMs, 10);
    EXPECT_EQ(stats->medianFrameTimeMs, 10);
    EXPECT_EQ(stats->standardDeviationMs, 0);
    EXPECT_EQ(stats->overBudgetRatio, 0);
    EXPECT_EQ(stats->stutterCount, 0);
}

TEST(FrameTimeStatistics, OrderStatisticsFollowTheirDefinitions) {
    // 1..1000 shuffled: p99 is sorted[990], the median the mean of the middle two, the 1% low the
    // mean of the ten slowest frames.
    std::vector<double> times(1000);
    std::iota(times.begin(), times.end(), 1.0);
    std::shuffle(times.begin(), times.end(), std::mt19937(7));
    auto stats = FrameTimeStatistics::make(times, 16);
    ASSERT_TRUE(stats);
    // Values count from 1 and indexes from 0, so sorted[990] is 991. The ten slowest are 991 to
    // 1000, with a mean of 995.5.
    EXPECT_EQ(stats->p99FrameTimeMs, 991);
    EXPECT_EQ(stats->medianFrameTimeMs, 500.5);
    EXPECT_DOUBLE_EQ(stats->onePercentLowFPS, 1000 / 995.5);

    // n = 100 takes the largest value; an odd count takes the middle value.
    times.resize(101);
    std::iota(times.begin(), times.end(), 1.0);
    std::shuffle(times.begin(), times.end(), std::mt19937(8));
    times.pop_back(); // 100 values, one of 1..101 missing
    // The dropped value may be 101 itself, so the largest is looked up instead of assumed.
    const double largest = *std::max_element(times.begin(), times.end());
    stats = FrameTimeStatistics::make(times, 16);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->p99FrameTimeMs, largest);
    stats = FrameTimeStatistics::make(std::vector<double>{3, 1, 2, 9, 4, 8, 5, 7, 6, 11, 10}, 16);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->medianFrameTimeMs, 6);

    // Population deviation: 5 and 15 alternating have a mean of 10 and deviate by exactly 5.
    stats = FrameTimeStatistics::make(std::vector<double>{5, 15, 5, 15, 5, 15, 5, 15, 5, 15}, 16);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->standardDeviationMs, 5);
}

TEST(FrameTimeStatistics, WorstFramesAreOnePercentButAtLeastOne) {
    // The two slowest frames are 40 and 20 ms; 199 frames average the worst one, 200 the worst two.
    auto times = repeated(197, 10);
    times.insert(times.begin() + 50, 40);
    times.insert(times.begin() + 120, 20);
    auto stats = FrameTimeStatistics::make(times, 16);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->frameCount, 199);
    // 199 / 100 is 1 in whole numbers, so only the 40 ms frame counts: 1000 / 40 = 25.
    EXPECT_EQ(stats->onePercentLowFPS, 25);
    times.push_back(10);
    stats = FrameTimeStatistics::make(times, 16);
    ASSERT_TRUE(stats);
    // The 200th frame widens the share to two frames although it is a fast one: (40 + 20) / 2 = 30
    // ms.
    EXPECT_EQ(stats->onePercentLowFPS, 1000 / 30.0);
}

TEST(FrameTimeStatistics, BudgetAndStutterLimitsAreStrict) {
    const double budget = 10;
    struct Case {
        const char* name;
        double slowFrame;
        double overBudgetRatio;
        std::int64_t stutters;
    };
    // std::nextafter gives the very next double above a limit, so these rows tell > from >=. The
    // limit is written as the same product, budget * 1.05, so that it rounds the same way. A frame
    // of 20 ms is over the budget limit of 10.5, giving 1 of 10 or 0.1, yet is no stutter, since
    // it only equals twice the median.
    const Case cases[] = {
        {"exactly 1.05 × budget", budget * 1.05, 0, 0},
        {"just over 1.05 × budget", std::nextafter(budget * 1.05, inf), 0.1, 0},
        {"exactly twice the median", 20, 0.1, 0},
        {"just over twice the median", std::nextafter(20.0, inf), 0.1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nine equal frames keep the median at 10 whatever the tenth is, so the stutter limit
        // stays at 20.
        auto times = repeated(9, 10);
        times.push_back(c.slowFrame);
        const auto stats = FrameTimeStatistics::make(times, budget);
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->medianFrameTimeMs, 10);
        EXPECT_EQ(stats->overBudgetRatio, c.overBudgetRatio);
        EXPECT_EQ(stats->stutterCount, c.stutters);
    }
}

TEST(FrameTimeStatistics, SelectionMatchesAFullSortOnRandomCaptures) {
    std::mt19937 rng(42);
    // The sizes lie on both sides of the points where n / 100 steps up, such as 99 and 100 or 199
    // and 200, and mix odd and even counts, which take the median differently.
    for (std::size_t n : {10u, 11u, 99u, 100u, 101u, 199u, 200u, 1049u, 1050u, 1051u, 4321u, 20000u}) {
        SCOPED_TRACE(n);
        // The median of this spread is e^2.8, about 16.4 ms, with a longer tail towards slow
        // frames than towards fast ones.
        std::lognormal_distribution<double> spread(2.8, 0.4);
        std::uniform_int_distribution<int> coarse(1, 40);
        std::vector<double> times(n);
        // Half the captures are coarse, so ties and equal order statistics are exercised.
        for (auto& t : times)
            t = n % 2 ? coarse(rng) : spread(rng);
        const auto stats = FrameTimeStatistics::make(times, 16.7);
        ASSERT_TRUE(stats);
        EXPECT_EQ(*stats, reference(times, 16.7));
    }
}

TEST(FrameTimeStatistics, MeetsTargetNeedsAllThreeThresholds) {
    struct Case {
        const char* name;
        double average;
        double low;
        double overBudget;
        bool meets;
    };
    // All three limits are inclusive. For a target of 60 the first row lies on them: 58.2 is 97 %
    // of 60, 45 is 75 %, and the over-budget share is 5 %. Each of the next three rows misses one
    // limit only.
    const Case cases[] = {
        {"at the thresholds", 58.2, 45, 0.05, true}, {"average lower", 58.1, 45, 0.05, false},
        {"1% low lower", 58.2, 44.9, 0.05, false},   {"over-budget ratio higher", 58.2, 45, 0.051, false},
        {"comfortably above", 120, 90, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTimeStatistics s;
        s.averageFPS = c.average;
        s.onePercentLowFPS = c.low;
        s.overBudgetRatio = c.overBudget;
        EXPECT_EQ(s.meetsTarget(60), c.meets);
    }
}

TEST(FrameTimeStatistics, JSONFormRoundTripsAndNeedsEveryKey) {
    std::vector<double> times = {16.1, 16.9, 15.2, 33.4, 16.6, 17.0, 16.2, 16.4, 16.8, 50.5, 16.0};
    const auto stats = FrameTimeStatistics::make(times, 1000.0 / 60);
    ASSERT_TRUE(stats);
    const auto json = stats->encode();
    EXPECT_EQ(json.size(), 8u);
    // The round trip goes through text, so figures such as the standard deviation must be written
    // with enough digits to read back as the same double.
    EXPECT_EQ(FrameTimeStatistics::decode(nuvik::parseJSON(nuvik::writeJSON(json))), *stats);
    EXPECT_EQ(std::hash<FrameTimeStatistics>{}(*stats),
              std::hash<FrameTimeStatistics>{}(FrameTimeStatistics::decode(json)));
    for (const auto& [key, value] : json.items()) {
        SCOPED_TRACE(key);
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(FrameTimeStatistics::decode(missing), nuvik::DecodingError);
    }
    auto fractionalCount = json;
    // A fractional count must be refused, not cut down to 10.
    fractionalCount["frameCount"] = 10.5;
    EXPECT_THROW(FrameTimeStatistics::decode(fractionalCount), nuvik::DecodingError);
}

// MARK: - CSV import

namespace {

struct ParseCase {
    const char* name;
    // A std::string instead of a C string, because one case contains a NUL and has to give its
    // length.
    std::string text;
    // Values in line order and unfiltered: 0, -3, infinity and not-a-number are returned here and
    // dropped only by FrameTimeStatistics::make.
    std::vector<double> expected;
};

// Shared by two tests, so the same cases run under the C locale and under one with decimal commas.
// Values are taken from the leftmost cell that matches a known column name: in "x,ms,frametime"
// that is ms, giving 2. Lines above the header are dropped, and a later header is merely a line
// without a number. With no header, a line counts only if the whole of it is one number.
const std::vector<ParseCase>& parseCases() {
    static const std::vector<ParseCase> cases = {
        // Headers
        {"third column named MsBetweenPresents",
         "Application,ProcessID,MsBetweenPresents\ngame.exe,42,16.5\ngame.exe,42,17.25\n",
         {16.5, 17.25}},
        {"header cell with blanks and in any case", "time, \tFRAMETIME  ,x\n1,2,3\n4,5,6\n", {2, 5}},
        {"header cell with Unicode space separators", "a,\u00A0FrameTime\u3000\n1,2\n", {2}},
        {"only the first header counts", "frame_time\n3\nFrameTime_MS\n4\n", {3, 4}},
        {"frametime_ms", "x,FrameTime_MS\n3,4\n", {4}},
        {"leftmost name wins, not the first name in the list", "x,ms,frametime\n1,2,3\n", {2}},
        {"msbetweenpresents after frametime", "FrameTime,MsBetweenPresents\n7,8\n", {7}},
        {"a name inside a longer cell is no header", "frametimes,msx\n1,2\n", {}},
        {"empty header cell counts like an empty data cell", "a,,FrameTime\n1,2,3\n4,5,6\n", {3, 6}},
        {"leading empty header cell", ",ms\n9,10\n", {10}},
        {"lines above the header are ignored", "12\n13\nframetime\n14\n", {14}},
        {"header as the last line", "12\n13\nms\n", {}},
        {"header as the only line", "fps,frametime,cpu_load\n", {}},
        {"short and non-numeric data lines skipped", "a,ms\n1\n2,x\n3,4\n5,\n6, 7 \n", {4, 7}},
        {"a comma joined to a combining mark does not separate", "b,ms\n1,\u0301,2\n3,4\n", {2, 4}},
        {"a comma after a prepended character does not separate", "x\u0600,ms\n1,2\nx,\u0301ms\n3\n", {3}},
        {"the header's cells split the same way", "a,\u0301,ms\n1,2,3\n", {2}},
        {"data cells are trimmed, empty ones kept", "ms,b\n , 1\n\t8\u2003,2\n", {8}},
        {"values are returned unfiltered", "ms\n0\n-3\ninf\nnan\n", {0, -3, inf, notANumber}},
        // One value a line
        {"one value a line", "16.6\n16.7\n33.3\n", {16.6, 16.7, 33.3}},
        {"two numbers on a line are skipped", "1\n2,3\n4\n", {1, 4}},
        {"lines trimmed of blanks", "  1.5\t\n\u00A02.5\u202F\n", {1.5, 2.5}},
        {"zero-width space is no blank", "1.5\u200B\n2\n", {2}},
        {"text lines skipped", "capture\n1\n--\n2\n", {1, 2}},
        // Line breaks
        {"CRLF like LF", "ms\r\n1\r\n2\r\n", {1, 2}},
        {"every newline character",
         "1\r2\x0B"
         "3\x0C"
         "4\u0085"
         "5\u2028"
         "6\u2029"
         "7",
         {1, 2, 3, 4, 5, 6, 7}},
        {"empty lines dropped, blank lines kept", "\n\n1\n\n\n2\n", {1, 2}},
        {"blank line under a header is skipped", "ms\n   \n3\n", {3}},
        {"no lines", "", {}},
        {"only breaks", "\r\n\n\r", {}},
        {"breaks inside and after long runs of plain bytes",
         "fps,frametime,cpu_load,gpu_load\n60.000,16.6667,12.5,99\r\n59.500,16.8067,\t13,98\u2028"
         "61.000,16.3934,14.0,97\u00e9\x0C"
         "62.000,16.1290,15.0,96",
         {16.6667, 16.8067, 16.3934, 16.1290}},
        {"bytes like a break's start are text", "1\xC2\xA0\n2\xE2\x80\xA7\n3", {1, 3}},
        // Number forms of strtod in the C locale
        {"signs, exponents, short forms", "+1.5\n-2\n1e3\n2.5E-1\n.5\n5.\n", {1.5, -2, 1000, 0.25, 0.5, 5}},
        {"hexadecimal", "0x10\n0x1p-2\n-0X1.8P1\n", {16, 0.25, -3}},
        {"infinity and NaN spellings",
         "inf\n-INF\nInfinity\nNaN\nnan(123)\n",
         {inf, -inf, inf, notANumber, notANumber}},
        {"out of range still reads whole", "1e400\n1e-400\n", {inf, 0}},
        {"partial numbers are not numbers", "1.5e\n1,5\n1_000\n0x\n1.5.2\n12abc\ninfin\n--1\n+-1\n", {}},
        {"decimal comma is no decimal point", "ms,x\n\"1,5\",2\n", {}},
        {"embedded NUL ends nothing",
         std::string("1\0"
                     "2\n3",
                     5),
         {3}},
    };
    return cases;
}

void checkParseCases() {
    for (const auto& c : parseCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameValues(FrameTimeCSV::parse(c.text), c.expected));
    }
}

// Sets a process locale that writes decimal commas for the lifetime of the object.
class DecimalCommaLocale {
public:
    // Called with null, setlocale only reports the current name. A later call may overwrite the
    // string it returns, so the name is copied before the loop changes the locale.
    DecimalCommaLocale() {
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            previous_ = current;
        // Systems spell the same locale differently, so the first name that is accepted is kept.
        // If none is, the locale stays as it was and active_ stays false.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
                break;
            }
        }
    }
    // The locale is global to the process. Restoring it here also covers a test that returns early
    // from a failed ASSERT, so later tests do not inherit the decimal comma.
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool active() const { return active_; }

private:
    std::string previous_ = "C";
    bool active_ = false;
};

} // namespace

TEST(FrameTimeCSV, ParsesEdgeCases) { checkParseCases(); }

TEST(FrameTimeCSV, ParsesTheSameUnderADecimalCommaLocale) {
    DecimalCommaLocale locale;
    ASSERT_TRUE(locale.active()) << "de_DE.UTF-8 is missing; scripts/install-deps generates it";
    // The locale really does change the C library's reading of numbers.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    char* stop = nullptr;
    ASSERT_EQ(std::strtod("1,5", &stop), 1.5);
    // The expected values are compiled-in doubles that no locale can change, so a difference can
    // come only from the parser.
    checkParseCases();
}

TEST(FrameTimeCSV, ReadsAMangoHudStyleCapture) {
    const std::string text =
        "os,cpu,gpu,ram,kernel,driver,cpuscheduler\n"
        "Debian GNU/Linux 12,AMD Ryzen 7 5800X 8-Core Processor,AMD Radeon RX 6800 XT (radeonsi),32768,6.1.0-13-amd64,"
        "Mesa 22.3.6,performance\n"
        "--------------------FRAME METRICS--------------------\n"
        "fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,gpu_mem_clock,gpu_vram_used,gpu_power,"
        "ram_used,swap_used,process_rss,elapsed\n"
        "59.9401,16.6833,23.5,97,61,72,2450,1000,5.1,241,11.2,0,3.4,16683300\n"
        "60.0601,16.6500,22.1,98,61,72,2450,1000,5.1,243,11.2,0,3.4,33333300\n"
        "28.5714,35.0000,40.2,99,62,73,2450,1000,5.1,250,11.2,0,3.4,68333300\n";
    // The hardware lines and the dashed line have no cell that names a frame time, so the header
    // is found on the fourth line. In the rows fps × frametime is about 1000, which marks them as
    // milliseconds.
    EXPECT_TRUE(sameValues(FrameTimeCSV::parse(text), {16.6833, 16.65, 35}));

    // A whole capture reduces to statistics.
    std::string capture = text;
    for (int i = 0; i < 20; ++i)
        capture += "60.0,16.6667,20,95,60,70,2450,1000,5.1,240,11,0,3.4,0\n";
    const auto stats = FrameTimeStatistics::make(FrameTimeCSV::parse(capture), 1000.0 / 60);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->frameCount, 23);
    // Of 23 values the index is 22, from 22.77 rounded down, so the slowest frame is taken. That
    // 35 ms frame is also the only one above 17.5 ms, the budget limit, and above twice the
    // median, 33.3334 ms.
    EXPECT_EQ(stats->p99FrameTimeMs, 35);
    EXPECT_EQ(stats->medianFrameTimeMs, 16.6667);
    EXPECT_EQ(stats->stutterCount, 1);
    EXPECT_DOUBLE_EQ(stats->overBudgetRatio, 1.0 / 23);
}

TEST(FrameTimeCSV, ReadsMangoHudSixLogsInMicrosecondsAsMilliseconds) {
    // MangoHud 0.6 writes frame times in microseconds beside a frame rate of a million over them.
    const auto values = FrameTimeCSV::parseFile(nuvik::test::fixturesDir() / "captures" / "mangohud-0.6.csv");
    ASSERT_TRUE(values);
    EXPECT_TRUE(
        sameValues(*values, {0.748, 1.054, 4.298, 1.743, 1.799, 1.193, 0.864, 4.072, 1.338, 1.344, 1.17, 0.713}));

    struct Case {
        const char* label;
        std::string rows;
        std::vector<double> expected;
    };
    const std::string header = "fps,frametime,cpu_load,elapsed\n";
    // The unit is decided row by row from the product of frame rate and frame time. 120 × 8333 is
    // 999,960, close to a million, so the value is divided by 1000; 30 × 16683 is 500,490 and fits
    // neither unit, so it stays. In the last case 1000 × 1000 is read as microseconds and 1000 × 1
    // as milliseconds, and both give 1.
    const Case cases[] = {
        {"microseconds, rounded frame rates", "59.9401,16683,20,1\n120,8333,20,2\n", {16.683, 8.333}},
        {"milliseconds stay as read", "59.9401,16.6833,20,1\n", {16.6833}},
        {"a frame rate that fits neither stays as read", "30,16683,20,1\n", {16683}},
        {"no frame rate, or none that reads", ",16683,20,1\nNA,8333,20,2\n", {16683, 8333}},
        {"each row on its own", "1000,1000,0,1\n1000,1,0,2\n", {1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameValues(FrameTimeCSV::parse(header + c.rows), c.expected)) << c.label;
    // Only a column named "frametime" is read this way.
    EXPECT_TRUE(sameValues(FrameTimeCSV::parse("fps,ms\n60,16683\n"), {16683}));
}

TEST(FrameTimeCSV, ReadsPresentMonStyleCaptures) {
    // Older captures name the column MsBetweenPresents; "NA" cells are not numbers; Windows line ends.
    const std::string older =
        "Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,Dropped,TimeInSeconds,"
        "msInPresentAPI,MsBetweenPresents,AllowsTearing,PresentMode,msUntilRenderComplete,msUntilDisplayed\r\n"
        "Game-Win64-Shipping.exe,10452,0x000001D2B4E2F0A0,DXGI,0,0,0,0.016541,0.152,16.541,0,Hardware: Independent "
        "Flip,1.372,NA\r\n"
        "Game-Win64-Shipping.exe,10452,0x000001D2B4E2F0A0,DXGI,0,0,0,0.033204,0.140,NA,0,Hardware: Independent "
        "Flip,1.401,NA\r\n"
        "Game-Win64-Shipping.exe,10452,0x000001D2B4E2F0A0,DXGI,0,0,1,0.049870,0.161,16.666,0,Hardware: Independent "
        "Flip,1.388,17.802\r\n";
    // Column names must match whole cells, so msInPresentAPI, which comes earlier and begins with
    // ms, is passed over. The row with NA in the chosen column is left out.
    EXPECT_TRUE(sameValues(FrameTimeCSV::parse(older), {16.541, 16.666}));

    // Newer captures have a FrameTime column.
    const std::string newer =
        "Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,AllowsTearing,PresentMode,"
        "FrameType,CPUStartTime,FrameTime,CPUBusy,CPUWait,GPULatency,GPUTime,GPUBusy,GPUWait,DisplayLatency,"
        "DisplayedTime\r\n"
        "game.exe,812,0x0000020F6E1A7C30,DXGI,1,0,0,Composed: Flip,Application,1024.5061,16.7021,4.1052,12.5969,"
        "0.8821,9.9120,9.9120,0.0000,24.1120,16.6667\r\n"
        "game.exe,812,0x0000020F6E1A7C30,DXGI,1,0,0,Composed: Flip,Application,1041.2082,NA,4.0011,12.7010,NA,NA,NA,"
        "NA,NA,NA\r\n"
        "game.exe,812,0x0000020F6E1A7C30,DXGI,1,0,0,Composed: Flip,Application,1057.9103,33.3402,4.2001,29.1401,"
        "0.9012,9.8819,9.8819,0.0000,40.7710,33.3333\r\n";
    // FrameType and CPUStartTime stand before FrameTime and resemble it, but only the whole name
    // counts.
    EXPECT_TRUE(sameValues(FrameTimeCSV::parse(newer), {16.7021, 33.3402}));
}

TEST(FrameTimeCSV, ReadNumberAgreesWithStrtodInTheCLocale) {
    // Random numeric-looking texts: the fast path must never accept or value anything differently.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(c, static_cast<locale_t>(nullptr));
    // Holds the characters of decimal, hexadecimal, infinity and not-a-number forms, together with
    // some that no number contains, so random texts often come close to being valid.
    const std::string alphabet = "0123456789.-+eExXpPaAfFinINty(),_ ";
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    std::uniform_real_distribution<double> wide(-30, 30);
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        // Odd rounds string random characters together. Even rounds print a power of ten between
        // 1e-30 and 1e30 with 0 to 18 decimals, which is always a valid number.
        if (i % 2) {
            const int n = length(rng);
            for (int k = 0; k < n; ++k)
                text += alphabet[pick(rng)];
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*e", i % 20, std::pow(10.0, wide(rng)));
            text = buf;
            // snprintf follows the process locale, which is "C" here.
        }
        char* stop = nullptr;
        const double expected = strtod_l(text.c_str(), &stop, c);
        // strtod skips leading space and stops at the first character it cannot use, so a text is
        // a number only if it was read to the end and does not begin with a space. The empty text
        // needs its own check, because there the start is already the end.
        const bool whole = !text.empty() && text[0] != ' ' && stop == text.c_str() + text.size();
        const auto got = FrameTimeCSV::readNumber(text);
        ASSERT_EQ(got.has_value(), whole) << '"' << text << '"';
        if (got) {
            ++accepted;
            ASSERT_TRUE(sameValues({*got}, {expected})) << '"' << text << '"';
        }
    }
    freelocale(c);
    // The 100000 even rounds are all valid, so a higher count shows that some of the random texts
    // were accepted as well.
    EXPECT_GT(accepted, 100000);
}

TEST(FrameTimeCSV, CaptureCellsReadLikeStrtodInTheCLocale) {
    // Plain decimal cells of every length around the exact short form (15 digits) and beyond it,
    // with signs, spaces, leading zeros and points anywhere, in the columns a capture reads.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(c, static_cast<locale_t>(nullptr));
    std::mt19937 rng(23);
    std::string text = "fps,ms,elapsed\n"; // "ms": no frame rate turns these into microseconds
    std::vector<double> expected;
    for (int row = 0; row < 50000; ++row) {
        std::string cell = rng() % 4 == 0 ? "-" : "";
        const std::size_t digits = rng() % 19;
        // Ranges from 0 to digits + 1. Below digits, the point goes before that digit; equal to
        // digits, it follows the last one in half the cases; at digits + 1 there is none. With no
        // digits the cell can be empty, "-", "." or "-.".
        const std::size_t point = rng() % (digits + 2);
        for (std::size_t k = 0; k < digits; ++k) {
            if (k == point)
                cell += '.';
            // The first digit is forced to zero one time in three, so leading zeros turn up more
            // often than chance would give.
            cell += static_cast<char>('0' + (k == 0 && rng() % 3 == 0 ? 0 : rng() % 10));
        }
        if (point == digits && rng() % 2)
            cell += '.';
        char* stop = nullptr;
        const double value = strtod_l(cell.c_str(), &stop, c);
        // Cells such as "-" or "." are not numbers, and parse must skip their rows. An empty cell
        // has to be excluded by hand, since strtod then stops where the text ends.
        if (!cell.empty() && stop == cell.c_str() + cell.size())
            expected.push_back(value);
        // The spaces are trimmed before reading, so they leave the expected values as they are.
        text += "60," + std::string(rng() % 2, ' ') + cell + std::string(rng() % 2, ' ') + ",1" +
                (row % 3 == 0 ? "\r\n" : "\n");
    }
    freelocale(c);
    // Fails if the generator made too few readable cells, which would leave the comparison below
    // with little to compare.
    EXPECT_GT(expected.size(), 40000u);
    EXPECT_TRUE(sameValues(FrameTimeCSV::parse(text), expected));
}

TEST(FrameTimeCSV, ParseFileReadsBlocksLikeTheWholeText) {
    nuvik::test::TempDir dir;
    // Line breaks of every kind (some several bytes long) and lines longer than one read block fall
    // across block boundaries at many offsets. The lines after a header are read in runs of a few
    // megabytes that meet at line breaks, so the large texts split there too; in the last, no line
    // after the header ends with an ASCII break.
    const char* breaks[] = {"\n", "\r\n", "\r", "\x0B", "\x0C", "\u0085", "\u2028", "\u2029"};
    const char* unicodeBreaks[] = {"\u0085", "\u2028", "\u2029"};
    const char* lines[] = {"16.6", "  17.25\t", "x", "33.3,1", "0x1p4", "", "\u00A08.5", "5,\u03016"};
    std::mt19937 rng(5);
    struct Case {
        const char* name;
        bool withHeader;
        std::size_t size;
        // A span lets the table of eight breaks and the table of three share one field. It does
        // not own the array, so both arrays are declared before the cases and outlive them.
        std::span<const char* const> breaks;
    };
    const Case cases[] = {
        {"one value a line", false, 1'300'000, breaks},
        {"with a header", true, 1'300'000, breaks},
        {"with a header, in runs", true, 9'000'000, breaks},
        {"with a header, no ASCII breaks after it", true, 9'000'000, unicodeBreaks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // count is the line number. With a header, the three lines before it have to be ignored.
        // The line of 600,000 nines is too large for a double and reads as infinity without a
        // header; with one, it has no second cell and is skipped.
        for (std::size_t count = 0; text.size() < c.size; ++count) {
            if (c.withHeader && count == 3)
                text += "fps,FrameTime,elapsed";
            else if (count == 40)
                text += std::string(600'000, '9') + ".5"; // longer than a block
            else if (c.withHeader)
                text += std::to_string(count % 90) + "," + lines[rng() % std::size(lines)] + "," + "1";
            else
                text += lines[rng() % std::size(lines)];
            text += c.breaks[rng() % c.breaks.size()];
        }
        text += "12.5"; // the last line has no break
        const auto path = dir / "capture.csv";
        nuvik::test::writeFile(path, text);
        const auto expected = FrameTimeCSV::parse(text);
        // Makes sure that the comparison covers many values and cannot pass on two nearly empty
        // lists.
        EXPECT_GT(expected.size(), 10000u);
        const auto fromFile = FrameTimeCSV::parseFile(path);
        ASSERT_TRUE(fromFile);
        EXPECT_TRUE(sameValues(*fromFile, expected));
    }
    // A break placed across the end of the first read block (256 KiB) at every offset.
    for (std::string lineBreak : {"\r\n", "\u0085", "\u2028", "\u2029"}) {
        for (std::size_t shift = 0; shift < 4; ++shift) {
            SCOPED_TRACE(shift);
            // The 7 and its spaces fill 256 KiB less shift bytes, so the break starts shift bytes
            // before the end of the block. With U+2028, three bytes long, shifts 1 and 2 split it,
            // 0 puts it wholly in the next block and 3 wholly in the first. The spaces are
            // trimmed, so the line still reads as 7.
            std::string text = "7" + std::string(256 * 1024 - shift - 1, ' ') + lineBreak + "8" + lineBreak + "9";
            const auto path = dir / "boundary.txt";
            nuvik::test::writeFile(path, text);
            const auto fromFile = FrameTimeCSV::parseFile(path);
            ASSERT_TRUE(fromFile);
            EXPECT_TRUE(sameValues(*fromFile, {7, 8, 9}));
        }
    }
    EXPECT_FALSE(FrameTimeCSV::parseFile(dir / "missing.csv"));
    EXPECT_FALSE(FrameTimeCSV::parseFile(dir.path()));
    // This device never ends, so it has to be turned down rather than read to the end.
    EXPECT_FALSE(FrameTimeCSV::parseFile("/dev/zero"));
    nuvik::test::writeFile(dir / "empty.csv", "");
    // An empty file is a success with no values. The fallback list holds one value, so a missing
    // result would differ from the expected empty list and fail.
    EXPECT_TRUE(sameValues(FrameTimeCSV::parseFile(dir / "empty.csv").value_or(std::vector<double>{1}), {}));
}
