/*
 * Checks how the architectures of a Wine binary are read from its first bytes, and how a version
 * is taken from Wine's output. Small helpers assemble universal and thin Mach-O headers byte by
 * byte, which lets the table cover truncated and oversized headers without real binaries. A second
 * test sends the same kind of header through files, a link and a directory. The version cases
 * stand apart and work on plain strings.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "NuvikCore/Wine/MachOInspector.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

using A = HostArchitecture;
using MachOInspector::Result;

using Bytes = std::vector<unsigned char>;

// Highest byte first: 0xCAFEBABE is stored as CA FE BA BE, the order used throughout a universal
// header.
void putBigEndian(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}
void putLittleEndian(Bytes& b, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}

// A universal header declaring `declared` entries and holding the given CPU types.
Bytes universal(std::uint32_t magic, std::uint32_t declared, std::vector<std::uint32_t> cpuTypes) {
    Bytes b;
    putBigEndian(b, magic);
    putBigEndian(b, declared);
    // An entry takes 20 bytes with 32-bit offsets and 32 bytes with 64-bit offsets. The CPU type
    // fills the first 4, so the resize below adds 16 or 28 zero bytes.
    const std::size_t entrySize = magic == 0xCAFEBABF ? 32 : 20;
    for (auto cpu : cpuTypes) {
        putBigEndian(b, cpu);
        b.resize(b.size() + entrySize - 4, 0);
    }
    return b;
}

// The magic is given in the order its bytes lie in the file, CF FA ED FE, hence big-endian; the
// CPU type that follows is little-endian, as in a real thin binary for these CPUs.
Bytes thin(std::uint32_t magic, std::uint32_t cpuType) {
    Bytes b;
    putBigEndian(b, magic);
    putLittleEndian(b, cpuType);
    b.resize(32, 0);
    return b;
}

Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

TEST(MachOInspector, ClassifiesHeaders) {
    // Both values carry the 64-bit flag 0x01000000 on top of the CPU family, 7 or 12. A bare 7 is
    // therefore 32-bit Intel, which the cases below expect to be left out of the result.
    constexpr std::uint32_t x64 = 0x01000007, arm = 0x0100000C;
    Bytes truncated = universal(0xCAFEBABE, 3, {x64, arm, x64});
    // The header still declares three entries but the data stops after 59 bytes. The third CPU
    // type is complete, yet its entry is not reported.
    truncated.resize(8 + 20 + 20 + 11); // the third entry ends before its first 12 bytes
    struct Case {
        const char* name;
        Bytes bytes;
        Result expected;
    };
    // Architectures come back in file order with repeats kept. A recognised header with no usable
    // entry gives an empty machO result, which is distinct from unknown. The script mark alone is
    // not enough: the 5-byte text starts with #! and is still unknown.
    const Case cases[] = {
        {"universal x86_64 then arm64", universal(0xCAFEBABE, 2, {x64, arm}), Result::machO({A::x86_64, A::arm64})},
        {"universal with 64-bit offsets", universal(0xCAFEBABF, 2, {arm, x64}), Result::machO({A::arm64, A::x86_64})},
        {"universal: duplicates kept, others dropped", universal(0xCAFEBABE, 3, {x64, 7, x64}),
         Result::machO({A::x86_64, A::x86_64})},
        {"universal declaring 40 entries is read for 16",
         [&] {
             std::vector<std::uint32_t> cpus(40, x64);
             return universal(0xCAFEBABE, 40, cpus);
         }(),
         Result::machO(std::vector<A>(16, A::x86_64))},
        {"universal cut short", truncated, Result::machO({A::x86_64, A::arm64})},
        {"universal with no entries", universal(0xCAFEBABE, 0, {}), Result::machO({})},
        {"thin 64-bit arm64", thin(0xCFFAEDFE, arm), Result::machO({A::arm64})},
        {"thin 64-bit x86_64", thin(0xCFFAEDFE, x64), Result::machO({A::x86_64})},
        {"thin 32-bit Intel (CPU type 7)", thin(0xCEFAEDFE, 7), Result::machO({})},
        {"shell script", text("#!/bin/sh\nexec wine64 \"$@\"\n"), Result::script()},
        {"5 bytes beginning with #!", text("#!/bi"), Result::unknown()},
        {"ELF",
         text("\x7f"
              "ELF\x02\x01\x01\x00\x00\x00"),
         Result::unknown()},
        {"empty", {}, Result::unknown()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MachOInspector::inspect(c.bytes), c.expected) << c.name;
}

TEST(MachOInspector, ReadsFilesThroughLinksAndOnlyTheirStart) {
    test::TempDir dir;
    Bytes header = universal(0xCAFEBABE, 2, {0x0100000C, 0x01000007});
    std::string bytes(header.begin(), header.end());
    // The 48 header bytes are followed by filler up to 1 MiB, which must not change the result.
    bytes.resize(1 << 20, 'x');
    test::writeFile(dir / "wine", bytes);
    std::filesystem::create_symlink(dir / "wine", dir / "link");
    EXPECT_EQ(MachOInspector::inspect(dir / "link"), Result::machO({A::arm64, A::x86_64}));
    // A path that does not exist and a directory both give unknown instead of an exception.
    EXPECT_EQ(MachOInspector::inspect(dir / "missing"), Result::unknown());
    EXPECT_EQ(MachOInspector::inspect(dir.path()), Result::unknown());
    // Debian's /usr/bin/wine is a shell script.
    test::writeFile(dir / "script", "#!/bin/sh -e\n\nwine32=/usr/lib/wine/wine\n");
    EXPECT_EQ(MachOInspector::inspect(dir / "script"), Result::script());
}

TEST(WineBackend, ParseVersionTakesTheFirstNonEmptyLine) {
    struct Case {
        std::string output;
        std::optional<std::string> expected;
    };
    // Blanks around the line are trimmed, and U+2028 and U+2029 are stripped like line ends. The
    // lowercase prefix "wine-" must open the first non-empty line; a later line is not tried, so a
    // warning printed first yields no version. "wine-" alone gives an empty string, not an absent
    // value.
    const Case cases[] = {
        {"wine-9.0\n", "9.0"},
        {"wine-8.0 (Debian 8.0~repack-4)\n", "8.0 (Debian 8.0~repack-4)"},
        {"  \twine-9.0  \n", "9.0"},
        {"\n\r\nwine-7.7\r\nsecond line\n", "7.7"},
        {"\u2028wine-10.1\u2029", "10.1"},
        {"\u00A0wine-9.0\u3000", "9.0"}, // Unicode space separators are blanks too
        {"Wine-9.0\n", std::nullopt},
        {"", std::nullopt},
        {"wine-", ""},
        {"it looks like wine32 is missing\nwine-8.0\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WineBackend::parseVersion(c.output), c.expected) << c.output;
}

} // namespace
} // namespace nuvik
