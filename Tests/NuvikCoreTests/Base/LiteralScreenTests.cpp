#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "NuvikCore/Base/LiteralScreen.h"

namespace nuvik {
namespace {

using Mask = LiteralScreen::Mask;

// More texts than buckets, sharing first bytes, in both letter cases and with punctuation, so that
// buckets hold several texts each.
const std::vector<std::pair<std::string, unsigned>> screenTexts = {
    {"pass", 0},     {"pwd", 0},     {"token", 1},  {"secret", 2},  {"api", 3},     {"auth", 4},
    {"session", 5},  {"private", 6}, {"access", 7}, {"://", 8},     {"?code=", 9},  {"&code=", 9},
    {"7656119", 10}, {"STEAM_", 11}, {"[u:1:", 12}, {"-login", 13}, {"+login", 13}, {"home", 63},
};

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What the screen must answer, the slow way.
Mask expectedCandidates(const std::string& line) {
    for (const char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return LiteralScreen::everyGroup;
    }
    Mask mask = 0;
    for (const auto& [text, group] : screenTexts) {
        for (std::size_t at = 0; at + text.size() <= line.size(); ++at) {
            std::size_t j = 0;
            while (j < text.size() && lowered(line[at + j]) == lowered(text[j]))
                ++j;
            if (j == text.size())
                mask |= Mask{1} << group;
        }
    }
    return mask;
}

// Each text, in either letter case, at every position of lines of every length around the
// screen's block sizes: at the start, across a block's end, as the last bytes.
TEST(LiteralScreen, FindsEveryTextWhereverItStandsInTheLine) {
    const LiteralScreen screen(screenTexts);
    for (const auto& [text, group] : screenTexts) {
        std::string upper = text;
        for (auto& c : upper)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        for (const auto& spelling : {text, upper}) {
            for (std::size_t length = spelling.size(); length <= 100; ++length) {
                for (std::size_t at = 0; at + spelling.size() <= length; ++at) {
                    std::string line(length, '.');
                    line.replace(at, spelling.size(), spelling);
                    EXPECT_EQ(screen.candidates(line), expectedCandidates(line))
                        << "'" << spelling << "' at " << at << " of " << length;
                    EXPECT_NE(screen.candidates(line) & (Mask{1} << group), 0u);
                }
            }
        }
    }
}

// A text cut by the end of the line, a byte past ASCII anywhere, and lines of near misses.
TEST(LiteralScreen, AgreesWithAPlainSearchOnEveryKindOfLine) {
    const LiteralScreen screen(screenTexts);
    for (std::size_t length = 0; length <= 100; ++length) {
        const std::string plain(length, 'x');
        EXPECT_EQ(screen.candidates(plain), 0u) << length;
        if (length >= 3) {
            EXPECT_EQ(screen.candidates(plain.substr(0, length - 3) + "tok"), 0u) << "cut text, " << length;
            EXPECT_EQ(screen.candidates(plain.substr(0, length - 3) + "api"), Mask{1} << 3) << length;
        }
        for (std::size_t at = 0; at < length; ++at) {
            std::string line = plain;
            line[at] = '\xC3';
            EXPECT_EQ(screen.candidates(line), LiteralScreen::everyGroup) << "byte past ASCII at " << at;
        }
    }
    // Bytes that share halves, cases or the case bit with the texts' bytes ('[' and '{', '_' and DEL).
    const std::string alphabet = "pPaAsStTwWdDoOkKeEnNcCrRiIhHuUvV:/?&=7651[{]_\x7F-+lLgGmM .0";
    std::uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        state = state * 1664525u + 1013904223u;
        const std::size_t length = state >> 25; // up to 127
        for (std::size_t j = 0; j < length; ++j) {
            state = state * 1664525u + 1013904223u;
            line += alphabet[(state >> 16) % alphabet.size()];
        }
        ASSERT_EQ(screen.candidates(line), expectedCandidates(line)) << "'" << line << "'";
    }
}

} // namespace
} // namespace nuvik
