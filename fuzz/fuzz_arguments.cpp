// Argument line splitting over arbitrary bytes: never fails, and joining what it split reads back
// as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "NuvikCore/Launch/ArgumentParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> arguments = nuvik::ArgumentParser::split(line);
    const std::string joined = nuvik::ArgumentParser::join(arguments);
    if (nuvik::ArgumentParser::split(joined) != arguments)
        std::abort();
    // The input cut at 0x1F into a list of arguments round-trips as well, when it is UTF-8 (other
    // bytes read as U+FFFD and cannot come back).
    std::string checked;
    icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())))
        .toUTF8String(checked);
    if (checked != line)
        return 0;
    std::vector<std::string> pieces;
    std::string current;
    for (char c : line) {
        if (c == '\x1f') {
            pieces.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    pieces.push_back(current);
    if (nuvik::ArgumentParser::split(nuvik::ArgumentParser::join(pieces)) != pieces)
        std::abort();
    return 0;
}
