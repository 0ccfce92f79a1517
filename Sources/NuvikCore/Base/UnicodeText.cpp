/*
 * Applies text rules to UTF-8 bytes and calls ICU where a rule needs Unicode data. The scanning
 * functions work on the bytes directly, with a short path for ASCII, and decode through
 * codePointAt and codePointBefore, where a negative value marks ill-formed input. Work on clusters
 * or full case mapping goes through icuString, uses UTF-16 offsets and comes back through utf8.
 * Cluster walks share one iterator per thread, so one walk must end before another begins. Trimmed
 * texts and lines are views into the caller's bytes, which must outlive them.
 */
#include "NuvikCore/Base/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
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
    // U8_NEXT moves i past the bytes it used, also for an ill-formed sequence, where c becomes
    // negative. The bytes C3 A9 give U+00E9 and length 2. `at` must be below the text's size, so
    // that there is a byte to read.
    U8_NEXT(window, i, size, c);
    length = static_cast<std::size_t>(i);
    return c;
}

// Decodes the code point that finishes just before `end`, which must be above 0. Four bytes hold
// the longest code point, and the window may open in the middle of an earlier one, since only the
// last is read. With the bytes 61 C3 A9 and end 3, i goes from 3 to 1 and length is 2.
UChar32 codePointBefore(std::string_view text, std::size_t end, std::size_t& length) {
    const std::size_t start = end - std::min<std::size_t>(4, end);
    const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + start);
    auto i = static_cast<std::int32_t>(end - start);
    UChar32 c = 0;
    U8_PREV(window, 0, i, c);
    length = end - start - static_cast<std::size_t>(i);
    return c;
}

// An ill-formed sequence counts as OTHER, so it neither extends a neighbour nor prepends itself to
// one.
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
    // When the first loop took the whole text, begin equals end, this loop does not run and the
    // result is empty.
    while (end > begin) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        if (c < 0x80) {
            if (!trims(c))
                break;
            --end;
            continue;
        }
        std::size_t length = 0;
        // The view starts at begin, so the backward step cannot reach into bytes already trimmed;
        // the end passed along is relative to that view.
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
    // Space is the only ASCII character among the space separators and was accepted above, so the
    // rest of ASCII needs no property lookup.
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

std::size_t whiteSpaceLength(std::string_view text, std::size_t at) {
    // The byte is read without a range check, so `at` must be below the text's size.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80)
        return byte == ' ' || (byte >= 0x09 && byte <= 0x0D) ? 1 : 0;
    std::size_t length = 0;
    const UChar32 c = codePointAt(text, at, length);
    return c >= 0 && u_isUWhiteSpace(c) ? length : 0;
}

std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        // Reading 0 past the end makes a cut-off break fail its comparison: a text that ends in E2
        // 80 gives 0.
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    const unsigned char c = byte(0);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    // In UTF-8, NEL is C2 85, and the line and paragraph separators are E2 80 A8 and E2 80 A9.
    if (c == 0xC2)
        return byte(1) == 0x85 ? 2 : 0;
    if (c == 0xE2)
        return byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9) ? 3 : 0;
    return 0;
}

namespace {
// The bytes that may begin a line break.
constexpr std::array<bool, 256> mayBeginBreak = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {0x0A, 0x0B, 0x0C, 0x0D, 0xC2, 0xE2})
        table[c] = true;
    return table;
}();

// Whether none of the 8 bytes is below 0x0E or above 0x7F, so none may begin a line break. Taking
// 0x0E from every byte sets the top bit of the first byte below 0x0E: no borrow reaches it from the
// bytes before it, which are all larger.
inline bool plainWord(const char* p) {
    std::uint64_t word;
    // memcpy lets the word be read from any address, aligned or not; the caller must make sure
    // that 8 bytes are there.
    std::memcpy(&word, p, sizeof word);
    // Bytes from 0x0E to 0x7F become 0x00 to 0x71 and leave the top bit clear. Or-ing in the word
    // itself catches bytes of 0x80 and above, whose top bit the subtraction may clear.
    return (((word - 0x0E0E0E0E0E0E0E0Eull) | word) & 0x8080808080808080ull) == 0;
}

// `keep` is given a line's byte length and decides whether the line is stored. For "a\n\nb" the
// breaks at 1 and 2 give "a" and an empty line, and the text from 3 gives "b"; a filter on length
// drops the middle one.
template <class Keep> std::vector<std::string_view> splitLines(std::string_view text, Keep keep) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = possibleLineBreak(text, 0); at < text.size(); at = possibleLineBreak(text, at)) {
        const std::size_t length = lineBreakLength(text, at);
        // C2 and E2 also begin ordinary characters, such as the pound sign, C2 A3. The search then
        // moves on by one byte while start stays, so the line goes on.
        if (length == 0) {
            ++at;
            continue;
        }
        if (keep(at - start))
            lines.push_back(text.substr(start, at - start));
        at += length;
        start = at;
    }
    if (keep(text.size() - start))
        lines.push_back(text.substr(start));
    return lines;
}
} // namespace

std::size_t possibleLineBreak(std::string_view text, std::size_t from) {
    // Most text is plain ASCII and is passed over a word at a time.
    for (std::size_t at = from; at < text.size();) {
        // A word that fails the test may still hold no break: a tab is below 0x0E but is not in
        // the table. Then one byte is passed over and the word test is tried again from the next
        // position.
        if (at + 8 <= text.size() && plainWord(text.data() + at)) {
            at += 8;
            continue;
        }
        if (mayBeginBreak[static_cast<unsigned char>(text[at])])
            return at;
        ++at;
    }
    return text.size();
}

std::vector<std::string_view> lines(std::string_view text) {
    return splitLines(text, [](std::size_t) { return true; });
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    return splitLines(text, [](std::size_t length) { return length > 0; });
}

bool isExtendedByNext(std::string_view text, std::size_t at) {
    // ASCII never extends a cluster, so most calls end here.
    if (at + 1 >= text.size() || static_cast<unsigned char>(text[at + 1]) < 0x80)
        return false;
    std::size_t length = 0;
    // Only the class matters here, not the length. For "a" followed by U+0301 (CC 81) the class is
    // EXTEND and the result is true.
    const int next = clusterBreak(codePointAt(text, at + 1, length));
    return next == U_GCB_EXTEND || next == U_GCB_ZWJ || next == U_GCB_SPACING_MARK;
}

bool standsAlone(std::string_view text, std::size_t at) {
    if (isExtendedByNext(text, at))
        return false;
    // An ASCII neighbour never prepends itself to an ASCII character.
    if (at > 0 && static_cast<unsigned char>(text[at - 1]) >= 0x80) {
        std::size_t length = 0;
        // With `at` as the end, this decodes the character that finishes right before the ASCII
        // one.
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
        // Gives 0 past the end, so a C2 or E2 that ends the text fails the tests below and is
        // copied as it is.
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
            // ESC, 0x1B, is written as \x1B: the high half gives 1 and the low half B.
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            // U+0080 to U+009F, NEL among them.
            out += "\\u{";
            // After the lead byte C2, the second byte equals the code point's value: C2 85 is
            // U+0085, so its halves 8 and 5 are the digits to write.
            out += hex[(next(1) >> 4) & 0xF];
            out += hex[next(1) & 0xF];
            out += '}';
            // This passes the lead byte, and the loop's own step then passes the second one.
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

bool isASCII(std::string_view text) {
    std::size_t i = 0;
    // The bound keeps each 8-byte read inside the text; the last 0 to 7 bytes are tested one by
    // one below.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

bool isWellFormedUTF8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        // Any negative result settles the answer; otherwise length covers the whole character and
        // the scan goes on at the next one.
        if (codePointAt(text, at, length) < 0)
            return false;
        at += length;
    }
    return true;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = asciiLowercased(c);
    return out;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    // ASCII lower-casing keeps the number of bytes, so texts of different sizes cannot be equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLowercased(a[i]) != asciiLowercased(b[i]))
            return false;
    }
    return true;
}

icu::UnicodeString icuString(std::string_view text) {
    // ICU takes 32-bit lengths; longer texts are converted in pieces that end on a character.
    constexpr std::size_t piece = std::size_t{1} << 30;
    if (text.size() < piece)
        return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::UnicodeString out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.size(), start + piece);
        // A continuation byte (10xxxxxx) at text[end] means that the cut would split a character,
        // so end moves back to the byte that starts it.
        while (end < text.size() && end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        // Reached when the step back finds nothing but continuation bytes. The full piece is taken
        // after all, as an empty one would keep the loop from ending.
        if (end == start)
            end = std::min(text.size(), start + piece);
        out.append(icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data() + start, static_cast<std::int32_t>(end - start))));
        start = end;
    }
    return out;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {
// One character break iterator per thread: ICU iterators are not shareable between threads. Each
// use sets its text afresh, so no use may run inside another.
icu::BreakIterator& characterIterator() {
    // Built on a thread's first call and kept until the thread ends. If building it throws, the
    // next call on that thread tries again.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it)
            throw std::logic_error(std::string("character break iterator unavailable: ") + u_errorName(status));
        return it;
    }();
    return *iterator;
}
} // namespace

std::vector<std::pair<std::int32_t, std::int32_t>> characterRanges(const icu::UnicodeString& text) {
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    icu::BreakIterator& it = characterIterator();
    it.setText(text);
    // Each boundary ends one range and starts the next, so the ranges touch and cover the text:
    // "ab" gives [0, 1) and [1, 2). An empty text has no second boundary and gives no ranges.
    std::int32_t start = it.first();
    for (std::int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next())
        ranges.emplace_back(start, end);
    return ranges;
}

bool isCharacterBoundary(const icu::UnicodeString& text, std::int32_t offset) {
    icu::BreakIterator& it = characterIterator();
    // The text is set again on each call; for many offsets in one text, characterRanges sets it
    // just once.
    it.setText(text);
    return it.isBoundary(offset) != 0;
}

std::unique_ptr<icu::RegexPattern> constantPattern(std::string_view source, std::uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icuString(source), flags, parseError, status));
    // ICU reports a bad pattern through status, not by an exception, so it is turned into one here
    // with the ICU error name and the source.
    if (U_FAILURE(status) || !pattern) {
        throw std::logic_error("constant pattern does not compile (" + std::string(u_errorName(status)) +
                               "): " + std::string(source));
    }
    return pattern;
}

std::string lowercased(std::string_view text) {
    // Root-locale lower-casing maps A-Z to a-z and leaves every other ASCII character alone, so
    // ASCII text, most names and log lines, skips the round trip through UTF-16 with the same result.
    if (isASCII(text))
        return asciiLowercased(text);
    std::string out;
    icuString(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The round trip does the repair: icuString puts U+FFFD in place of ill-formed bytes, and utf8
// writes it as EF BF BD.
std::string withReplacementCharacters(std::string_view text) { return utf8(icuString(text)); }

bool isAlphanumeric(char32_t c) {
    // U_GET_GC_MASK gives a single bit for the character's general category, so one AND tests all
    // three groups.
    constexpr std::uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

bool isNumeric(char32_t c) {
    if (c < 0x80)
        return c >= '0' && c <= '9';
    // This accepts more than digits: U+00BD, the fraction one half, has a numeric type too.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isNumberText(std::string_view text) {
    if (text.empty())
        return false;
    if (isASCII(text))
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!isWellFormedUTF8(text))
        return false;
    const icu::UnicodeString wide = icuString(text);
    for (const auto& [start, end] : characterRanges(wide)) {
        // Only the first code point of each cluster is tested, so "1" with a combining mark
        // passes. char32At joins a surrogate pair, so digits above U+FFFF are looked up whole.
        if (!isNumeric(static_cast<char32_t>(wide.char32At(start))))
            return false;
    }
    return true;
}

std::string capitalized(std::string_view text) {
    if (text.empty())
        return {};
    // "name" becomes "Name" here without ICU. An "e" followed by U+0301 goes the long way, because
    // the two form one cluster.
    if (static_cast<unsigned char>(text[0]) < 0x80 && (text.size() == 1 || !isExtendedByNext(text, 0))) {
        std::string out(text);
        if (out[0] >= 'a' && out[0] <= 'z')
            out[0] = static_cast<char>(out[0] - 'a' + 'A');
        return out;
    }
    icu::UnicodeString wide = icuString(text);
    const auto ranges = characterRanges(wide);
    const std::int32_t end = ranges.empty() ? wide.length() : ranges.front().second;
    icu::UnicodeString first = wide.tempSubString(0, end);
    // Upper-casing can change the length, so the first cluster is handled apart and the rest is
    // cut at the old offset: "ßa" gives "SS" and then "a".
    first.toUpper(icu::Locale::getRoot());
    return utf8(first) + utf8(wide.tempSubString(end));
}

std::string canonicallyComposed(std::string_view text) {
    if (isASCII(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If ICU cannot supply the normaliser or fails while running it, the text comes back as it
    // was, so callers see no error.
    if (U_FAILURE(status) || !nfc)
        return std::string(text);
    const icu::UnicodeString normalised = nfc->normalize(icuString(text), status);
    return U_SUCCESS(status) ? utf8(normalised) : std::string(text);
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
        // The cut may fall inside a character, so the tail's start moves past continuation bytes
        // to the next character.
        while (from < repaired.size() && (static_cast<unsigned char>(repaired[from]) & 0xC0) == 0x80)
            ++from;
        repaired.erase(0, from);
    }
    icu::BreakIterator& clusters = characterIterator();
    // The iterator walks over this string, so it must stay alive and unchanged until the walk
    // ends. Boundaries are UTF-16 offsets into it, not byte offsets into repaired.
    const icu::UnicodeString wide = icuString(repaired);
    clusters.setText(wide);
    // The walk starts at the end of the text: for "abcd" and count 2 it goes from 4 to 3 to 2, and
    // the result is "cd". With count 0, start stays at the end and the result is empty.
    std::int32_t start = clusters.last();
    for (std::size_t n = 0; n < count; ++n) {
        const std::int32_t previous = clusters.previous();
        // The start was reached before count clusters were passed, so there are fewer than asked
        // for.
        if (previous == icu::BreakIterator::DONE)
            return repaired;
        start = previous;
    }
    return utf8(wide.tempSubString(start));
}

} // namespace nuvik::UnicodeText
