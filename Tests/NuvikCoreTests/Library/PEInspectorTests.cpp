/*
 * Windows executable headers are built byte by byte, spoiled in one place at a time, or read from
 * real files, and the inspector's answer is compared with the expected machine, image width, DLL
 * flag and subsystem. Its two entry points report refusal differently: bytes in memory give an
 * empty optional, while a path throws a NuvikError. The in-memory tests therefore go through
 * parse, and the file tests write into a temporary folder and catch. A last group ties the enum
 * values to their texts, which serve in JSON as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Library/PEInspector.h"
#include "Support/SyntheticPE.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using nuvik::test::SyntheticPE;
namespace fs = std::filesystem;

namespace {

// Selects the in-memory overload by viewing the characters as unsigned bytes. The span owns
// nothing, so the string has to live until the call returns, which a temporary argument does.
std::optional<PEInfo> parse(const std::string& bytes) {
    return PEInspector::inspect(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Writes e at bytes 60 to 63, lowest byte first, where the DOS header keeps the offset of the PE
// signature: 0xFFFFFFB0 is stored as B0 FF FF FF. The buffer must hold at least 64 bytes.
void setSignatureOffset(std::string& bytes, std::uint32_t e) {
    for (int i = 0; i < 4; ++i)
        bytes[60 + i] = static_cast<char>((e >> (8 * i)) & 0xFF);
}

} // namespace

TEST(PEInspector, ParsesTheHeaderFieldsOfSyntheticImages) {
    struct Case {
        const char* name;
        SyntheticPE pe;
        PEInfo expected;
    };
    // The six numbers are signature offset, machine, optional-header magic, characteristics,
    // subsystem, and bytes added after e + 94. That sum is 4 signature bytes, 20 of file header
    // and 70 of optional header, up to the end of the subsystem field. The width follows the magic
    // alone, so an x86 machine with 0x020B still counts as 64-bit. With offset 4, bytes 60 to 63
    // lie inside the optional header as well, at e + 56, without disturbing the fields read.
    const Case cases[] = {
        {"x64 DLL asking for the GUI",
         {64, 0x8664, 0x020B, 0x2022, 2, 0},
         {PEMachine::x64, true, true, PESubsystem::gui}},
        {"x86 console program",
         {64, 0x014C, 0x010B, 0x0102, 3, 0},
         {PEMachine::x86, false, false, PESubsystem::console}},
        {"ARM64 program", {128, 0xAA64, 0x020B, 0x0022, 2, 0}, {PEMachine::arm64, true, false, PESubsystem::gui}},
        {"ARM64EC DLL", {128, 0xA641, 0x020B, 0x2022, 3, 0}, {PEMachine::arm64ec, true, true, PESubsystem::console}},
        {"32-bit ARM is unknown",
         {64, 0x01C4, 0x010B, 0x0102, 2, 0},
         {PEMachine::unknown, false, false, PESubsystem::gui}},
        {"machine and magic are not cross-checked",
         {64, 0x014C, 0x020B, 0x0022, 3, 0},
         {PEMachine::x86, true, false, PESubsystem::console}},
        {"native subsystem", {64, 0x8664, 0x020B, 0x0022, 1, 0}, {PEMachine::x64, true, false, PESubsystem::other}},
        {"Windows CE subsystem", {64, 0x8664, 0x020B, 0x0022, 9, 0}, {PEMachine::x64, true, false, PESubsystem::other}},
        {"EFI application", {64, 0x8664, 0x020B, 0x0022, 10, 0}, {PEMachine::x64, true, false, PESubsystem::other}},
        {"header ending exactly at e + 94",
         {200, 0x8664, 0x020B, 0x0022, 3, 0},
         {PEMachine::x64, true, false, PESubsystem::console}},
        {"signature offset in the DOS header's own bytes",
         {4, 0x8664, 0x020B, 0x0022, 3, 0},
         {PEMachine::x64, true, false, PESubsystem::console}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = parse(c.pe.bytes());
        // Stops the test before an empty optional is dereferenced.
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(*info, c.expected);
    }
}

TEST(PEInspector, RefusesBytesThatAreNotAnAcceptedImage) {
    // The unspoiled image must be accepted first; otherwise the refusals below could all have some
    // other cause.
    const std::string good = SyntheticPE{}.bytes();
    ASSERT_TRUE(parse(good).has_value());

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", ""});
    // One byte less than the 64-byte DOS header, so the signature offset at its end is incomplete.
    cases.push_back({"63 bytes of a good header", good.substr(0, 63)});
    {
        std::string b = good;
        // The right two letters in the wrong order.
        b[0] = 'Z';
        b[1] = 'M';
        cases.push_back({"no MZ", b});
    }
    {
        std::string b = good;
        setSignatureOffset(b, 0);
        cases.push_back({"signature offset 0", b});
    }
    // 200 + 94 - 1 = 293 bytes, so the subsystem field is cut in half.
    cases.push_back({"one byte short of e + 94", SyntheticPE{200, 0x8664, 0x020B, 0x0022, 3, -1}.bytes()});
    {
        std::string b = good;
        // The offset itself lies inside the buffer, but the four signature bytes starting there do
        // not.
        setSignatureOffset(b, static_cast<std::uint32_t>(b.size() - 1));
        cases.push_back({"signature offset at the last byte", b});
    }
    {
        std::string b = good;
        setSignatureOffset(b, 0xFFFFFFFFu);
        cases.push_back({"signature offset 0xFFFFFFFF", b});
    }
    {
        // e + 94 wraps to 0x4E in 32 bits; the buffer is larger than that.
        std::string b = good;
        // This offset is 80 below 2^32, so adding 94 in 32-bit arithmetic leaves 14, which would
        // pass a length check and send the read far outside the buffer. The sum needs a wider
        // type.
        setSignatureOffset(b, 0xFFFFFFB0u);
        cases.push_back({"signature offset that wraps in 32 bits", b});
    }
    {
        std::string b = good;
        // The default signature offset is 64, so this replaces the E of "PE".
        b[65] = 'X';
        cases.push_back({"no PE signature", b});
    }
    {
        std::string b = good;
        // The signature is four bytes long, and the two after the letters must be zero.
        b[66] = 1;
        cases.push_back({"PE signature without its zero bytes", b});
    }
    // The accepted images above carry 0x010B or 0x020B; these two have a complete header and fail
    // on the magic alone.
    cases.push_back({"optional-header magic 0x0107", SyntheticPE{64, 0x8664, 0x0107, 0x0022, 3, 0}.bytes()});
    cases.push_back({"ROM magic 0x0000", SyntheticPE{64, 0x8664, 0x0000, 0x0022, 3, 0}.bytes()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse(c.bytes).has_value());
    }
}

TEST(PEInspector, FileReadingStopsAt4096Bytes) {
    test::TempDir dir;
    struct Case {
        std::uint32_t offset;
        bool fileAccepted;
    };
    // 4002 + 94 = 4096 is the last offset whose header fits in the bytes read.
    for (const Case c : {Case{4002, true}, Case{4003, false}, Case{5000, false}}) {
        SCOPED_TRACE(c.offset);
        // The 1000 extra bytes make each file longer than 4096, for example 4003 + 94 + 1000 =
        // 5097. A refusal then comes from the limit on reading, not from a short file.
        SyntheticPE pe{c.offset, 0x8664, 0x020B, 0x0022, 3, 1000};
        const std::string bytes = pe.bytes();
        ASSERT_TRUE(parse(bytes).has_value()) << "in memory every byte is there";
        const fs::path file = dir / ("image-" + std::to_string(c.offset) + ".exe");
        test::writeFile(file, bytes);
        if (c.fileAccepted) {
            EXPECT_EQ(PEInspector::inspect(file).machine, PEMachine::x64);
        } else {
            try {
                PEInspector::inspect(file);
                // FAIL records the failure and returns from the test; it does not throw, so the
                // handler below cannot swallow it.
                FAIL() << "accepted";
            } catch (const NuvikError& e) {
                // The comparison covers the text inside the error too: the bare file name, without
                // its folder.
                EXPECT_EQ(e, NuvikError::notAWindowsExecutable(file.filename().string()));
            }
        }
    }
}

TEST(PEInspector, FileErrorsNameTheFullPathOrTheFileName) {
    test::TempDir dir;
    // The folder "sub" does not exist either. A file that cannot be found is reported with its
    // full path, which tells the user where it was looked for.
    const fs::path missing = dir / "sub" / "Missing.exe";
    try {
        PEInspector::inspect(missing);
        FAIL() << "missing file read";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e, NuvikError::executableNotFound(missing.string()));
    }

    const fs::path text = dir / "readme.exe";
    // At 82 bytes the text is longer than a DOS header, so it is refused for its content and not
    // for its length.
    test::writeFile(text, "This is not a program, only some text that is long enough to pass the size check.\n");
    const fs::path empty = dir / "empty.exe";
    test::writeFile(empty, "");
    // An empty file and a folder count as present but not executable, so they get the same error
    // as the text, with just the last part of the path.
    for (const fs::path& p : {text, empty, dir.path()}) {
        SCOPED_TRACE(p);
        try {
            PEInspector::inspect(p);
            FAIL() << "accepted";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e, NuvikError::notAWindowsExecutable(p.filename().string()));
        }
    }
}

TEST(PEInspector, ReadsEveryImageWineShips) {
    const fs::path folder = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "Wine's x64 images are not installed";
    int images = 0, dlls = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Skips subfolders and other special entries, which would throw and end the test.
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path());
        const PEInfo info = PEInspector::inspect(entry.path());
        EXPECT_EQ(info.machine, PEMachine::x64);
        EXPECT_TRUE(info.is64BitImage);
        // Checked in one direction: a .dll must carry the DLL flag, but nothing is claimed about
        // files with other extensions.
        if (entry.path().extension() == ".dll") {
            EXPECT_TRUE(info.isDLL);
            ++dlls;
        }
        ++images;
    }
    // Without a minimum, a nearly empty folder would pass with hardly anything checked.
    EXPECT_GT(images, 100);
    EXPECT_GT(dlls, 100);
    EXPECT_EQ(PEInspector::inspect(folder / "notepad.exe"), (PEInfo{PEMachine::x64, true, false, PESubsystem::gui}));
    EXPECT_EQ(PEInspector::inspect(folder / "cmd.exe"), (PEInfo{PEMachine::x64, true, false, PESubsystem::console}));
}

TEST(PEInspector, ReadsTheMinGWBuiltPrograms) {
    struct Case {
        const char* file;
        PEInfo expected;
    };
    // Each program exists as a 64-bit and an i686 build, which exercises both header layouts with
    // a real linker's output. The DLLs show that the DLL flag and the subsystem are read
    // independently.
    const Case cases[] = {
        {"console.exe", {PEMachine::x64, true, false, PESubsystem::console}},
        {"console-i686.exe", {PEMachine::x86, false, false, PESubsystem::console}},
        {"gui.exe", {PEMachine::x64, true, false, PESubsystem::gui}},
        {"gui-i686.exe", {PEMachine::x86, false, false, PESubsystem::gui}},
        {"probe.dll", {PEMachine::x64, true, true, PESubsystem::console}},
        {"probe-i686.dll", {PEMachine::x86, false, true, PESubsystem::console}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = test::winFixture(c.file);
        // A missing fixture is a failure here, not a reason to skip.
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(PEInspector::inspect(file), c.expected);
    }
}

TEST(PEMachine, RawValuesAreTheStoredAndShownTexts) {
    struct Case {
        PEMachine machine;
        const char* raw;
        bool supported;
    };
    // The same text is used for JSON and for display, so rewording one also changes what decodes.
    // ARM64 and ARM64EC are recognised but not supported.
    const Case cases[] = {{PEMachine::x86, "x86 (32-bit)", true},
                          {PEMachine::x64, "x86-64", true},
                          {PEMachine::arm64, "ARM64", false},
                          {PEMachine::arm64ec, "ARM64EC", false},
                          {PEMachine::unknown, "Unknown", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.machine), c.raw);
        EXPECT_EQ(fromRaw<PEMachine>(c.raw), c.machine);
        EXPECT_EQ(decodeJSON<PEMachine>(Json(c.raw)), c.machine);
        EXPECT_EQ(encodeJSON(c.machine), Json(c.raw));
        EXPECT_EQ(isSupportedByWineOnMac(c.machine), c.supported);
    }
    // Near misses such as the enumerator names or another letter case must not match. fromRaw
    // answers with nothing, while the JSON decoder throws.
    for (const char* bad : {"x86", "x64", "arm64", "unknown", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fromRaw<PEMachine>(bad).has_value());
        EXPECT_THROW(decodeJSON<PEMachine>(Json(bad)), DecodingError);
    }
    EXPECT_EQ(rawValue(PESubsystem::gui), "Windows GUI");
    EXPECT_EQ(rawValue(PESubsystem::console), "Console");
    EXPECT_EQ(rawValue(PESubsystem::other), "Other");
    EXPECT_EQ(fromRaw<PESubsystem>("Console"), PESubsystem::console);
    EXPECT_FALSE(fromRaw<PESubsystem>("console").has_value());
}
