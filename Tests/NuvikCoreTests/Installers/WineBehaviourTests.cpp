/*
 * Checks how facts about Wine are read from files and how paths and registry keys are spelled for
 * it. The environment test adds files one at a time, so each answer changes because of the file
 * just written.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Installers/WineBehaviour.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

TEST(WineBehaviour, EnvironmentStateFromItsFiles) {
    TempDir dir;
    const fs::path prefix = dir / "prefix";
    fs::create_directories(prefix);
    EXPECT_FALSE(WineBehaviour::isInitialized(prefix));
    writeFile(prefix / "system.reg", "WINE REGISTRY Version 2\n");
    EXPECT_FALSE(WineBehaviour::isInitialized(prefix)) << "no drive_c yet";
    fs::create_directories(prefix / "drive_c/windows/system32");
    EXPECT_TRUE(WineBehaviour::isInitialized(prefix));
    // A folder that does not exist gives false, not an exception.
    EXPECT_FALSE(WineBehaviour::isInitialized(dir / "missing"));

    // The prefix already counts as initialized here, so 32-bit support is a separate question,
    // settled by the file in syswow64.
    EXPECT_FALSE(WineBehaviour::supports32Bit(prefix));
    writeFile(prefix / "drive_c/windows/syswow64/kernel32.dll", "MZ");
    EXPECT_TRUE(WineBehaviour::supports32Bit(prefix));
}

// The marker takes bytes 64 to 79, so a file of exactly 80 bytes passes and one of 79 fails. The
// same text at offset 0 does not count.
TEST(WineBehaviour, BuiltinMarkAtOffset64) {
    TempDir dir;
    const std::string header(64, 'x');
    const struct {
        const char* name;
        std::string bytes;
        bool builtin;
    } cases[] = {
        {"marked", header + "Wine builtin DLL" + std::string(100, '\0'), true},
        {"marked, nothing after", header + "Wine builtin DLL", true},
        {"cut short", header + "Wine builtin DL", false},
        {"elsewhere", "Wine builtin DLL" + header, false},
        {"other text", header + "Wine placeholder", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        writeFile(dir / c.name, c.bytes);
        EXPECT_EQ(WineBehaviour::isBuiltinDLL(dir / c.name), c.builtin) << c.name;
    }
    EXPECT_FALSE(WineBehaviour::isBuiltinDLL(dir / "missing"));
}

TEST(WineBehaviour, NamesInsideWine) {
    EXPECT_EQ(WineBehaviour::windowsPath("/home/me/Games/setup.exe"), "Z:\\home\\me\\Games\\setup.exe");
    EXPECT_EQ(WineBehaviour::windowsPath("/"), "Z:\\");
    // Each single backslash of the key is doubled inside the brackets; the C++ literals double
    // them once more.
    EXPECT_EQ(WineBehaviour::registrySectionHeader("Software\\Microsoft\\VisualStudio\\14.0"),
              "[Software\\\\Microsoft\\\\VisualStudio\\\\14.0]");
}

} // namespace
