// Reads arbitrary bytes as a runtime's appwiz.cpl; whatever expectation comes out must name a plain
// file name, a version of digits and dots, and only 64-digit lower-case digests that occur in the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NuvikCore/Installers/WineMono.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nuvik;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto expectation = WineMono::expectation(bytes);
    if (!expectation)
        return 0;
    const std::string& name = expectation->fileName;
    if (!name.starts_with("wine-mono-") || !name.ends_with(".msi") || name.size() > 64 ||
        name.find_first_of("/\\ ") != std::string::npos || name.find("..") != std::string::npos)
        __builtin_trap();
    if (expectation->version.empty() || expectation->version.find_first_not_of("0123456789.") != std::string::npos)
        __builtin_trap();
    if (expectation->checksums.empty())
        __builtin_trap();
    for (const auto& digest : expectation->checksums) {
        if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos ||
            bytes.find(digest) == std::string_view::npos)
            __builtin_trap();
    }
    if (expectation->downloadURL().host() != WineMono::downloadHost)
        __builtin_trap();
    return 0;
}
