#include <gtest/gtest.h>

#include <string>

#include "NuvikCore/UnicodeText.h"

namespace UnicodeText = nuvik::UnicodeText;

TEST(UnicodeText, TrimBlanksRemovesTabsAndSpaceSeparatorsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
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
    const Case cases[] = {
        {"\n", 1},      {"\r\n", 1},         {"\x0B", 1},     {"\x0C", 1},
        {"\u0085", 2},  {"\u2028", 3},       {"\u2029", 3},   {"a", 0},
        {"\u00A0", 0},  {"\u2027", 0},       {"\xC2", 0},     {"\xE2\x80", 0},
        {"", 0},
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
        EXPECT_EQ(UnicodeText::standsAlone(c.text, c.text.find(',')), c.alone);
    }
}
