// Decodes arbitrary bytes as a game-scan cache file; whatever decodes must survive a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Wine/GameScanCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    GameScanCache::File file;
    try {
        file = GameScanCache::File::decode(parseJSON(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const DecodingError&) {
        return 0;
    }
    if (GameScanCache::File::decode(parseJSON(writeJSON(file.encode()))) != file)
        __builtin_trap();
    return 0;
}
