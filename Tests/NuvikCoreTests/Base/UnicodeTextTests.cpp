#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "NuvikCore/Base/UnicodeText.h"

namespace UnicodeText = nuvik::UnicodeText;

TEST(UnicodeText, TrimBlanksRemovesTabsAndSpaceSeparatorsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // In the last row only the leading space goes. \xC2 is followed by a space instead of a
    // continuation byte, and the final \xA0 has no lead byte, so neither is read as part of U+00A0
    // and the spaces between them are out of reach.
    const Case cases[] = {
        {"", ""},
        {" \t ", ""},
        {"  a b\t", "a b"},
        {"\u00A0\u2003x\u3000\u202F", "x"},
        {"\u1680\u205Fy\u2000", "y"},
        // Line breaks, zero-width space and the byte-order mark are not blanks.
        {"\nx\r", "\nx\r"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},
        {"\uFEFFx", "\uFEFFx"},
        // Ill-formed bytes stop the trim instead of being skipped.
        {" \xC2 x \xA0", "\xC2 x \xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::trimBlanks(c.text), c.trimmed);
    }
}

TEST(UnicodeText, LineBreakLengthRecognisesEveryBreakWhole) {
    struct Case {
        std::string text;
        std::size_t length;
    };
    // CR LF counts as two breaks, so the length at offset 0 is 1, for the CR alone. \xC2 and
    // \xE2\x80 are the beginnings of U+0085 and U+2028 cut short and must give 0 without a read
    // past the end. U+2027 differs from U+2028 only in its last byte.
    const Case cases[] = {
        {"\n", 1}, {"\r\n", 1},   {"\x0B", 1},   {"\x0C", 1}, {"\u0085", 2},   {"\u2028", 3}, {"\u2029", 3},
        {"a", 0},  {"\u00A0", 0}, {"\u2027", 0}, {"\xC2", 0}, {"\xE2\x80", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::lineBreakLength(c.text, 0), c.length);
    }
    EXPECT_TRUE(UnicodeText::isLineBreak(U'\u2029'));
    EXPECT_FALSE(UnicodeText::isLineBreak(U'\t'));
}

TEST(UnicodeText, SeparatorInsideAClusterDoesNotStandAlone) {
    struct Case {
        std::string text;
        bool alone;
    };
    const Case cases[] = {
        {"a,b", true},
        {",", true},
        {",\u0301", false},       // combining acute accent
        {",\u200D", false},       // zero-width joiner
        {"\u0915,\u093E", false}, // a spacing mark follows
        {"\u0600,", false},       // a prepended character comes before
        {"\u00E9,\u00E9", true},  // precomposed letters are characters of their own
        {",\u2028", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // find gives a byte offset, not a character index: in the row starting with U+0915 the
        // comma is at byte 3.
        EXPECT_EQ(UnicodeText::standsAlone(c.text, c.text.find(',')), c.alone);
    }
}

// One-sided counterpart of standsAlone. A mark after the separator gives true here and false
// there, whereas U+0600 in front changes only the answer of standsAlone.
TEST(UnicodeText, OnlyAFollowingMarkExtendsASeparator) {
    struct Case {
        std::string text;
        bool extended;
    };
    const Case cases[] = {
        {"a=b", false},          {"=", false}, {"=\u0301", true}, // combining acute accent
        {"=\u200D", true},                                        // zero-width joiner
        {"\u0915=\u093E", true},                                  // a spacing mark follows
        {"\u0600=", false},                                       // a prepended character before does not count here
        {"=\u00E9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::isExtendedByNext(c.text, c.text.find('=')), c.extended);
    }
}

TEST(UnicodeText, TrimWhitespaceAndNewlinesRemovesEveryWhiteSpaceCharacter) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // Unlike trimBlanks this also removes line breaks. Ill-formed bytes still stop it: in the last
    // row both newlines go, but the spaces between \xC2 and \xA0 stay.
    const Case cases[] = {
        {"", ""},
        {" \t\n\r\x0B\x0C", ""},
        {"\u0085\u2028 name \u2029\u3000", "name"},
        {"\u00A0a b\u202F", "a b"},
        // Zero-width space and the byte-order mark are not white space.
        {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},
        {"\n\xC2 x \xA0\n", "\xC2 x \xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(c.text), c.trimmed);
    }
}

TEST(UnicodeText, LowercasedFoldsFullyInTheRootLocale) {
    struct Case {
        std::string text;
        std::string lower;
    };
    // The result can be longer than the input: U+0130 takes two bytes and becomes three, an i and
    // the two-byte U+0307. The last row shows an ill-formed byte replaced by U+FFFD, where the
    // trims would keep it.
    const Case cases[] = {
        {"", ""},
        {"EasyAntiCheat_EOS.EXE", "easyanticheat_eos.exe"},
        {"ÄÖÜ.DLL", "äöü.dll"},
        // Root locale: dotted capital I keeps its dot as a combining mark, plain I gives i.
        {"\u0130I", "i\u0307i"},
        // Full lower-casing sees context: a final capital sigma becomes the final form.
        {"ΟΔΟΣ", "οδος"},
        {"a\xFF", "a\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::lowercased(c.text), c.lower);
    }
}

TEST(UnicodeText, LowercasedTreatsASCIIAsICUDoes) {
    // The shortcut for ASCII text must agree with ICU's full mapping, character for character.
    std::string all;
    // The first character is NUL, so a shortcut that stopped at a terminator would return an empty
    // text and fail here.
    for (int c = 0; c < 0x80; ++c)
        all.push_back(static_cast<char>(c));
    std::string expected;
    for (int c = 0; c < 0x80; ++c)
        expected.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    EXPECT_EQ(UnicodeText::lowercased(all), expected);
    // With one non-ASCII character the whole text goes through ICU, and the ASCII part must not change.
    EXPECT_EQ(UnicodeText::lowercased(all + "\u00C9"), expected + "\u00E9");
}

TEST(UnicodeText, EscapingControlCharactersLeavesNoLineBreakAndKeepsOtherText) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"plain -arg \"C:\\Games\\x.exe\" é 😀", "plain -arg \"C:\\Games\\x.exe\" é 😀"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
        {"\x0B\x0C\x1F", "\\x0B\\x0C\\x1F"},
        {"nel\u0085c1\u0080\u009F", "nel\\u{85}c1\\u{80}\\u{9F}"},
        {"ls\u2028ps\u2029", "ls\\u{2028}ps\\u{2029}"},
        // Other characters that share a lead byte, and ill-formed bytes, stay as they are.
        {"\u00A0\u2027\u202A\xC2\xFF\xE2\x80", "\u00A0\u2027\u202A\xC2\xFF\xE2\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string escaped = UnicodeText::escapingControlCharacters(c.text);
        EXPECT_EQ(escaped, c.escaped);
        // At most one line rather than exactly one, because the empty text has no non-empty line.
        EXPECT_TRUE(UnicodeText::nonEmptyLines(escaped).size() <= 1);
    }
}

TEST(UnicodeText, LastCharactersCountsWholeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string last;
    };
    // A count above the number of characters gives the whole text. An ill-formed byte counts as
    // one character, so the last two of "ab\xFF" are b and U+FFFD.
    const Case cases[] = {
        {"abcdef", 3, "def"},
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        // e + combining acute is one character; so is a flag made of two regional indicators.
        {"xe\u0301", 1, "e\u0301"},
        {"a\U0001F1EC\U0001F1E7", 1, "\U0001F1EC\U0001F1E7"},
        {"ab\xFF", 2, "b\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::lastCharacters(c.text, c.count), c.last);
    }
}

TEST(UnicodeText, LinesKeepEmptyOnesAndTheTextAfterTheLastBreak) {
    struct Case {
        std::string text;
        // The expected views point into string literals, which live as long as the program, so the
        // table needs no owner for them.
        std::vector<std::string_view> lines;
        std::vector<std::string_view> nonEmpty;
    };
    // Every break ends a line, so lines returns one more entry than there are breaks: "a\r\nb\n"
    // has three breaks and four lines, and the empty text has one empty line. Literals are cut
    // after a hex escape where a hex digit follows, because the escape would otherwise take in
    // "0123" or "abcdef" as more of its digits.
    const Case cases[] = {
        {"", {""}, {}},
        {"a", {"a"}, {"a"}},
        {"a\r\nb\n", {"a", "", "b", ""}, {"a", "b"}},
        {"\u2028x\u0085\x0By\xE2\x80", {"", "x", "", "y\xE2\x80"}, {"x", "y\xE2\x80"}},
        // Breaks at every place in and after runs of eight plain bytes, which are passed over whole.
        {"0123456789abcdef\n0123456\r\n01234567\tabcdefgh\u2029\u00e9t\u00e9 0123456789\x0C"
         "0123456789abcdef",
         {"0123456789abcdef", "0123456", "", "01234567\tabcdefgh", "\u00e9t\u00e9 0123456789", "0123456789abcdef"},
         {"0123456789abcdef", "0123456", "01234567\tabcdefgh", "\u00e9t\u00e9 0123456789", "0123456789abcdef"}},
        {"0123456789\xC2\xA0"
         "abcdefgh\xE2\x80\xA7"
         "ijklmnop\u0085",
         {"0123456789\xC2\xA0"
          "abcdefgh\xE2\x80\xA7"
          "ijklmnop",
          ""},
         {"0123456789\xC2\xA0"
          "abcdefgh\xE2\x80\xA7"
          "ijklmnop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::lines(c.text), c.lines);
        EXPECT_EQ(UnicodeText::nonEmptyLines(c.text), c.nonEmpty);
    }
}

TEST(UnicodeText, ASCIIAndWellFormedUTF8) {
    struct Case {
        std::string text;
        bool ascii;
        bool valid;
    };
    // \xC0\xAF would decode to 0x2F, \xED\xA0\x80 to U+D800 and \xF4\x90\x80\x80 to U+110000. The
    // row ending in \xC3 puts the cut-off lead byte at offset 15, the last byte of the second
    // group of eight.
    const Case cases[] = {
        {"", true, true},
        {"plain text, 0123456789 and more than eight bytes", true, true},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", false, true},
        {"0123456789abcde\xC3", false, false},
        {"\xC0\xAF", false, false},         // overlong "/"
        {"\xED\xA0\x80", false, false},     // a surrogate
        {"\xF4\x90\x80\x80", false, false}, // past U+10FFFF
        {"\x80", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UnicodeText::isASCII(c.text), c.ascii);
        EXPECT_EQ(UnicodeText::isWellFormedUTF8(c.text), c.valid);
    }
}

TEST(UnicodeText, ASCIICaseFoldingTouchesOnlyASCIILetters) {
    EXPECT_EQ(UnicodeText::asciiLowercased("MiXeD-Case_09 \xC3\x89"), "mixed-case_09 \xC3\x89");
    EXPECT_TRUE(UnicodeText::equalsIgnoringASCIICase("Game.EXE", "game.exe"));
    EXPECT_FALSE(UnicodeText::equalsIgnoringASCIICase("game.ex", "game.exe"));
    EXPECT_FALSE(UnicodeText::equalsIgnoringASCIICase("[", "{")); // differ by the case bit, not letters
    // The second bytes, 0x89 and 0xA9, differ only in bit 0x20, so folding by that bit without
    // checking for a letter would call these equal.
    EXPECT_FALSE(UnicodeText::equalsIgnoringASCIICase("\xC3\x89", "\xC3\xA9"));
}

TEST(UnicodeText, ICUStringsAndCharactersRoundTrip) {
    const std::string text = "e\xCC\x81 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!";
    const icu::UnicodeString unicode = UnicodeText::icuString(text);
    EXPECT_EQ(UnicodeText::utf8(unicode), text);
    // e + combining acute, space, thumbs-up with skin tone, "!".
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{0, 2}, {2, 3}, {3, 7}, {7, 8}};
    EXPECT_EQ(UnicodeText::characterRanges(unicode), expected);
    EXPECT_TRUE(UnicodeText::isCharacterBoundary(unicode, 2));
    EXPECT_FALSE(UnicodeText::isCharacterBoundary(unicode, 1));
    EXPECT_TRUE(UnicodeText::characterRanges(icu::UnicodeString()).empty());
    // Only well-formed text survives the round trip unchanged.
    EXPECT_EQ(UnicodeText::utf8(UnicodeText::icuString("a\xFF")), "a\uFFFD");
}

TEST(UnicodeText, ConstantPatternThatDoesNotCompileIsADefect) {
    // A pattern that fails to compile throws instead of coming back as null, so callers with a
    // constant pattern need no null check.
    EXPECT_NE(UnicodeText::constantPattern("[a-z]+"), nullptr);
    EXPECT_THROW(UnicodeText::constantPattern("(unclosed"), std::logic_error);
}

TEST(UnicodeText, NumbersLettersCapitalsAndComposition) {
    // Fractions, Roman numerals and digits of other scripts count as numbers, so a true answer
    // does not mean that an ASCII integer parser can read the text. A combining mark passes after
    // a digit but not alone.
    const std::pair<std::string, bool> numbers[] = {
        {"620", true},  {"٦٢٠", true},  {"½Ⅻ", true},      {"1\u0301", true}, {"", false},
        {"62a", false}, {"6 2", false}, {"\u0301", false}, {"6\xff", false},
    };
    for (const auto& [text, expected] : numbers)
        EXPECT_EQ(UnicodeText::isNumberText(text), expected) << text;
    EXPECT_TRUE(UnicodeText::isAlphanumeric(U'é') && UnicodeText::isAlphanumeric(U'\u0301') &&
                UnicodeText::isAlphanumeric(U'٣') && UnicodeText::isAlphanumeric(U'Ж'));
    EXPECT_FALSE(UnicodeText::isAlphanumeric(U'_') || UnicodeText::isAlphanumeric(U' ') ||
                 UnicodeText::isAlphanumeric(U'€'));

    // The first character takes its full upper case, not title case: ß gives SS rather than Ss. It
    // can therefore become several letters.
    const std::pair<std::string, std::string> capitals[] = {
        {"quest", "Quest"}, {"Quest", "Quest"}, {"émile", "Émile"}, {"e\u0301mile", "E\u0301mile"},
        {"ﬀoo", "FFoo"},    {"ǆa", "Ǆa"},       {"ßa", "SSa"},      {"9lives", "9lives"},
        {"", ""},
    };
    for (const auto& [text, expected] : capitals)
        EXPECT_EQ(UnicodeText::capitalized(text), expected) << text;

    const std::pair<std::string, std::size_t> spaces[] = {
        {" ", 1},      {"\v", 1}, {"\r\n", 1},   {"\u0085", 2}, {"\u00a0", 2},   {"\u3000", 3},
        {"\u2029", 3}, {"a", 0},  {"\u200b", 0}, {"\ufeff", 0}, {"\xe3\x80", 0},
    };
    for (const auto& [text, length] : spaces)
        EXPECT_EQ(UnicodeText::whiteSpaceLength(text, 0), length) << text;

    EXPECT_EQ(UnicodeText::canonicallyComposed("e\u0301clair"), "\u00e9clair");
    EXPECT_EQ(UnicodeText::canonicallyComposed("plain"), "plain");
    // Z is 0x5A and a is 0x61, so results order by code value, not alphabetically as a locale
    // would.
    EXPECT_LT(UnicodeText::canonicallyComposed("Z"), UnicodeText::canonicallyComposed("a"));
}
