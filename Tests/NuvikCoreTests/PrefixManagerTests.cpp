#include <gtest/gtest.h>

#include <string>

#include "NuvikCore/PrefixManager.h"

namespace nuvik {
namespace {

struct SlugCase {
    const char* label;
    std::string name;
    std::string expected;
};

TEST(PrefixManagerSlug, FollowsTheFolderNameRule) {
    const std::string sixty(60, 'A');
    const SlugCase cases[] = {
        {"blanks and case", "  My Game  ", "my-game"},
        {"non-ASCII letters stay", "Ärger   im   Büro", "ärger-im-büro"},
        {"punctuation between words", "Café: Noir", "café-noir"},
        {"doubled separator", "a--b", "a-b"},
        {"single blank", "a b", "a-b"},
        {"only punctuation", "!!!", ""},
        {"empty", "", ""},
        {"digits and other scripts", "Final Fantasy VII – 東京 ½", "final-fantasy-vii-東京-½"},
        {"Cyrillic is lower-cased", "ПРИВЕТ мир", "привет-мир"},
        {"combining marks are kept", "e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},
        {"emoji is a separator", "Game\xF0\x9F\x8E\xAEZone", "game-zone"},
        {"invalid UTF-8 is a separator", "ab\xFF\xFE" "cd", "ab-cd"},
        {"sixty letters keep forty", sixty, std::string(40, 'a')},
        {"locale-independent lower case", "ISTANBUL", "istanbul"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrefixManager::slug(c.name), c.expected) << c.label;
    }
}

TEST(PrefixManagerSlug, CutsByCharactersNeverInsideAUtf8Sequence) {
    // 45 two-byte letters: a byte cut at 40 would split one; a character cut keeps 40 whole ones.
    std::string name;
    for (int i = 0; i < 45; ++i) name += "\xC3\x84"; // Ä
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "\xC3\xA4"; // ä
    EXPECT_EQ(PrefixManager::slug(name), expected);

    // A letter with a combining accent counts as one character, so the cut keeps its mark.
    std::string decomposed;
    for (int i = 0; i < 41; ++i) decomposed += "e\xCC\x81";
    const std::string slug = PrefixManager::slug(decomposed);
    EXPECT_EQ(slug.size(), 40u * 3u);
    EXPECT_EQ(slug.substr(slug.size() - 3), "e\xCC\x81");
}

TEST(PrefixManagerSlug, CutBeforeLowerCasingCanLeaveTrailingSeparator) {
    // 39 letters, a separator, more letters: the 40th character is the "-" and stays.
    const std::string name = std::string(39, 'B') + " " + "CDEF";
    EXPECT_EQ(PrefixManager::slug(name), std::string(39, 'b') + "-");
}

} // namespace
} // namespace nuvik
