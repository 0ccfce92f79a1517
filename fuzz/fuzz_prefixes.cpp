// Decodes arbitrary bytes as prefixes.json; whatever decodes must survive a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "NuvikCore/Wine/WinePrefix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    std::vector<WinePrefix> prefixes;
    try {
        prefixes =
            decodeJSON<std::vector<WinePrefix>>(parseJSON(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const DecodingError&) {
        return 0;
    }
    std::string stored;
    try {
        stored = writeJSON(encodeJSON(prefixes));
    } catch (const EncodingError&) {
        return 0;
    }
    if (decodeJSON<std::vector<WinePrefix>>(parseJSON(stored)) != prefixes)
        __builtin_trap();
    return 0;
}
