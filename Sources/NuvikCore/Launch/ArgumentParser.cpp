#include "NuvikCore/Launch/ArgumentParser.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik::ArgumentParser {

namespace {

using UnicodeText::icuString;
using UnicodeText::utf8;

// The user-perceived characters (grapheme clusters) of a text.
std::vector<icu::UnicodeString> characters(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> out;
    for (const auto& [start, end] : UnicodeText::characterRanges(text))
        out.emplace_back(text, start, end - start);
    return out;
}

// Whether a character break falls between two texts when one directly follows the other.
bool breaksBetween(const icu::UnicodeString& left, const icu::UnicodeString& right) {
    if (left.isEmpty() || right.isEmpty())
        return true;
    icu::UnicodeString joined(left);
    joined.append(right);
    return UnicodeText::isCharacterBoundary(joined, left.length());
}

bool is(const icu::UnicodeString& character, char16_t c) { return character.length() == 1 && character[0] == c; }

// A character counts as whitespace by its first scalar's Unicode classification.
bool isWhitespace(const icu::UnicodeString& character) {
    return !character.isEmpty() && u_hasBinaryProperty(character.char32At(0), UCHAR_WHITE_SPACE);
}

bool needsQuoting(const icu::UnicodeString& character) {
    return isWhitespace(character) || is(character, u'"') || is(character, u'\'') || is(character, u'\\');
}

// One argument as it appears in the joined line.
icu::UnicodeString quoted(const icu::UnicodeString& argument) {
    if (argument.isEmpty())
        return icu::UnicodeString(u"\"\"");
    const auto chars = characters(argument);
    bool special = false;
    for (const auto& c : chars)
        special = special || needsQuoting(c);
    if (!special)
        return argument;

    // A first character made of combining marks would fuse with the opening quote, and a last
    // one ending in a prepended mark with the closing quote; such a character needs no quoting,
    // so it stays outside the quotes, where the two pieces still form one argument.
    const icu::UnicodeString quote(u"\"");
    const bool looseHead = !breaksBetween(quote, chars.front());
    const bool looseTail = chars.size() > 1 && !breaksBetween(chars.back(), quote);
    const std::size_t first = looseHead ? 1 : 0;
    const std::size_t end = looseTail ? chars.size() - 1 : chars.size();

    icu::UnicodeString out;
    if (looseHead)
        out.append(chars.front());
    out.append(quote);
    for (std::size_t i = first; i < end; ++i) {
        if (is(chars[i], u'\\') || is(chars[i], u'"'))
            out.append(u'\\');
        out.append(chars[i]);
    }
    out.append(quote);
    if (looseTail)
        out.append(chars.back());
    return out;
}

} // namespace

std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> result;
    icu::UnicodeString current;
    bool started = false;
    char16_t openQuote = 0; // 0: no quote open
    bool escaping = false;

    for (const auto& c : characters(icuString(line))) {
        if (escaping) {
            current.append(c);
            escaping = false;
        } else if (is(c, u'\\') && (openQuote == 0 || openQuote == u'"')) {
            escaping = true;
            started = true;
        } else if (openQuote != 0) {
            if (is(c, openQuote)) {
                openQuote = 0;
            } else {
                current.append(c);
            }
        } else if (is(c, u'"') || is(c, u'\'')) {
            openQuote = c[0];
            started = true;
        } else if (isWhitespace(c)) {
            if (started) {
                result.push_back(utf8(current));
                current.remove();
                started = false;
            }
        } else {
            current.append(c);
            started = true;
        }
    }
    if (started)
        result.push_back(utf8(current));
    return result;
}

std::string join(const std::vector<std::string>& arguments) {
    icu::UnicodeString line;
    icu::UnicodeString previous;
    for (const auto& argument : arguments) {
        const icu::UnicodeString piece = quoted(icuString(argument));
        if (!line.isEmpty()) {
            // A space would fuse with a neighbouring combining or prepended mark and vanish into
            // it; a tab is whitespace too and no mark fuses with it.
            const icu::UnicodeString space(u" ");
            const bool spaceHolds = breaksBetween(previous, space) && breaksBetween(space, piece);
            line.append(spaceHolds ? u' ' : u'\t');
        }
        line.append(piece);
        previous = piece;
    }
    return utf8(line);
}

} // namespace nuvik::ArgumentParser
