/*
 * Checks how a benchmark result is recovered from log text, where it appears as a Base64 line
 * below a "Benchmark results:" marker. The helpers build such lines from plain numbers: a Record
 * is packed into little-endian bytes, then encoded as text. One test varies where the line stands
 * in the log, one varies the numbers inside it, and one varies the Base64 spelling. The first two
 * go through parse, while the last hands single lines straight to readRecord.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "NuvikCore/Benchmarks/SuperpositionResult.h"

using nuvik::SuperpositionResult;

namespace {

// Describes the bytes to write, which need not form a valid record. The defaults pack into 24
// bytes, a multiple of three, so their Base64 text has no padding.
struct Record {
    float minFPS = 30.5f;
    float maxFPS = 144.25f;
    float averageFPS = 88.75f;
    std::vector<float> scenes = {90.5f, 87.0f};
    std::uint32_t sceneCount = 0; // 0: the number of scenes
    std::string trailing = "";
};

// Shifts rather than copying memory, so the byte order does not depend on the host: 1 becomes 01
// 00 00 00.
void appendLittleEndian(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
}

// Written out here so that the expected text does not rely on the code under test. A final group
// of n bytes gives n + 1 characters and then "=" up to four: 20 bytes leave n = 2 and one "=", 28
// bytes leave n = 1 and two.
std::string base64(const std::string& bytes) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // Absent bytes count as zero. The unsigned cast keeps bytes of 0x80 and above from being
        // sign-extended over the earlier bits of the group.
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? alphabet[group >> (18 - 6 * k) & 63] : '=');
    }
    return out;
}

// The layout is minimum, maximum, average, scene count, then one 32-bit float per scene. A nonzero
// sceneCount replaces the true count, which lets a case claim more scenes than it supplies.
std::string encode(const Record& r) {
    std::string bytes;
    appendLittleEndian(bytes, std::bit_cast<std::uint32_t>(r.minFPS));
    appendLittleEndian(bytes, std::bit_cast<std::uint32_t>(r.maxFPS));
    appendLittleEndian(bytes, std::bit_cast<std::uint32_t>(r.averageFPS));
    appendLittleEndian(bytes, r.sceneCount ? r.sceneCount : static_cast<std::uint32_t>(r.scenes.size()));
    for (float s : r.scenes)
        appendLittleEndian(bytes, std::bit_cast<std::uint32_t>(s));
    return base64(bytes + r.trailing);
}

SuperpositionResult expected(const Record& r) {
    SuperpositionResult out{r.minFPS, r.maxFPS, r.averageFPS, {}};
    for (float s : r.scenes)
        out.sceneAverages.push_back(s);
    return out;
}

const std::string standard = encode(Record{});

} // namespace

// The last marker decides, with no return to an earlier one, and the record must be within the
// four lines after the marker's line. In the shorter CRLF case those lines are empty, "Scores",
// empty and the record, so it is just in reach; one more text line puts the record sixth.
TEST(SuperpositionResult, FindsTheRecordAfterTheLastMarker) {
    // Differs from the standard record in every figure, so picking the wrong one of the two shows
    // up in the comparison.
    const std::string other = encode(Record{10, 20, 15, {15}});
    struct Case {
        const char* name;
        std::string log;
        std::optional<SuperpositionResult> result;
    };
    const std::vector<Case> cases = {
        {"right after the marker", "start\nBenchmark results:\n" + standard + "\nend\n", expected(Record{})},
        {"marker inside a longer line", "[12:01] Benchmark results: saved\n" + standard, expected(Record{})},
        {"after the second marker", "Benchmark results:\n" + other + "\nBenchmark results:\n" + standard + "\n",
         expected(Record{})},
        {"second marker without a record", "Benchmark results:\n" + standard + "\nBenchmark results:\nnone\n",
         std::nullopt},
        {"second line after a line that is not a record", "Benchmark results:\nScores follow\n" + standard,
         expected(Record{})},
        {"fourth line", "Benchmark results:\na\nb\nc\n" + standard, expected(Record{})},
        {"fifth line is too far", "Benchmark results:\na\nb\nc\nd\n" + standard, std::nullopt},
        {"first readable record wins", "Benchmark results:\n" + other + "\n" + standard,
         expected(Record{10, 20, 15, {15}})},
        {"no marker", standard + "\n" + standard, std::nullopt},
        {"record before the marker only", standard + "\nBenchmark results:\n", std::nullopt},
        {"blanks around the record", "Benchmark results:\n\t\u00A0" + standard + "  \u3000", expected(Record{})},
        // Each newline character breaks on its own: CRLF leaves an empty line between.
        {"CRLF, two text lines below", "Benchmark results:\r\nScores\r\n" + standard + "\r\n", expected(Record{})},
        {"CRLF, three text lines below", "Benchmark results:\r\nScores\r\nfollow\r\n" + standard + "\r\n",
         std::nullopt},
        {"other newline characters", "Benchmark results:\u2028x\u0085y\x0B" + standard, expected(Record{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SuperpositionResult::parse(c.log), c.result);
    }
}

// A readable record needs 0 <= minimum <= average <= maximum <= 10000 and between 1 and 255
// scenes, with a value present for each scene counted. Scene averages themselves are not checked
// for range.
TEST(SuperpositionResult, ChecksTheRecord) {
    // Comparisons with NaN are false, so a check that only rejects values outside the limits would
    // let it through.
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> maxScenes(255, 60.0f);
    struct Case {
        const char* name;
        Record record;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"average above maximum", Record{30, 100, 101, {90}}, false},
        {"minimum above average", Record{90, 100, 80, {90}}, false},
        {"maximum above 10000", Record{30, 10001, 88, {90}}, false},
        {"negative minimum", Record{-1, 100, 88, {90}}, false},
        {"not-a-number average", Record{30, 100, notANumber, {90}}, false},
        {"bounds inclusive", Record{0, 10000, 10000, {90}}, true},
        {"scene averages have no range", Record{30, 100, 50, {-5, 20000, notANumber}}, true},
        {"no scenes", Record{30, 100, 50, {}}, false},
        {"256 scenes", Record{30, 100, 50, {90}, 256}, false},
        {"255 scenes", Record{30, 100, 50, maxScenes}, true},
        {"fewer scene values than the count", Record{30, 100, 50, {90, 91}, 3}, false},
        {"bytes after the scenes are ignored", Record{30, 100, 50, {90}, 0, "trailing bytes"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = SuperpositionResult::parse("Benchmark results:\n" + encode(c.record));
        // Fatal on mismatch: past this point a readable case has a result to dereference, and an
        // unreadable one has nothing more to compare.
        ASSERT_EQ(result.has_value(), c.readable);
        if (!result)
            continue;
        EXPECT_EQ(result->minFPS, c.record.minFPS);
        EXPECT_EQ(result->maxFPS, c.record.maxFPS);
        EXPECT_EQ(result->averageFPS, c.record.averageFPS);
        // The sizes have to agree before the loop indexes both vectors.
        ASSERT_EQ(result->sceneAverages.size(), c.record.scenes.size());
        for (std::size_t i = 0; i < c.record.scenes.size(); ++i) {
            // NaN is unequal even to itself, so it needs its own check; this also rules out
            // comparing whole results here.
            if (std::isnan(c.record.scenes[i]))
                EXPECT_TRUE(std::isnan(result->sceneAverages[i]));
            else
                EXPECT_EQ(result->sceneAverages[i], c.record.scenes[i]);
        }
    }
}

// Padding may be complete, partial or absent, but surplus padding, inner padding, inner blanks and
// the URL-safe characters make the line unreadable.
TEST(SuperpositionResult, ReadsBase64StrictlyWithOrWithoutPadding) {
    const std::string onePad = encode(Record{30, 100, 50, {90}});          // 20 bytes: one "="
    const std::string twoPads = encode(Record{30, 100, 50, {90, 91, 92}}); // 28 bytes: two "="
    // Guards the cases below, which cut characters off the end and would remove data instead of
    // padding if the record sizes changed.
    ASSERT_EQ(onePad.substr(onePad.size() - 2), std::string(1, onePad[onePad.size() - 2]) + "=");
    ASSERT_EQ(twoPads.substr(twoPads.size() - 2), "==");
    struct Case {
        const char* name;
        std::string line;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"one pad", onePad, true},
        {"one pad left out", onePad.substr(0, onePad.size() - 1), true},
        {"two pads", twoPads, true},
        {"two pads left out", twoPads.substr(0, twoPads.size() - 2), true},
        {"one of two pads left out", twoPads.substr(0, twoPads.size() - 1), true},
        {"extra padding", onePad + "====", false},
        {"blank inside", standard.substr(0, 10) + " " + standard.substr(10), false},
        {"URL-safe alphabet",
         [] {
             // The leading zero byte brings the 20-byte record to 21, so FB EF BE forms a group of
             // its own and encodes as "++++". The explicit length 4 is needed because a plain C
             // string would end at that zero.
             std::string s = encode(Record{30, 100, 50, {90}, 0, std::string("\0\xFB\xEF\xBE", 4)});
             // Makes sure there is something to replace; otherwise the line would remain ordinary
             // Base64. A fatal assertion cannot be used in a lambda that returns a string.
             EXPECT_NE(s.find("++++"), std::string::npos);
             for (auto& ch : s)
                 ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
             return s;
         }(),
         false},
        {"padding inside", onePad.substr(0, 8) + "=" + onePad.substr(9), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SuperpositionResult::readRecord(c.line).has_value(), c.readable) << c.line;
    }
    // Being readable is not enough: leaving out the padding must also give the same values.
    EXPECT_EQ(SuperpositionResult::readRecord(onePad.substr(0, onePad.size() - 1)),
              SuperpositionResult::readRecord(onePad));
}
