// Builds the smallest bytes that carry a PE header with chosen fields, for header-reading tests.
#pragma once

#include <cstdint>
#include <string>

namespace nuvik::test {

// Writes the chosen fields little-endian into a zero-filled buffer at fixed distances from the PE
// signature, so whatever has no field here reads as zero.
struct SyntheticPE {
    std::uint32_t signatureOffset = 64;
    std::uint16_t machine = 0x8664;
    std::uint16_t magic = 0x020B;
    std::uint16_t characteristics = 0x0022;
    std::uint16_t subsystem = 3;
    // Bytes after signature offset + 94; negative cuts the header short.
    long extra = 0;

    // Takes effect only when combined into characteristics; bytes() does not add it.
    static constexpr std::uint16_t dllFlag = 0x2000;

    std::string bytes() const {
        const long size = static_cast<long>(signatureOffset) + 94 + extra;
        // Holds at least 64 bytes while being filled, because the writes up to offset 63 are
        // unchecked; the last resize cuts it to the requested size.
        std::string out(static_cast<std::size_t>(size < 64 ? 64 : size), '\0');
        auto put16 = [&](std::size_t at, std::uint16_t v) {
            // Drops a field that does not fit whole: with extra = -1 the size is 157, so the
            // subsystem at 156 stays zero.
            if (at + 1 >= out.size())
                return;
            out[at] = static_cast<char>(v & 0xFF);
            out[at + 1] = static_cast<char>(v >> 8);
        };
        out[0] = 'M';
        out[1] = 'Z';
        for (int i = 0; i < 4; ++i)
            out[60 + i] = static_cast<char>((signatureOffset >> (8 * i)) & 0xFF);
        const std::size_t e = signatureOffset;
        if (e + 3 < out.size()) {
            out[e] = 'P';
            out[e + 1] = 'E';
        }
        put16(e + 4, machine);
        put16(e + 22, characteristics);
        put16(e + 24, magic);
        put16(e + 92, subsystem);
        out.resize(static_cast<std::size_t>(size < 0 ? 0 : size));
        return out;
    }
};

} // namespace nuvik::test
