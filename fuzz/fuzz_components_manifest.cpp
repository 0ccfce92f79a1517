// Decodes arbitrary bytes as components.json; whatever decodes must survive an encode and a decode
// unchanged, and resolving it against a manifest address leaves absolute package addresses alone.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Installers/ComponentManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    std::optional<ComponentManifest> manifest;
    try {
        manifest = ComponentManifest::decode(parseJSON(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const DecodingError&) {
        return 0;
    }
    if (ComponentManifest::decode(parseJSON(writeJSON(manifest->encode()))) != *manifest)
        __builtin_trap();
    static const URL base = *URL::parse("https://downloads.example/releases/components.json");
    const ComponentManifest resolved = manifest->resolved(base);
    if (resolved.runtimes.size() != manifest->runtimes.size())
        __builtin_trap();
    for (std::size_t i = 0; i < resolved.runtimes.size(); ++i) {
        // An address with a scheme is never changed by resolution.
        const URL& before = manifest->runtimes[i].url;
        if (before.hasScheme() && !(resolved.runtimes[i].url == before))
            __builtin_trap();
    }
    return 0;
}
