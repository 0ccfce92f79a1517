/*
 * Pins down the JSON layer from text to typed records: the writer's exact output, the reader's
 * agreement with nlohmann's parser, one nesting limit for all directions, and the rules by which
 * records are decoded. Most reader tests feed texts to expectSameAsReference, which runs each
 * through parseJSON, a JSONDocument, and a JSONDocument parsed in place, and compares all three
 * with the reference. Deep values are built and walked with loops, because recursion would exhaust
 * the stack before the code under test had its say. The last tests cover enum tables, identifiers,
 * dates, file URLs and path clean-up, which the records build on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Library/GameLibrary.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "Support/NumberedID.h"

using namespace nuvik;

TEST(JSONWriter, PrettyFormIsSortedIndentedAndEscapesSlashes) {
    // The keys are given out of order at both levels, so the expected text shows sorting by key
    // (alpha, mid, zeta, and inside mid: empty, k, list). Empty containers stay on one line even
    // in the pretty form.
    Json doc = {{"zeta", 1},
                {"alpha", Json::array({"a/b", true, nullptr})},
                {"mid", {{"k", 2.5}, {"empty", Json::object()}, {"list", Json::array()}}}};
    const std::string expected = "{\n"
                                 "  \"alpha\" : [\n"
                                 "    \"a\\/b\",\n"
                                 "    true,\n"
                                 "    null\n"
                                 "  ],\n"
                                 "  \"mid\" : {\n"
                                 "    \"empty\" : {},\n"
                                 "    \"k\" : 2.5,\n"
                                 "    \"list\" : []\n"
                                 "  },\n"
                                 "  \"zeta\" : 1\n"
                                 "}";
    EXPECT_EQ(writeJSON(doc), expected);
    EXPECT_EQ(writeJSON(doc, JSONStyle::compact),
              "{\"alpha\":[\"a\\/b\",true,null],\"mid\":{\"empty\":{},\"k\":2.5,\"list\":[]},\"zeta\":1}");
}

TEST(JSONWriter, StringsAreEscapedAndInvalidUTF8Replaced) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"quote\" back\\ slash/", "\"quote\\\" back\\\\ slash\\/\""},
        {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
        {std::string("nul\x01", 4), "\"nul\\u0001\""},
        {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xAE", "\"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xAE\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
        {"cut\xE2\x86", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeJSON(Json(c.in)), c.out) << c.in;
        // What we write is valid JSON that reads back (invalid bytes aside).
        EXPECT_NO_THROW(parseJSON(c.out));
    }
}

TEST(JSONWriter, NumbersRoundTripAndNonFiniteFails) {
    // Whole doubles are written without a fraction, so 60.0 becomes "60" and is parsed as an
    // integer. Asking for a double converts it back, which is why the comparison goes through
    // get<double> and not through the kind of number.
    for (double d : {0.0, 60.0, -3.0, 0.1, 1.0 / 3.0, 7.5e-9, 123456789.123456, 1e300}) {
        const std::string text = writeJSON(Json(d));
        EXPECT_EQ(parseJSON(text).get<double>(), d) << text;
    }
    EXPECT_EQ(writeJSON(Json(60.0)), "60");
    EXPECT_THROW(writeJSON(Json(std::numeric_limits<double>::infinity())), EncodingError);
    // The bad number sits inside an object here, so the check has to reach nested values and not
    // just the root.
    EXPECT_THROW(writeJSON(Json({{"a", std::nan("")}})), EncodingError);
}

TEST(JSONWriter, NumberFormatIgnoresProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the string that setlocale returns may be overwritten by the next
    // call.
    std::string saved = old ? old : "C";
    // A failed setlocale returns null and changes nothing, so skipping here leaves no locale to
    // restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    }
    // An EXPECT and not an ASSERT: the test must go on to the line that restores the locale, which
    // is shared by the whole process.
    EXPECT_EQ(writeJSON(Json(2.5)), "2.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

namespace {

// Same kinds of value all the way down, the same keys, and scalars with the same text. Walked
// without recursion: the deep texts would overflow a sanitizer build's stack.
bool identical(const Json& a, const Json& b) {
    // A stack of pairs still to be compared stands in for recursion; its size is bounded by the
    // heap and not by the call stack.
    std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        // The type tells signed, unsigned and floating numbers apart, so "-0" read as unsigned 0
        // is caught here. Equal sizes also make it enough for the loop below to test the end of
        // one side.
        if (x->type() != y->type() || x->size() != y->size())
            return false;
        if (!x->is_structured()) {
            // Comparing the dumped text also separates -0.0 from 0.0, which compare equal as
            // numbers.
            if (x->dump() != y->dump())
                return false;
            continue;
        }
        for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
            if (x->is_object() && i.key() != j.key())
                return false;
            pending.emplace_back(&*i, &*j);
        }
    }
    return true;
}

// Whether the records' in-place reading of a document sees the value parseJSON builds: the same
// keys in the same order, the same scalars, and an integer of either integer kind. Walked without
// recursion, as above.
bool documentReadsAs(const JSONValue& root, const Json& expected) {
    // Holds the in-place values by value and the expected ones by pointer into `expected`, which
    // outlives the walk.
    std::vector<std::pair<JSONValue, const Json*>> pending{{root, &expected}};
    while (!pending.empty()) {
        const auto [value, json] = pending.back();
        pending.pop_back();
        switch (value.kind()) {
        case JSONValue::Kind::null:
            if (!json->is_null())
                return false;
            break;
        case JSONValue::Kind::boolean:
            if (!json->is_boolean() || json->get<bool>() != value.boolean())
                return false;
            break;
        case JSONValue::Kind::integer:
            if (!json->is_number_integer())
                return false;
            // A non-negative integer such as 5 is unsigned in the Json but may be a plain integer
            // in the document, so the kinds are allowed to differ. The sign is tested before the
            // cast: otherwise -1 would turn into 18446744073709551615 and match that number.
            if (json->is_number_unsigned()
                    ? value.integer() < 0 || json->get<std::uint64_t>() != std::uint64_t(value.integer())
                    : json->get<std::int64_t>() != value.integer())
                return false;
            break;
        case JSONValue::Kind::unsignedInteger:
            if (!json->is_number_unsigned() || json->get<std::uint64_t>() != value.unsignedInteger())
                return false;
            break;
        case JSONValue::Kind::floating:
            // -0.0 == 0.0 is true, so the sign bit is compared as well.
            if (!json->is_number_float() || json->get<double>() != value.number() ||
                std::signbit(json->get<double>()) != std::signbit(value.number()))
                return false;
            break;
        case JSONValue::Kind::string:
            if (!json->is_string() || json->get_ref<const std::string&>() != value.string())
                return false;
            break;
        case JSONValue::Kind::array: {
            const std::vector<JSONValue> elements = value.elements();
            // The size is checked before the loop indexes the Json with the same positions.
            if (!json->is_array() || elements.size() != json->size())
                return false;
            for (std::size_t i = 0; i < elements.size(); ++i)
                pending.emplace_back(elements[i], &(*json)[i]);
            break;
        }
        case JSONValue::Kind::object: {
            const std::vector<JSONMember> members = value.members();
            if (!json->is_object() || members.size() != json->size())
                return false;
            // Json objects iterate in key order, so stepping both sides together demands that
            // members() be sorted too. With equal sizes it also demands that a repeated key be
            // given once.
            auto at = json->begin();
            for (const auto& member : members) {
                if (member.key != at.key())
                    return false;
                pending.emplace_back(member.value, &*at);
                ++at;
            }
            break;
        }
        }
    }
    return true;
}

// parseJSON against nlohmann's own parser on one text: both refuse it or both give the same value.
// The in-place document refuses and reads the text as parseJSON does.
void expectSameAsReference(const std::string& text) {
    // With the last argument false, nlohmann returns a discarded value for invalid text and does
    // not throw.
    const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
    std::optional<Json> ours;
    try {
        ours = parseJSON(text);
    } catch (const DecodingError& error) {
        // Every text given to this helper stays within the nesting limit and is small, so a
        // refusal must have the plain syntax message and not the one for depth or size.
        EXPECT_EQ(error.description(), "the data is not valid JSON");
    }
    // An ASSERT here leaves only this helper; a caller that loops over texts goes on to the next
    // one.
    ASSERT_EQ(ours.has_value(), !reference.is_discarded()) << "text: " << text;
    if (ours) {
        ASSERT_TRUE(identical(*ours, reference)) << "text: " << text << "\nours: " << ours->dump();
    }
    // Optional because the constructor throws on a refused text; an empty one then stands for
    // "refused" in the comparison below.
    std::optional<JSONDocument> document;
    try {
        document.emplace(text);
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "the data is not valid JSON");
    }
    ASSERT_EQ(document.has_value(), ours.has_value()) << "text: " << text;
    if (document) {
        ASSERT_TRUE(documentReadsAs(document->root(), *ours)) << "text: " << text;
    }
    // Parsed where it lies, as a file read with room past its end is.
    std::string roomy = text;
    // After this reserve the spare capacity is at least readAheadRoom. The second constructor
    // argument passes on the real amount, which may be larger.
    roomy.reserve(text.size() + readAheadRoom);
    std::optional<JSONDocument> inPlace;
    try {
        inPlace.emplace(roomy, roomy.capacity() - roomy.size());
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "the data is not valid JSON");
    }
    ASSERT_EQ(inPlace.has_value(), ours.has_value()) << "text: " << text;
    if (inPlace) {
        ASSERT_TRUE(documentReadsAs(inPlace->root(), *ours)) << "text: " << text;
    }
}

} // namespace

TEST(JSONReader, AgreesWithTheReferenceParserOnEdgeCases) {
    // Grouped by what can go wrong: byte order marks, whole or cut or doubled; number syntax and
    // the edges of 64-bit and double range; surrogate pairs, whole and broken; malformed UTF-8;
    // cut-off words and misplaced punctuation. No expected result is listed, since the reference
    // parser supplies it. Texts with a NUL byte come separately below with explicit lengths,
    // because a plain C string would end at the NUL.
    const char* const cases[] = {
        "",
        " \n\t\r ",
        "{}",
        "[]",
        " [1, 2] ",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\":1,\"a\":[2]}",
        "{\"b\":1,\"a\":2}",
        "\xEF\xBB\xBF{}",
        "\xEF\xBB{}",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF\xEF\xBB\xBF{}",
        "-0",
        "0",
        "01",
        "-",
        "1.",
        ".5",
        "+1",
        "1e5",
        "1E+5",
        "1e-5",
        "1e",
        "1e400",
        "-1e400",
        "1e-400",
        "4.9e-324",
        "1.7976931348623157e308",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "\"\\u0000\"",
        "\"\\ud83d\\ude00\"",
        "\"\\uD83D\\uDE00\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83dx\"",
        "\"\\ud83d\\u0041\"",
        "\"\\u00e9\\u00E9\"",
        "\"\\u12\"",
        "\"a\\/b\"",
        "\"\\x\"",
        "\"\t\"",
        "\"\x7f\"",
        "\"\xc3\xa9\"",
        "\"\xc0\x80\"",
        "\"\xe0\x80\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf0\x9f\x98\x80\"",
        "\"\xf0\x9f\x98\"",
        "\"\xff\"",
        "\"abc",
        "tru",
        "true",
        "truex",
        "nul",
        " null ",
        "[true,false,null]",
        "[[[[]]]]",
        "{\"a\":{\"b\":[1,{\"c\":null}]}}",
        "1 2",
        "[1 2]",
        "{\"a\" 1}",
        "{1:2}",
        "[",
        "{",
        "]",
        "\"\\b\\f\\n\\r\\t\\\"\\\\\"",
        "{\"k\" : -0.5e-3 , \"l\" : [ \"\" ] }",
    };
    for (const char* text : cases)
        expectSameAsReference(text);
    // A NUL byte ends the input outside a string and is refused inside one.
    for (const std::string& text :
         {std::string("{}\0garbage", 10), std::string("8\0", 2), std::string("\"a\0\"", 4), std::string("[\0]", 3)})
        expectSameAsReference(text);
}

TEST(JSONReader, AgreesWithTheReferenceParserOnRandomDocumentsAndDamage) {
    // The seed is fixed, so a failing text turns up again when the test is rerun.
    std::mt19937 random(20);
    // Works on arrays of strings and on the alphabet string alike; from the latter it takes single
    // bytes.
    const auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
    const char* const spaces[] = {"", " ", "\n  ", "\t", "\r\n"};
    const char* const stringParts[] = {"a",   "\\n",  "\\u00e9", "\\uD83D\\uDE00", "\xc3\xa9", "\xf0\x9f\x98\x80",
                                       "\\/", "\\\"", "key",     "\\u0000",        " ",        "\\\\"};
    const char* const numbers[] = {"0",
                                   "-0",
                                   "12",
                                   "-7",
                                   "3.25",
                                   "-0.5e-3",
                                   "1E10",
                                   "6.02e23",
                                   "18446744073709551615",
                                   "18446744073709551616",
                                   "-9223372036854775809",
                                   "1e-320",
                                   "123.456e-7"};
    // Zero to five parts. Empty and short strings are frequent, and since keys are made the same
    // way, objects with repeated keys occur by themselves.
    const auto string = [&] {
        std::string text = "\"";
        for (int i = int(random() % 6); i > 0; --i)
            text += pick(stringParts);
        return text + "\"";
    };
    // A std::function and not auto, because the lambda has to call itself by name.
    std::function<std::string(int)> document = [&](int depth) -> std::string {
        // Beyond depth 3 only cases 0 to 3 can come up, which are scalars, so the recursion ends
        // with at most four containers inside one another.
        switch (random() % (depth > 3 ? 4 : 6)) {
        case 0:
            return pick(numbers);
        case 1:
            return string();
        case 2:
            return pick(std::array{"true", "false", "null"});
        case 3:
            return string();
        case 4: {
            std::string text = "[" + std::string(pick(spaces));
            // Counts down so that i == 1 is the last element and gets no comma; zero elements
            // leave an empty array with perhaps some space in it.
            for (int i = int(random() % 4); i > 0; --i)
                text += document(depth + 1) + pick(spaces) + (i > 1 ? "," : "");
            return text + "]";
        }
        default: {
            std::string text = "{" + std::string(pick(spaces));
            for (int i = int(random() % 4); i > 0; --i)
                text += string() + pick(spaces) + ":" + document(depth + 1) + (i > 1 ? "," : "");
            return text + "}";
        }
        }
    };
    // Mostly characters that have a meaning in JSON, so that damage tends to hit the grammar. The
    // high bytes are pieces of multi-byte characters and produce broken UTF-8 when inserted alone.
    const std::string alphabet = "{}[]\",:0123456789-+.eEtrufalsn \\u/\xc3\xa9\xed\xa0\x80\xf0\x9f\x98";
    for (int round = 0; round < 4000; ++round) {
        std::string text = document(0);
        expectSameAsReference(text);
        // The same document damaged: a byte changed, added or dropped, or the end cut off.
        for (int edit = int(random() % 3); edit >= 0; --edit) {
            // The position may equal the size, that is, point just past the end. Inserting there
            // appends and resizing there changes nothing, but changing or erasing a byte needs the
            // size checks below.
            const std::size_t at = random() % (text.size() + 1);
            switch (random() % 4) {
            case 0:
                if (at < text.size())
                    text[at] = pick(alphabet);
                break;
            case 1:
                text.insert(at, 1, pick(alphabet));
                break;
            case 2:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            default:
                text.resize(at);
            }
        }
        expectSameAsReference(text);
    }
}

// Number kinds the reader has to recover from the text itself: "-0" is a signed integer wherever it
// stands, integers beyond 64 bits are doubles, and look-alikes inside strings change nothing.
TEST(JSONReader, AgreesWithTheReferenceParserOnNumberKindsInPlace) {
    // 18446744073709551615 is the largest unsigned 64-bit integer and keeps its kind; one more
    // becomes a double, as does -9223372036854775809, one below the signed minimum. Such numbers
    // are mixed with "-0" and with strings holding the same characters, so that a scan that loses
    // its place at a quote or a backslash gives a wrong kind.
    const char* const cases[] = {
        "[0,-0,1,-0]",
        "{\"a\":-0,\"b\":0,\"c\":-0.0,\"d\":-0e0}",
        "[\"x -0, y\", -0, \"[-0]\", 0]",
        "[\"\\\"\", -0, \"\\\\\", 0]",
        "{\"id\":\"6F1C2A9E-3B7D-4C1E-9A2B-0C4D5E6F7A8B\",\"n\":0,\"m\":-0}",
        "[18446744073709551616, -0, 1, 0, -9223372036854775809, 18446744073709551615]",
        "{\"big\":123456789012345678901234567890,\"zero\":-0,\"s\":\"123456789012345678901234567890\"}",
        "\xEF\xBB\xBF[-0,99999999999999999999]",
        "[-0\n,\t-0\r]",
        "[-01]",
        "[-0-]",
        "[1,-0,]",
        "[12345678901234567890123 1]",
        "[01234567890123456789012]",
        "[1.12345678901234567890123, 1e12345678901234567890123]",
        "{\"a\":-0,\"a\":18446744073709551616}",
        "\"unterminated 12345678901234567890123",
    };
    for (const char* text : cases)
        expectSameAsReference(text);
    // Nesting as deep as is read, on the same road.
    expectSameAsReference(std::string(maximumJSONDepth, '[') + "-0,18446744073709551616" +
                          std::string(maximumJSONDepth, ']'));
}

// Each thread reuses its parser: texts of very different sizes in turn, on several threads at once,
// each read as if alone.
TEST(JSONReader, ParsesTextsOfAnySizeInTurnAndOnSeveralThreads) {
    // Element i is {"n":i,"s":"-i"}, so the last one, 19999, can be checked on its own to show
    // that the far end of the text was read correctly.
    std::string big = "[";
    for (int i = 0; i < 20'000; ++i)
        big += (i ? "," : "") + std::string("{\"n\":") + std::to_string(i) + ",\"s\":\"" + std::to_string(-i) + "\"}";
    big += "]";
    const std::string small = R"({"k":[1,-2,3.5,"v"]})";
    const auto readAll = [&] {
        for (int round = 0; round < 3; ++round) {
            const Json large = parseJSON(big);
            ASSERT_EQ(large.size(), 20'000u);
            EXPECT_EQ(large[19'999]["n"].get<std::uint64_t>(), 19'999u);
            EXPECT_EQ(large[19'999]["s"], "-19999");
            // The small text straight after the big one would show anything left over from it in a
            // reused parser.
            EXPECT_EQ(writeJSON(parseJSON(small), JSONStyle::compact), small);
            // Without its last byte the array is never closed. The failure falls in the middle of
            // a thread's work, so the following round also shows that a refusal does not spoil the
            // next reading.
            EXPECT_THROW(parseJSON(big.substr(0, big.size() - 1)), DecodingError);
        }
    };
    std::vector<std::thread> threads;
    // The threads use `big` and `small` by reference; both live until after the joins below.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(readAll);
    for (auto& thread : threads)
        thread.join();
    // Once more on the main thread, after the others have ended.
    readAll();
}

namespace {

// `levels` containers holding something, one inside the other, around a 1 or an empty container;
// arrays, or objects whose one key is "a". The value is built in place: nesting by copies would take
// quadratic time.
struct Nested {
    Json value;
    std::string text;
};

Nested nested(int levels, bool objects, bool emptyInside) {
    Nested out;
    Json* at = &out.value;
    for (int i = 0; i < levels; ++i) {
        // Indexing a null Json turns it into an object or an array with one null child, and `at`
        // moves on to that child. Two levels of arrays around 1 give "[[1]]"; around an empty one,
        // "[[[]]]".
        at = objects ? &(*at)["a"] : &(*at)[0];
        out.text += objects ? "{\"a\":" : "[";
    }
    *at = emptyInside ? (objects ? Json::object() : Json::array()) : Json(1);
    out.text += emptyInside ? (objects ? "{}" : "[]") : "1";
    out.text.append(static_cast<std::size_t>(levels), objects ? '}' : ']');
    return out;
}

// The innermost value, reached through the in-place reading; nothing when a level is missing.
std::optional<JSONValue> innermost(JSONValue at, int levels) {
    for (int i = 0; i < levels; ++i) {
        std::optional<JSONValue> inner;
        if (at.isObject())
            inner = at.find("a");
        else if (at.elementCount() == 1)
            inner = at.elements().front();
        if (!inner)
            return std::nullopt;
        at = *inner;
    }
    return at;
}

} // namespace

// One limit for reading, writing and converting a value: at the limit each gives the value, one level
// more is refused by each, and 100,000 levels crash none of them. The empty container inside adds no
// level, to the reader as to the writer.
TEST(JSONReader, NestingIsReadWrittenAndConvertedToOneLimit) {
    // The wording differs by direction: reading speaks of the data, writing and converting of a
    // value. The tests compare the full text, so the limit in the message has to be the real one.
    const std::string tooDeep = "the data is nested more than " + std::to_string(maximumJSONDepth) + " levels deep";
    const std::string tooDeepValue = "a value nested more than " + std::to_string(maximumJSONDepth) + " levels deep";
    for (const bool objects : {false, true}) {
        for (const bool emptyInside : {false, true}) {
            SCOPED_TRACE(std::string(objects ? "objects" : "arrays") + (emptyInside ? " around an empty one" : ""));
            // Exactly at the limit, where each road still has to succeed.
            const Nested deepest = nested(maximumJSONDepth, objects, emptyInside);
            EXPECT_EQ(writeJSON(deepest.value, JSONStyle::compact), deepest.text);
            EXPECT_NO_THROW(writeJSON(deepest.value));
            EXPECT_EQ(writeJSON(parseJSON(deepest.text), JSONStyle::compact), deepest.text);
            // The same content by two roads, parsed from text and converted from a built value;
            // both are then walked down to the innermost value.
            const JSONDocument document(deepest.text);
            const JSONValue converted(deepest.value);
            for (const JSONValue& root : {document.root(), converted}) {
                const std::optional<JSONValue> inside = innermost(root, maximumJSONDepth);
                ASSERT_TRUE(inside);
                EXPECT_EQ(inside->kind(), emptyInside ? (objects ? JSONValue::Kind::object : JSONValue::Kind::array)
                                                      : JSONValue::Kind::integer);
            }
            // A value written inside a document counts the levels around it.
            const Nested inGame = nested(maximumJSONDepth - 2, objects, emptyInside);
            EXPECT_NO_THROW(writeJSON(inGame.value, 2));
            EXPECT_THROW(writeJSON(inGame.value, 3), EncodingError);

            // The first refused depth shows that the limit is exact; 100,000 shows that the
            // refusal comes before the stack runs out.
            for (const int levels : {maximumJSONDepth + 1, 100'000}) {
                SCOPED_TRACE(levels);
                const Nested deeper = nested(levels, objects, emptyInside);
                // Kept as a list of callables so that each road is tried even after another has
                // failed. The typed decode is included because it must report the depth and not
                // the mismatch with a list of integers.
                for (const auto& read : std::vector<std::function<void()>>{
                         [&] { parseJSON(deeper.text); }, [&] { JSONDocument{deeper.text}; },
                         [&] { decodeJSONText<std::vector<int>>(deeper.text); }}) {
                    try {
                        read();
                        ADD_FAILURE() << "a text " << levels << " levels deep was read";
                    } catch (const DecodingError& error) {
                        // Only DecodingError is caught; any other exception fails the test.
                        EXPECT_EQ(error.description(), tooDeep);
                    }
                }
                for (const auto& write : std::vector<std::function<void()>>{
                         [&] { writeJSON(deeper.value); }, [&] { writeJSON(deeper.value, JSONStyle::compact); },
                         [&] { JSONValue{deeper.value}; }}) {
                    try {
                        write();
                        ADD_FAILURE() << "a value " << levels << " levels deep was written";
                    } catch (const EncodingError& error) {
                        EXPECT_EQ(std::string(error.what()), tooDeepValue);
                    }
                }
            }
        }
    }
    // Unclosed, and closed at the end only, as a damaged file may be.
    EXPECT_THROW(parseJSON(std::string(200'000, '[')), DecodingError);
    EXPECT_THROW(JSONDocument(std::string(200'000, '[') + "]"), DecodingError);
    // The parser that refused is the one the next document gets.
    EXPECT_EQ(decodeJSONText<std::vector<int>>("[1,2]"), (std::vector<int>{1, 2}));
}

namespace {

// In a child process: each reading of `text`, with the address space capped at 256 MB more than
// this process holds. Exits 0 when each refused it as too large; prints what each said.
[[noreturn]] void readWithLittleMemory(const std::string& text) {
    std::size_t pages = 0;
    // The first number in statm is the process's whole virtual size in pages, which is the
    // quantity RLIMIT_AS limits.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%zu", &pages) != 1)
        std::_Exit(2);
    const rlimit cap{pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (256 << 20), RLIM_INFINITY};
    // Exit codes 2 and 3 mean that the set-up failed, and 1 that a reading went wrong, so the
    // death test's message tells these apart.
    if (::setrlimit(RLIMIT_AS, &cap) != 0)
        std::_Exit(3);
    int status = 0;
    // JSONDocument takes braces here: with parentheses the statement would declare a variable
    // called `text` and parse nothing.
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { JSONDocument{text}; }, [&] { decodeJSONText<std::vector<int>>(text); }, [&] { parseJSON(text); }}) {
        try {
            read();
            std::fputs("the text was read\n", stderr);
            // Success counts as failure: the cap is meant to be too small for each of the
            // readings. The loop still goes on, so the output shows all three.
            status = 1;
        } catch (const DecodingError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            if (error.description() != "the data is too large to be held in memory")
                status = 1;
        }
    }
    // Leaves without running destructors or exit handlers in the child. Nothing printed is lost,
    // as stderr is not buffered.
    std::_Exit(status);
}

} // namespace

// A valid text that the memory cannot hold is refused as too large, not as invalid: 64 MB of numbers
// read with too little address space.
TEST(JSONReaderDeathTest, ValidTextBeyondTheMemoryIsTooLarge) {
#if defined(NUVIK_SANITIZED_BUILD) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space beyond any cap";
#endif
    // About 7.5 million numbers of nine bytes each with the comma. All of them fit an int, so the
    // typed decode has no reason but memory to refuse the text.
    std::string text = "[";
    text.reserve(64 << 20);
    while (text.size() < (64 << 20))
        text += "12345678,";
    text += "0]";
    // Both the exit code and the printed message are checked. The text already exists when the
    // child measures itself, so the cap leaves the 256 MB to the reading alone.
    EXPECT_EXIT(readWithLittleMemory(text), ::testing::ExitedWithCode(0), "too large");
}

// Hand-edited files: a repeated key reads as its last value, whichever way the keys are ordered,
// and a value built in memory is read the same way as its text.
TEST(JSONReader, RepeatedKeysReadAsTheirLastValue) {
    // "b" is repeated on either side of a smaller key, and "c" changes from null to an array, so
    // neither the first value nor the first usable one may win by accident.
    const JSONDocument document(R"({"b":1,"a":2,"b":3,"c":null,"c":[4]})");
    const JSONObjectReader reader(document.root());
    EXPECT_EQ(reader.required<int>("b"), 3);
    EXPECT_EQ(reader.required<std::vector<int>>("c"), std::vector<int>{4});
    EXPECT_EQ((decodeJSON<std::map<std::string, int>>(JSONDocument(R"({"b":1,"a":2,"b":3})").root())),
              (std::map<std::string, int>{{"a", 2}, {"b", 3}}));
    // The reverse case: a null in last place hides the earlier 1. optional() treats that as
    // absent, while find() still returns the member, so the two must not be confused.
    const JSONDocument nullLast(R"({"a":1,"a":null})");
    EXPECT_EQ(JSONObjectReader(nullLast.root()).optional<int>("a"), std::nullopt);
    ASSERT_TRUE(JSONObjectReader(nullLast.root()).find("a"));
    EXPECT_TRUE(JSONObjectReader(nullLast.root()).find("a")->isNull());

    const Json built = {{"b", 1}, {"a", Json::array({"x", "y"})}};
    EXPECT_EQ(JSONObjectReader(built).required<std::vector<std::string>>("a"), (std::vector<std::string>{"x", "y"}));
}

TEST(JSONCodecs, ReaderAppliesRequiredOptionalAndLenientRules) {
    // "f" is a float with a whole value and reads as the integer 5; "frac" is 5.5 and is refused,
    // not truncated.
    const Json obj = parseJSON(R"({"s":"x","n":null,"i":5,"f":5.0,"b":"yes","frac":5.5})");
    JSONObjectReader r(obj);
    EXPECT_EQ(r.required<std::string>("s"), "x");
    EXPECT_THROW(r.required<std::string>("n"), DecodingError);
    EXPECT_THROW(r.required<std::string>("missing"), DecodingError);
    EXPECT_EQ(r.optional<int>("n"), std::nullopt);
    EXPECT_EQ(r.lenient<int>("n", 9), 9);
    EXPECT_EQ(r.lenient<int>("missing", 9), 9);
    EXPECT_EQ(r.required<int>("f"), 5);
    EXPECT_THROW(r.required<int>("frac"), DecodingError);
    // Lenient forgives a missing key or a null, and nothing else: a value of the wrong type throws
    // even though a default was given.
    EXPECT_THROW(r.lenient<bool>("b", false), DecodingError);
    EXPECT_THROW(r.optional<std::string>("i"), DecodingError);
    const Json notAnObject = Json::array();
    EXPECT_THROW(JSONObjectReader{notAnObject}, DecodingError);
}

// The records' own descriptions reach the caller unchanged; where in the document the failure
// sits is told apart, never glued in front of them.
TEST(JSONCodecs, DecodingErrorsKeepTheKeyPathApartFromTheDescription) {
    const std::string gameID = "6F1C2A9E-3B7D-4C1E-9A2B-0C4D5E6F7A8B";
    struct Case {
        const char* name;
        std::function<void()> decode;
        std::string description;
        std::vector<std::string> codingPath;
    };
    // The path holds keys only: the third case fails inside the first game, yet reads games, id
    // with no index. That game also has a number for its name, but the missing id is what gets
    // reported.
    const Case cases[] = {
        {"frame-rate cap inside a game record",
         [&] {
             decodeJSON<Game>(parseJSON(R"({"id": ")" + gameID + R"(", "name": "x", "folder": "file:///G/",
                 "executableRelativePath": "a.exe", "graphics": {"frameRateCap": {}}})"));
         },
         "Invalid number of keys found, expected one.",
         {"graphics", "frameRateCap"}},
        {"environment origin",
         [&] {
             decodeJSON<WinePrefix>(parseJSON(R"({"id": ")" + gameID + R"(", "name": "x", "path": "file:///P/",
                 "architecture": "win64", "createdAt": 0, "origin": "Nuvik"})"));
         },
         "Unknown origin Nuvik",
         {"origin"}},
        {"game list of a library document",
         [&] { GameLibrary::Document::decode(parseJSON(R"({"version": 1, "games": [{"name": 3}]})")); },
         "missing key",
         {"games", "id"}},
    };
    for (const auto& c : cases) {
        try {
            c.decode();
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodingError& e) {
            // what() and description() have to be the bare text; only debugDescription may add to
            // it.
            EXPECT_EQ(std::string(e.what()), c.description) << c.name;
            EXPECT_EQ(e.description(), c.description) << c.name;
            EXPECT_EQ(e.codingPath(), c.codingPath) << c.name;
            EXPECT_NE(e.debugDescription().find(c.description), std::string::npos) << c.name;
        }
    }
}

// A long game list is decoded on several threads: the values, and the first failure with its
// key path, must be what decoding the games in turn gives.
TEST(JSONCodecs, LongListsDecodedOnSeveralThreadsMatchDecodingInTurn) {
    std::vector<Game> games;
    // Each game differs in id, name, folder and arguments, so results put back in the wrong order
    // would fail the comparison.
    for (unsigned i = 0; i < 2000; ++i) {
        Game game(test::numberedID(i), "Game " + std::to_string(i), "/Games/" + std::to_string(i), "game.exe");
        game.arguments = {"-n", std::to_string(i)};
        games.push_back(std::move(game));
    }
    // The undamaged form is the base from which each case below is copied.
    const Json stored = GameLibrary::Document{1, games}.encode();
    EXPECT_EQ(GameLibrary::Document::decode(JSONDocument(writeJSON(stored)).root()).games, games);

    struct Damage {
        std::size_t at;
        const char* key;
        Json value; // null removes the key
    };
    // The third case lists game 1500 before game 700, and the fourth damages the neighbours 255
    // and 256 as well as the last game. The earliest game in the list must be the one reported.
    // Since the path has no index, the damages use different keys: a path ending in folder means
    // 700, one ending in name means 1500.
    const std::vector<std::vector<Damage>> cases = {
        {{0, "name", 3}},
        {{1999, "id", nullptr}},
        {{1500, "name", 3}, {700, "folder", "not a URL"}},
        {{255, "executableRelativePath", nullptr}, {256, "id", "x"}, {1999, "name", false}},
    };
    for (const auto& damages : cases) {
        Json damaged = stored;
        for (const auto& d : damages) {
            // Null is the mark for removal, so a missing key and a wrong value go through
            // different branches.
            if (d.value.is_null())
                damaged["games"][d.at].erase(d.key);
            else
                damaged["games"][d.at][d.key] = d.value;
        }
        const JSONDocument document(writeJSON(damaged));
        // Turns a decode into a comparable pair of message and key path, with "decoded" standing
        // for no failure.
        auto failureOf = [](auto decode) -> std::pair<std::string, std::vector<std::string>> {
            try {
                decode();
            } catch (const DecodingError& e) {
                return {e.what(), e.codingPath()};
            }
            return {"decoded", {}};
        };
        // Decodes the same list as a plain vector, one game after another, which gives the
        // expected failure.
        const auto inTurn = failureOf([&] { JSONObjectReader(document.root()).required<std::vector<Game>>("games"); });
        const auto parallel = failureOf([&] { GameLibrary::Document::decode(document.root()); });
        // Without this, two successful decodes would compare equal and the case would pass without
        // testing anything.
        EXPECT_NE(inTurn.first, "decoded") << "damage at " << damages[0].at;
        EXPECT_EQ(parallel, inTurn) << "damage at " << damages[0].at;
    }
}

TEST(JSONCodecs, EnumTablesMapRawValuesExactly) {
    EXPECT_EQ(rawValue(LogLevel::verbose), "verbose");
    // Matching is by exact text: a capital letter or an empty string gives nothing, with no
    // fallback to a default level.
    EXPECT_EQ(fromRaw<LogLevel>("standard"), LogLevel::standard);
    EXPECT_EQ(fromRaw<LogLevel>("Standard"), std::nullopt);
    EXPECT_EQ(fromRaw<LogLevel>(""), std::nullopt);
    // The order is part of the expectation, not just the set of values.
    EXPECT_EQ(allCases<LogLevel>(), (std::vector<LogLevel>{LogLevel::errors, LogLevel::standard, LogLevel::verbose}));
    EXPECT_EQ(decodeJSON<LogLevel>(Json("errors")), LogLevel::errors);
    EXPECT_THROW(decodeJSON<LogLevel>(Json("loud")), DecodingError);
    EXPECT_THROW(decodeJSON<LogLevel>(Json(1)), DecodingError);
    EXPECT_EQ(wineDebug(LogLevel::verbose), "fixme-all,+loaddll,+seh");
    EXPECT_EQ(displayName(LogLevel::errors), "Errors only");
}

TEST(Foundation, UuidTextIsUpperCaseAndParsesEitherCase) {
    const Uuid u = Uuid::random();
    const std::string text = u.uuidString();
    // 32 hexadecimal digits and 4 hyphens.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(Uuid::fromString(text), u);
    auto lower = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Refused in turn for being empty, lacking hyphens, holding a letter that is not hexadecimal,
    // and being one character too long.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"}) {
        EXPECT_FALSE(Uuid::fromString(bad)) << bad;
    }
}

TEST(Foundation, DatesRoundTripExactlyThroughTheStoredNumber) {
    const Date d = Date::now();
    // Goes the whole way through text, so the written number must have enough digits to give back
    // the identical double, fraction included.
    const Date back = decodeJSON<Date>(parseJSON(writeJSON(encodeJSON(d))));
    EXPECT_EQ(back, d);
    // 978307200 is 2001-01-01T00:00:00Z in Unix seconds, the zero point of the reference-date
    // count.
    EXPECT_EQ(Date::fromUnixSeconds(978307200.0).timeIntervalSinceReferenceDate(), 0.0);
}

TEST(Foundation, FileURLsEncodeAndDecode) {
    struct Case {
        std::string path;
        bool dir;
        std::string url;
    };
    // The flag adds a closing slash for a folder, but the root does not get a second one. Escaping
    // works on bytes, so the accented letter becomes %C3%A9, and a literal percent sign becomes
    // %25 so that decoding gives it back.
    const Case cases[] = {
        {"/Games/Foo", true, "file:///Games/Foo/"},
        {"/Games/My Game/Bin/game.exe", false, "file:///Games/My%20Game/Bin/game.exe"},
        {"/home/u/caf\xC3\xA9/100%", false, "file:///home/u/caf%C3%A9/100%25"},
        {"/", true, "file:///"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileURL::encode(c.path, c.dir), c.url);
        // The expected path has no closing slash, so decoding has to drop the one that marks a
        // folder.
        EXPECT_EQ(FileURL::decode(c.url), std::filesystem::path(c.path));
    }
    // The host localhost is accepted and left out of the path; another scheme, an empty text or a
    // bare path gives nothing.
    EXPECT_EQ(FileURL::decode("file://localhost/a/b"), std::filesystem::path("/a/b"));
    EXPECT_FALSE(FileURL::decode("https://example.com/a"));
    EXPECT_FALSE(FileURL::decode(""));
    EXPECT_FALSE(FileURL::decode("relative/path"));
}

TEST(Foundation, StandardizedPathDropsDotSegmentsOnText) {
    struct Case {
        std::string in, out;
    };
    // A ".." removes the component before it: /Games/Foo/Bin/../Game.exe loses Bin. At the root
    // there is nothing to remove and it vanishes, while at the start of a relative path it has to
    // stay, as in "../a". An empty text becomes ".".
    const Case cases[] = {
        {"/Games/Foo/Bin/../Game.exe", "/Games/Foo/Game.exe"},
        {"/Games/Foo/../Other/Game.exe", "/Games/Other/Game.exe"},
        {"/Games/Foo/./a//b/", "/Games/Foo/a/b"},
        {"/..", "/"},
        {"/Games/Foo/", "/Games/Foo"},
        // Texts that are standard already come back unchanged; any dot, empty or last component is still seen.
        {"/Games/.hidden/a..b/Game.exe", "/Games/.hidden/a..b/Game.exe"},
        {"Games/Game.exe", "Games/Game.exe"},
        {"/", "/"},
        {"", "."},
        {"//", "/"},
        {"a/.", "a"},
        {"./a", "a"},
        {"../a", "../a"},
        {"/a/..", "/"},
    };
    // Compared as strings, because path equality works by component and would take "a//b" and
    // "a/b" for the same.
    for (const auto& c : cases)
        EXPECT_EQ(standardizedPath(c.in).string(), c.out) << c.in;
}
