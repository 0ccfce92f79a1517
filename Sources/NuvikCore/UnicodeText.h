// Small Unicode text rules shared by the parsers of outside text: blanks, line breaks, and whether an
// ASCII separator stands as a character of its own, all on UTF-8 without copying.
#pragma once

#include <cstddef>
#include <string_view>

namespace nuvik::UnicodeText {

// Tab and the Unicode space separators (category Zs); line breaks are not blanks.
bool isBlank(char32_t c);

// The text without leading and trailing blanks.
std::string_view trimBlanks(std::string_view text);

// LF, VT, FF, CR, NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
bool isLineBreak(char32_t c);

// The byte length of the line break that starts at `at`, or 0 when none starts there (also when
// the text ends inside one).
std::size_t lineBreakLength(std::string_view text, std::size_t at);

// Whether the ASCII character at `at` is a user-perceived character of its own rather than part of
// a cluster with its neighbours (a prepended character before it, a combining mark, joiner or
// spacing mark after it); a separator inside a cluster does not separate.
bool standsAlone(std::string_view text, std::size_t at);

} // namespace nuvik::UnicodeText
