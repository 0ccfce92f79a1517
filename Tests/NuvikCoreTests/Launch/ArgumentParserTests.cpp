/*
 * Pins down how a command line is cut into arguments and how arguments are written back as one
 * line. Two tables check each direction alone against literal texts, a third test sends join's
 * result through split and expects the same list, and the last fixes the separator that makes this
 * work. Text is handled in whole user-perceived characters, so a space, quote or backslash that
 * carries a combining mark counts as ordinary text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NuvikCore/Launch/ArgumentParser.h"

using namespace nuvik;
using Args = std::vector<std::string>;

// Quotes switch a mode on and off and do not end an argument: in a"b c"d the space is kept and the
// pieces give ab cd. A quote or an escape already starts an argument, so "" and a lone backslash
// each give one empty argument, while whitespace alone gives none.
TEST(ArgumentParser, SplitFollowsTheQuotingRules) {
    struct Case {
        const char* label;
        std::string line;
        Args expected;
    };
    const Case cases[] = {
        {"empty line", "", {}},
        {"only whitespace of several kinds", " \t\n\u00a0\u2003\u3000", {}},
        {"runs of spaces and a quoted name", "one   two   \"Program Files\"", {"one", "two", "Program Files"}},
        {"Unicode spaces separate", "a\u2003b\u00a0c\u3000d", {"a", "b", "c", "d"}},
        {"line breaks separate", "a\r\nb\nc", {"a", "b", "c"}},
        {"escaped space", "a\\ b", {"a b"}},
        {"backslash kept inside single quotes", "'a\\b'", {"a\\b"}},
        {"escaped double quote inside double quotes", "\"a\\\"b\"", {"a\"b"}},
        {"escaped backslash inside double quotes", "\"a\\\\b\"", {"a\\b"}},
        {"unclosed double quote", "x \"rest of it", {"x", "rest of it"}},
        {"unclosed single quote keeps spaces", "'a  b", {"a  b"}},
        {"lone backslash", "\\", {""}},
        {"trailing escaping backslash", "abc\\", {"abc"}},
        {"empty double quotes", "\"\"", {""}},
        {"empty single quotes between words", "a '' b", {"a", "", "b"}},
        {"touching pieces form one argument", "a\"b c\"d", {"ab cd"}},
        {"double quote inside single quotes", "'say \"hi\"'", {"say \"hi\""}},
        {"single quote inside double quotes", "\"it's\"", {"it's"}},
        {"escape outside quotes takes a quote", "\\'x", {"'x"}},
        {"Windows path escaped", "C:\\\\Games\\\\x.exe -w", {"C:\\Games\\x.exe", "-w"}},
        {"flag with equals", "-screen-width=1920 +set fs_game mod", {"-screen-width=1920", "+set", "fs_game", "mod"}},
        // A backslash with a combining mark is one character and not an escape.
        {"backslash fused with a combining mark", "a\\\u0301b", {"a\\\u0301b"}},
        {"quote fused with a combining mark", "\"\u0301x", {"\"\u0301x"}},
        {"emoji sequences stay whole",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1EB\U0001F1F7",
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F1EB\U0001F1F7"}},
        {"escaped character is a whole cluster", "\\e\u0301x", {"e\u0301x"}},
        {"invalid UTF-8 reads as replacement", "a\xff b", {"a\uFFFD", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ArgumentParser::split(c.line), c.expected);
    }
}

TEST(ArgumentParser, JoinQuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* label;
        Args arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"empty list", {}, ""},
        {"one empty argument", {""}, "\"\""},
        {"Windows path and a plain word", {"C:\\Games\\x.exe", "-w"}, "\"C:\\\\Games\\\\x.exe\" -w"},
        {"space", {"Program Files"}, "\"Program Files\""},
        {"double quote escaped", {"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {"single quote kept inside", {"it's"}, "\"it's\""},
        {"tab and Unicode space", {"a\tb", "c\u2003d"}, "\"a\tb\" \"c\u2003d\""},
        {"plain arguments literal", {"-dx11", "+fps_max=144", "ünïcode"}, "-dx11 +fps_max=144 ünïcode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ArgumentParser::join(c.arguments), c.expected);
    }
}

// Only this direction can hold: split forgets spacing and the kind of quotes, so 'a'   b would
// come back from join as a b.
TEST(ArgumentParser, SplitOfJoinGivesTheListBack) {
    const std::vector<Args> lists = {
        {},
        {""},
        {"", "", ""},
        {"a", "", "b"},
        {" "},
        {"\\"},
        {"\\\\", "\\\""},
        {"\"", "'", "\"'\""},
        {"trailing\\"},
        {"a b", "c\td", "e\nf", "g\r\nh", "\r", "\n"},
        {"C:\\Program Files (x86)\\Game\\game.exe", "-config=\"C:\\x y\\cfg.ini\""},
        {"'single'", "\"double\"", "mixed'\"\\"},
        {"\u00a0", "\u2003x\u2003", "\u3000"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F1EB\U0001F1F7\U0001F1E9", "\U0001F1EA"},
        // Arguments starting with combining marks or a zero-width joiner would fuse with a space or a quote.
        {"a", "\u0301"},
        {"x", "\u0301 y"},
        {"\u200D\"", "\u0903q r"},
        {"\u0301\\"},
        // Arguments ending with a prepended mark would fuse with the next space or the closing quote.
        {"\u0600", "b"},
        {"a b\u0600", "c"},
        {"\u0600 \u0600", "\u0301"},
        {"\\\u0301", "\"\u0301", "'\u0301"},
        {"e\u0301", "\u1100", "\u1161"},
        {std::string(1, '\0'), std::string("a\0b", 3)},
    };
    for (const auto& list : lists) {
        const std::string line = ArgumentParser::join(list);
        SCOPED_TRACE(line);
        EXPECT_EQ(ArgumentParser::split(line), list);
    }
}

// A space followed by U+0301 forms one character and would no longer separate, whereas a tab is a
// control character and does not combine with its neighbours. U+0600 attaches to what follows it,
// so the tab is needed after it. In the last case the leading mark stands before the opening
// quote, since right after it the mark would swallow the quote; split then glues the two pieces
// together.
TEST(ArgumentParser, SeparatorIsOneSpaceUnlessAMarkWouldFuseWithIt) {
    EXPECT_EQ(ArgumentParser::join({"a", "b"}), "a b");
    EXPECT_EQ(ArgumentParser::join({"a", "\u0301"}), "a\t\u0301");
    EXPECT_EQ(ArgumentParser::join({"\u0600", "b"}), "\u0600\tb");
    EXPECT_EQ(ArgumentParser::join({"\u0301 x"}), "\u0301\" x\"");
}
