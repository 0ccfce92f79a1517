// Reads arbitrary text as Wine's system.reg, as `reg query` output and as a download address; the
// readers never fail, and what they find is a part of the text they were given.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Installers/VisualCppRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    using Architecture = VisualCppRuntime::Architecture;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const Architecture architecture : {Architecture::x64, Architecture::x86}) {
        const auto version = VisualCppRuntime::registryVersion(architecture, text);
        if (version && *version != "installed" && text.find(*version) == std::string_view::npos)
            __builtin_trap();
    }
    if (const auto version = VisualCppRuntime::parseQuery(text)) {
        if (version->empty() || text.find(*version) == std::string_view::npos)
            __builtin_trap();
    }
    if (const auto url = URL::parse(text)) {
        if (const auto hash = VisualCppRuntime::expectedHash(*url)) {
            if (hash->size() != 64 || hash->find_first_not_of("0123456789abcdef") != std::string::npos ||
                url->host() != VisualCppRuntime::trustedHost)
                __builtin_trap();
        }
    }
    return 0;
}
