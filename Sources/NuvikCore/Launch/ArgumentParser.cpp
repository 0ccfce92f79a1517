#include "NuvikCore/Launch/ArgumentParser.h"

#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace nuvik::ArgumentParser {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// One character break iterator per thread: ICU iterators are not shareable between threads.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it)
            throw std::runtime_error("ICU character break iterator unavailable");
        return it;
    }();
    return *iterator;
}

// The user-perceived characters (grapheme clusters) of a text.
std::vector<icu::UnicodeString> characters(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> out;
    icu::BreakIterator& it = characterIterator();
    it.setText(text);
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        out.emplace_back(text, start, end - start);
    }
    return out;
}

// Whether a character break falls between two texts when one directly follows the other.
bool breaksBetween(const icu::UnicodeString& left, const icu::UnicodeString& right) {
    if (left.isEmpty() || right.isEmpty())
        return true;
    icu::UnicodeString joined(left);
    joined.append(right);
    icu::BreakIterator& it = characterIterator();
    it.setText(joined);
    return it.isBoundary(left.length());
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

    for (const auto& c : characters(fromUTF8(line))) {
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
                result.push_back(toUTF8(current));
                current.remove();
                started = false;
            }
        } else {
            current.append(c);
            started = true;
        }
    }
    if (started)
        result.push_back(toUTF8(current));
    return result;
}

std::string join(const std::vector<std::string>& arguments) {
    icu::UnicodeString line;
    icu::UnicodeString previous;
    for (const auto& argument : arguments) {
        const icu::UnicodeString piece = quoted(fromUTF8(argument));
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
    return toUTF8(line);
}

} // namespace nuvik::ArgumentParser
