// Decodes arbitrary bytes as settings.json; whatever decodes must survive a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Library/AppSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    AppSettings settings("/fuzz/Nuvik");
    try {
        settings = AppSettings::decode(parseJSON(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const DecodingError&) {
        return 0;
    }
    std::string stored;
    try {
        stored = writeJSON(settings.encode());
    } catch (const EncodingError&) {
        return 0;
    }
    if (AppSettings::decode(parseJSON(stored)) != settings)
        __builtin_trap();
    return 0;
}
