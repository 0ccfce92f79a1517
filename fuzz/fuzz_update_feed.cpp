// Reads arbitrary bytes as the update feed; a release that decodes survives an encode and a decode
// unchanged, and anything else is refused with the feed's own error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Installers/AppUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    std::optional<AppRelease> release;
    try {
        release = AppUpdate::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const NuvikError& error) {
        if (error.errorCase() != NuvikError::Case::downloadFailed)
            __builtin_trap();
        return 0;
    }
    if (AppUpdate::decode(writeJSON(release->encode())) != *release)
        __builtin_trap();
    // The decision never fails, whatever the versions hold.
    AppUpdate::result(*release, "1.0", {"macOS", 14, 6, 1});
    return 0;
}
