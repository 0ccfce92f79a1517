// Small Unicode text rules shared by the parsers of outside text and the name matchers: blanks, white
// space, line breaks, whether an ASCII separator stands as a character of its own, lower-casing,
// well-formedness, the way to and from ICU's strings, user-perceived characters and the program's own
// regular expressions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace nuvik::UnicodeText {

// Tab and the Unicode space separators (category Zs); line breaks are not blanks.
bool isBlank(char32_t c);

// The text without leading and trailing blanks.
std::string_view trimBlanks(std::string_view text);

// The text without leading and trailing white space of any kind, line breaks included (ICU's
// White_Space: tab, LF to CR, NEL and the Unicode separators).
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// LF, VT, FF, CR, NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
bool isLineBreak(char32_t c);

// The byte length of the white space character (ICU's White_Space, what regular expressions mean by
// \s: line breaks included) that starts at `at`, or 0 when none starts there or the bytes are ill-formed.
std::size_t whiteSpaceLength(std::string_view text, std::size_t at);

// The byte length of the line break that starts at `at`, or 0 when none starts there (also when
// the text ends inside one).
std::size_t lineBreakLength(std::string_view text, std::size_t at);

// The first position at or after `from` whose byte may begin a line break (one of the bytes that
// can start a break, checked by lineBreakLength), or the text's size when there is none.
std::size_t possibleLineBreak(std::string_view text, std::size_t from);

// The text's lines, split at every line break (CR LF counts as two, leaving an empty line between);
// the text after the last break is the last line, also when it is empty. The views point into
// `text`; a break is found byte by byte, so ill-formed bytes never hide one.
std::vector<std::string_view> lines(std::string_view text);

// The same lines with the empty ones dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

// Whether the character after the ASCII character at `at` joins it into one cluster (a combining
// mark, joiner or spacing mark); what comes before `at` is not looked at.
bool isExtendedByNext(std::string_view text, std::size_t at);

// Whether the ASCII character at `at` is a user-perceived character of its own rather than part of
// a cluster with its neighbours (a prepended character before it, a combining mark, joiner or
// spacing mark after it); a separator inside a cluster does not separate.
bool standsAlone(std::string_view text, std::size_t at);

// The text with every control character (C0, DEL, C1) and the line and paragraph separators written
// as an escape (\n, \r, \t, \x1B, \u{85}, \u{2028}), so that outside text placed in one log line can
// never start another. Other bytes, ill-formed ones included, are kept.
std::string escapingControlCharacters(std::string_view text);

// Whether every byte is ASCII.
bool isASCII(std::string_view text);

// A to Z become a to z, every other byte stays. Exact for matching fixed ASCII words, which no
// other character lower-cases onto; names in general go through lowercased().
constexpr char asciiLowercased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string asciiLowercased(std::string_view text);

// Whether the texts are equal once ASCII letters are lower-cased.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// UTF-8 to ICU's UTF-16 (ill-formed bytes become U+FFFD) and back.
icu::UnicodeString icuString(std::string_view text);
std::string utf8(const icu::UnicodeString& text);

// The user-perceived characters (grapheme clusters, root locale) of a text, as [start, end) UTF-16 offsets.
std::vector<std::pair<std::int32_t, std::int32_t>> characterRanges(const icu::UnicodeString& text);

// Whether a character boundary falls at the UTF-16 offset.
bool isCharacterBoundary(const icu::UnicodeString& text, std::int32_t offset);

// Compiles a pattern written in the program, never one from outside text. One that does not compile
// is a defect of the program and throws std::logic_error naming it, wherever it is.
std::unique_ptr<icu::RegexPattern> constantPattern(std::string_view source, std::uint32_t flags = 0);

// Full Unicode lower-casing in the root locale, so the process locale never changes a match (no
// Turkish dotless i). Ill-formed bytes become U+FFFD.
std::string lowercased(std::string_view text);

// Letters, marks and numbers of any script (general categories L, M and N): the alphanumerics set.
bool isAlphanumeric(char32_t c);

// A character with a Unicode numeric type: decimal digits and every other number character.
bool isNumeric(char32_t c);

// Whether the text is not empty and each of its user-perceived characters begins with a numeric
// code point (a combining mark may follow it); false for ill-formed bytes.
bool isNumberText(std::string_view text);

// The first user-perceived character upper-cased in the root locale (it may become several
// characters), the rest unchanged. Ill-formed bytes become U+FFFD.
std::string capitalized(std::string_view text);

// The text in canonical composition (NFC): comparing two such texts byte by byte orders them by
// Unicode scalar values after canonical normalisation. ASCII text comes back as it is.
std::string canonicallyComposed(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isWellFormedUTF8(std::string_view text);

// The text with each ill-formed sequence replaced by U+FFFD, for showing it to the user.
std::string withReplacementCharacters(std::string_view text);

// The last `count` user-perceived characters (grapheme clusters) of the text, the whole text when it
// has fewer; ill-formed bytes become U+FFFD first.
std::string lastCharacters(std::string_view text, std::size_t count);

} // namespace nuvik::UnicodeText
