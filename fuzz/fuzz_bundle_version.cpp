// Reads arbitrary bytes as a framework's Info.plist (XML or binary): never crashes, a version is only
// reported for a dictionary, reading the same bytes again gives the same answer, and bytes that the
// screening refuses never count as a dictionary.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Base/PropertyList.h"
#include "NuvikCore/Installers/D3DMetalImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> version;
    const bool dictionary = D3DMetalImporter::bundleVersion(bytes, version);
    if (!dictionary && version)
        __builtin_trap();
    if (dictionary && PropertyList::refusal(bytes))
        __builtin_trap();
    std::optional<std::string> again;
    if (D3DMetalImporter::bundleVersion(bytes, again) != dictionary || again != version)
        __builtin_trap();
    return 0;
}
