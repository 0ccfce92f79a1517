/*
 * Classifies a file by its header as Mach-O, script or unknown, and lists the architectures it
 * recognises. The path overload reads the start of a regular file and hands the bytes to the span
 * overload, which does the parsing.
 */
#include "NuvikCore/Wine/MachOInspector.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NuvikCore/Platform/Process.h"

namespace nuvik::MachOInspector {

namespace {

constexpr std::uint32_t cpuTypeX86_64 = 0x01000007;
constexpr std::uint32_t cpuTypeARM64 = 0x0100000C;

// Both readers need four bytes from `at` on and check nothing themselves; the callers compare with
// the size first.
std::uint32_t bigEndian(std::span<const unsigned char> d, std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 |
           std::uint32_t(d[at + 3]);
}

std::uint32_t littleEndian(std::span<const unsigned char> d, std::size_t at) {
    return std::uint32_t(d[at + 3]) << 24 | std::uint32_t(d[at + 2]) << 16 | std::uint32_t(d[at + 1]) << 8 |
           std::uint32_t(d[at]);
}

std::optional<HostArchitecture> architecture(std::uint32_t cpuType) {
    if (cpuType == cpuTypeX86_64)
        return HostArchitecture::x86_64;
    if (cpuType == cpuTypeARM64)
        return HostArchitecture::arm64;
    return std::nullopt;
}

} // namespace

Result inspect(const std::filesystem::path& file) {
    // open() follows links; O_NONBLOCK keeps a FIFO from blocking the read.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return Result::unknown();
    struct stat info {};
    // Asks the open descriptor, so the check applies to the very file that is read. A directory
    // can be opened read-only and is turned away here.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Result::unknown();
    unsigned char bytes[4096];
    std::size_t length = 0;
    // One read may return fewer bytes than asked for, so it repeats until the buffer is full or
    // the file ends.
    while (length < sizeof bytes) {
        const ssize_t n = ::read(fd.get(), bytes + length, sizeof bytes - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Drops what was read before the error; the empty span then gives `unknown`.
            length = 0;
            break;
        }
        if (n == 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    return inspect(std::span<const unsigned char>(bytes, length));
}

Result inspect(std::span<const unsigned char> data) {
    // The first eight bytes hold the magic and the field after it, so later reads at offsets 0 and
    // 4 need no further check.
    if (data.size() < 8)
        return Result::unknown();
    if (data[0] == '#' && data[1] == '!')
        return Result::script();
    const std::uint32_t magic = bigEndian(data, 0);
    if (magic == 0xCAFEBABE || magic == 0xCAFEBABF) {
        const std::uint32_t count = bigEndian(data, 4);
        // Entries of the 64-bit universal form are longer, because their offsets and sizes are
        // wider.
        const std::size_t entrySize = magic == 0xCAFEBABF ? 32 : 20;
        std::vector<HostArchitecture> found;
        // The count comes from the file, so it is capped at 16 and each entry is also checked
        // against the bytes present.
        for (std::uint32_t i = 0; i < count && i < 16; ++i) {
            // With 20-byte entries the second starts at 8 + 20 = 28 and needs 40 bytes of data. A
            // shorter file keeps the architectures found so far.
            const std::size_t at = 8 + i * entrySize;
            if (at + 12 > data.size())
                break;
            if (auto a = architecture(bigEndian(data, at)))
                found.push_back(*a);
        }
        return Result::machO(std::move(found));
    }
    // The magic was read as big-endian, so a little-endian file's 0xFEEDFACF shows up as
    // 0xCFFAEDFE. Its CPU type must then be read as little-endian.
    if (magic == 0xCFFAEDFE || magic == 0xCEFAEDFE) {
        if (auto a = architecture(littleEndian(data, 4)))
            return Result::machO({*a});
        // Still a Mach-O file, only for a processor not recognised here; the empty list sets it
        // apart from `unknown`.
        return Result::machO({});
    }
    return Result::unknown();
}

} // namespace nuvik::MachOInspector
