// PE header parsing over arbitrary bytes: never reads past the buffer (ASan watches), and whatever
// it accepts starts with "MZ" and carries a PE signature inside the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "NuvikCore/Library/PEInspector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size heap copy lets the sanitizer catch a read one byte past the end.
    std::vector<std::uint8_t> bytes(data, data + size);
    const auto info = nuvik::PEInspector::inspect(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    if (!info)
        return 0;
    if (size < 64 || bytes[0] != 'M' || bytes[1] != 'Z')
        std::abort();
    const std::uint64_t e = static_cast<std::uint64_t>(bytes[60]) | (static_cast<std::uint64_t>(bytes[61]) << 8) |
                            (static_cast<std::uint64_t>(bytes[62]) << 16) |
                            (static_cast<std::uint64_t>(bytes[63]) << 24);
    if (e == 0 || e + 94 > size || bytes[e] != 'P' || bytes[e + 1] != 'E')
        std::abort();
    if (info->is64BitImage != (bytes[e + 24] == 0x0B && bytes[e + 25] == 0x02))
        std::abort();
    return 0;
}
