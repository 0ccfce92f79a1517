// Decodes arbitrary bytes as stored game traits; whatever decodes must survive a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Library/GameTraits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    GameTraits traits;
    try {
        traits = GameTraits::decode(parseJSON(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const DecodingError&) {
        return 0;
    }
    if (GameTraits::decode(parseJSON(writeJSON(traits.encode()))) != traits)
        __builtin_trap();
    return 0;
}
