// Turns the one-line argument text a user types into a list of arguments and a list back into
// one line, with shell-like quoting, read by user-perceived characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvik::ArgumentParser {

// Whitespace separates arguments; double and single quotes group; a backslash escapes the next
// character outside quotes and inside double quotes. Never fails: an unclosed quote or a trailing
// backslash is accepted. Bytes that are not UTF-8 read as U+FFFD.
std::vector<std::string> split(std::string_view line);

// One line that split() reads back as the same list: arguments with whitespace, quotes or
// backslashes are double-quoted with backslashes and double quotes escaped, empty ones are "".
std::string join(const std::vector<std::string>& arguments);

} // namespace nuvik::ArgumentParser
