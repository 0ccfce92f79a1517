// The two readers of what a Wine runtime gives us: the Mach-O header of its `wine` executable and
// the text `wine --version` prints. Neither may crash, and each answer must follow from the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "NuvikCore/Wine/MachOInspector.h"
#include "NuvikCore/Wine/WineBackend.h"

using namespace nuvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto result = MachOInspector::inspect(std::span<const unsigned char>(data, size));
    using Kind = MachOInspector::Result::Kind;
    if (size < 8 && result.kind != Kind::unknown)
        std::abort();
    if (result.kind == Kind::script && !(data[0] == '#' && data[1] == '!'))
        std::abort();
    if (result.kind != Kind::machO && !result.architectures.empty())
        std::abort();
    if (result.architectures.size() > 16)
        std::abort();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto version = WineBackend::parseVersion(text)) {
        // The version is the rest of a line that began with "wine-".
        if (text.find("wine-" + *version) == std::string_view::npos)
            std::abort();
    }
    return 0;
}
