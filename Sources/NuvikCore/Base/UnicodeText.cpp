#include "NuvikCore/Base/UnicodeText.h"

#include <algorithm>
#include <cstdint>

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace nuvik::UnicodeText {

namespace {

// Decoding works on a window of at most four bytes, which keeps ICU's 32-bit indices in range
// whatever the length of the text.
UChar32 codePointAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + at);
    const auto size = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - at));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(window, i, size, c);
    length = static_cast<std::size_t>(i);
    return c;
}

UChar32 codePointBefore(std::string_view text, std::size_t end, std::size_t& length) {
    const std::size_t start = end - std::min<std::size_t>(4, end);
    const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + start);
    auto i = static_cast<std::int32_t>(end - start);
    UChar32 c = 0;
    U8_PREV(window, 0, i, c);
    length = end - start - static_cast<std::size_t>(i);
    return c;
}

int clusterBreak(UChar32 c) { return c < 0 ? U_GCB_OTHER : u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK); }

// Trims the code points `trims` accepts from both ends; an ill-formed byte stops the trim. ASCII
// bytes are tested without decoding, as most text is ASCII.
template <class Trims> std::string_view trimWhere(std::string_view text, Trims trims) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const auto c = static_cast<unsigned char>(text[begin]);
        if (c < 0x80) {
            if (!trims(c))
                break;
            ++begin;
            continue;
        }
        std::size_t length = 0;
        const UChar32 cp = codePointAt(text.substr(0, end), begin, length);
        if (cp < 0 || !trims(cp))
            break;
        begin += length;
    }
    while (end > begin) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        if (c < 0x80) {
            if (!trims(c))
                break;
            --end;
            continue;
        }
        std::size_t length = 0;
        const UChar32 cp = codePointBefore(text.substr(begin, end - begin), end - begin, length);
        if (cp < 0 || !trims(cp))
            break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

} // namespace

bool isBlank(char32_t c) {
    if (c == U'\t' || c == U' ')
        return true;
    if (c < 0x80)
        return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimBlanks(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return isBlank(static_cast<char32_t>(c)); });
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    const unsigned char c = byte(0);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    if (c == 0xC2)
        return byte(1) == 0x85 ? 2 : 0;
    if (c == 0xE2)
        return byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9) ? 3 : 0;
    return 0;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = lineBreakLength(text, at);
        if (length == 0) {
            ++at;
            continue;
        }
        if (at > start)
            lines.push_back(text.substr(start, at - start));
        at += length;
        start = at;
    }
    if (text.size() > start)
        lines.push_back(text.substr(start));
    return lines;
}

bool isExtendedByNext(std::string_view text, std::size_t at) {
    // ASCII never extends a cluster, so most calls end here.
    if (at + 1 >= text.size() || static_cast<unsigned char>(text[at + 1]) < 0x80)
        return false;
    std::size_t length = 0;
    const int next = clusterBreak(codePointAt(text, at + 1, length));
    return next == U_GCB_EXTEND || next == U_GCB_ZWJ || next == U_GCB_SPACING_MARK;
}

bool standsAlone(std::string_view text, std::size_t at) {
    if (isExtendedByNext(text, at))
        return false;
    // An ASCII neighbour never prepends itself to an ASCII character.
    if (at > 0 && static_cast<unsigned char>(text[at - 1]) >= 0x80) {
        std::size_t length = 0;
        if (clusterBreak(codePointBefore(text, at, length)) == U_GCB_PREPEND)
            return false;
    }
    return true;
}

std::string escapingControlCharacters(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        const auto next = [&](std::size_t i) {
            return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
        };
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            // U+0080 to U+009F, NEL among them.
            out += "\\u{";
            out += hex[(next(1) >> 4) & 0xF];
            out += hex[next(1) & 0xF];
            out += '}';
            ++at;
        } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            out += next(2) == 0xA8 ? "\\u{2028}" : "\\u{2029}";
            at += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string lowercased(std::string_view text) {
    std::string out;
    // Root-locale lower-casing maps A-Z to a-z and leaves every other ASCII character alone, so
    // ASCII text, most names and log lines, skips the round trip through UTF-16 with the same result.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.reserve(text.size());
        for (char c : text)
            out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
        return out;
    }
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string lastCharacters(std::string_view text, std::size_t count) {
    std::string repaired = withReplacementCharacters(text);
    // No text has more clusters than bytes.
    if (count >= repaired.size())
        return repaired;
    // ICU indexes with 32 bits; a tail of 256 MiB holds far more clusters than any caller asks for.
    constexpr std::size_t window = std::size_t{1} << 28;
    if (repaired.size() > window) {
        std::size_t from = repaired.size() - window;
        while (from < repaired.size() && (static_cast<unsigned char>(repaired[from]) & 0xC0) == 0x80)
            ++from;
        repaired.erase(0, from);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters)
        return repaired;
    const icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(repaired.data(), static_cast<std::int32_t>(repaired.size())));
    clusters->setText(wide);
    std::int32_t start = clusters->last();
    for (std::size_t n = 0; n < count; ++n) {
        const std::int32_t previous = clusters->previous();
        if (previous == icu::BreakIterator::DONE)
            return repaired;
        start = previous;
    }
    std::string out;
    wide.tempSubString(start).toUTF8String(out);
    return out;
}

} // namespace nuvik::UnicodeText

namespace nuvik::UnicodeText {

bool isWellFormedUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string withReplacementCharacters(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
    return out;
}

} // namespace nuvik::UnicodeText
