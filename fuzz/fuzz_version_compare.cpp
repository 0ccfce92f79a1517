// Compares two arbitrary version texts (split at the first NUL byte): the comparison is a strict
// order, so a text is never newer than itself and never newer in both directions.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Installers/AppUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = text.find('\0');
    const std::string_view a = text.substr(0, split);
    const std::string_view b = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    if (AppUpdate::isNewer(a, a) || AppUpdate::isNewer(b, b))
        __builtin_trap();
    if (AppUpdate::isNewer(a, b) && AppUpdate::isNewer(b, a))
        __builtin_trap();
    // Equal part lists compare equal both ways.
    if (AppUpdate::versionParts(a) == AppUpdate::versionParts(b) &&
        (AppUpdate::isNewer(a, b) || AppUpdate::isNewer(b, a)))
        __builtin_trap();
    return 0;
}
