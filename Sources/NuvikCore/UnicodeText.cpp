/*
 * Decides which UTF-8 bytes count as blanks, line breaks or separate ASCII characters, using views
 * and offsets instead of copies. Trimming and the cluster test share two decoders, one reading
 * forwards from an offset and one backwards, which report a byte length along with the code point.
 * Ill-formed bytes decode to a negative value, which the callers treat as neither blank nor
 * joining. Line breaks are matched on the raw bytes instead.
 */
#include "NuvikCore/UnicodeText.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace nuvik::UnicodeText {

namespace {

// Decoding works on a window of at most four bytes, which keeps ICU's 32-bit indices in range
// whatever the length of the text.
UChar32 codePointAt(std::string_view text, std::size_t at, std::size_t& length) {
    // `at` must be below the text's size, because U8_NEXT reads the first byte without checking.
    const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + at);
    const auto size = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - at));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(window, i, size, c);
    length = static_cast<std::size_t>(i);
    return c;
}

UChar32 codePointBefore(std::string_view text, std::size_t end, std::size_t& length) {
    // The window may begin inside an earlier character, which does no harm because U8_PREV walks
    // back from its end. With `end` 10 and a two-byte character before it, `start` is 6, `i` goes
    // from 4 to 2 and `length` is 2.
    const std::size_t start = end - std::min<std::size_t>(4, end);
    const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + start);
    auto i = static_cast<std::int32_t>(end - start);
    UChar32 c = 0;
    U8_PREV(window, 0, i, c);
    length = end - start - static_cast<std::size_t>(i);
    return c;
}

int clusterBreak(UChar32 c) { return c < 0 ? U_GCB_OTHER : u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK); }

} // namespace

bool isBlank(char32_t c) {
    if (c == U'\t' || c == U' ') return true;
    if (c < 0x80) return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const auto c = static_cast<unsigned char>(text[begin]);
        if (c == ' ' || c == '\t') {
            ++begin;
            continue;
        }
        if (c < 0x80) break;
        std::size_t length = 0;
        const UChar32 cp = codePointAt(text.substr(0, end), begin, length);
        // Ill-formed bytes end the trimming and stay in the result.
        if (cp < 0 || !isBlank(static_cast<char32_t>(cp))) break;
        begin += length;
    }
    while (end > begin) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        if (c == ' ' || c == '\t') {
            --end;
            continue;
        }
        if (c < 0x80) break;
        std::size_t length = 0;
        // The view starts at `begin`, so decoding backwards cannot reach into what the first loop
        // removed.
        const UChar32 cp = codePointBefore(text.substr(begin, end - begin), end - begin, length);
        if (cp < 0 || !isBlank(static_cast<char32_t>(cp))) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    // Reading past the end gives 0, which matches no continuation byte, so a text ending in E2 80
    // yields 0 rather than 3.
    const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
    const unsigned char c = byte(0);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0xC2) return byte(1) == 0x85 ? 2 : 0;
    if (c == 0xE2) return byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9) ? 3 : 0;
    return 0;
}

bool standsAlone(std::string_view text, std::size_t at) {
    // ASCII neighbours never join a cluster with an ASCII character, so most calls end here.
    if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80) {
        std::size_t length = 0;
        const int next = clusterBreak(codePointAt(text, at + 1, length));
        // These classes attach to the character before them: "=" followed by U+0301 is one
        // cluster, so it does not stand alone.
        if (next == U_GCB_EXTEND || next == U_GCB_ZWJ || next == U_GCB_SPACING_MARK) return false;
    }
    if (at > 0 && static_cast<unsigned char>(text[at - 1]) >= 0x80) {
        std::size_t length = 0;
        if (clusterBreak(codePointBefore(text, at, length)) == U_GCB_PREPEND) return false;
    }
    return true;
}

} // namespace nuvik::UnicodeText
