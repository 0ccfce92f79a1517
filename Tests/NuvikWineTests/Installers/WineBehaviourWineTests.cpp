// The behaviour the installers rely on, checked against the Wine installed on this machine.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "NuvikCore/Installers/WineBehaviour.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

// The redirection is added to the end of the command, so it covers the last program of the line;
// error output is dropped. Each call writes the same out.txt, which the shell empties first, so a
// program that prints nothing gives an empty string and an earlier result survives just in the
// string returned for it.
std::string output(const WineSandbox& sandbox, const std::string& command, int* status = nullptr) {
    const fs::path out = sandbox.root() / "out.txt";
    const int rc = sandbox.shell(command + " > '" + out.string() + "' 2>/dev/null");
    if (status)
        *status = rc;
    return readFile(out);
}

TEST(WineBehaviourWine, AnInitialisedEnvironmentAndWinesOwnDLLs) {
    WineSandbox sandbox;
    EXPECT_TRUE(WineBehaviour::isInitialized(sandbox.prefix()));
    EXPECT_TRUE(WineBehaviour::isBuiltinDLL(sandbox.prefix() / WineBehaviour::system32 / "kernel32.dll"));
    EXPECT_TRUE(WineBehaviour::isBuiltinDLL(sandbox.prefix() / WineBehaviour::system32 / "msvcrt.dll"));
    // A DLL built elsewhere does not carry the mark.
    EXPECT_FALSE(WineBehaviour::isBuiltinDLL(winFixture("probe.dll")));
}

TEST(WineBehaviourWine, RegistryImportQueryAndTextForm) {
    WineSandbox sandbox;
    const fs::path reg = sandbox.root() / "value.reg";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before Wine reads it.
    std::ofstream(reg) << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Nuvik\\Probe]\r\n"
                          "\"Version\"=\"v14.40.33810.00\"\r\n\"Installed\"=dword:00000001\r\n";
    EXPECT_EQ(sandbox.shell("timeout 120 wine reg import '" + WineBehaviour::windowsPath(reg) + "' >/dev/null 2>&1"),
              0);
    int status = -1;
    const std::string query =
        output(sandbox, "timeout 120 wine reg query 'HKLM\\Software\\Nuvik\\Probe' /v Version", &status);
    EXPECT_EQ(status, 0);
    // The value must fill the rest of its line: the last \s takes the CR or newline after it, so a
    // longer value such as v14.40.33810.001 would not match.
    EXPECT_TRUE(std::regex_search(query, std::regex(R"((^|\n)\s*Version\s+REG_SZ\s+v14\.40\.33810\.00\s)"))) << query;

    // The next lines read the registry file itself, and Wine's server holds changes in memory
    // until it flushes them. Without this stop the new key could be absent from the file.
    sandbox.stopServer();
    const std::string system = readFile(sandbox.prefix() / WineBehaviour::systemRegistryFile);
    const std::string header = WineBehaviour::registrySectionHeader("Software\\Nuvik\\Probe");
    // The newline pins the header to the start of a line, and the space after it is where Wine
    // writes the key's modification time.
    const std::size_t at = system.find("\n" + header + " ");
    ASSERT_NE(at, std::string::npos) << header;
    // A section runs to the next blank line. For the last section the search gives npos, and
    // substr then cuts at the end of the text.
    const std::string section = system.substr(at, system.find("\n\n", at) - at);
    EXPECT_NE(section.find("\n\"Version\"=\"v14.40.33810.00\""), std::string::npos) << section;
    EXPECT_NE(section.find("\n\"Installed\"=dword:00000001"), std::string::npos) << section;
}

TEST(WineBehaviourWine, DriveZShowsTheHostRoot) {
    WineSandbox sandbox;
    writeFile(sandbox.root() / "seen from wine.txt", "host file\r\n");
    // The file name holds spaces, so the double quotes keep the path one argument for the shell.
    const std::string text =
        output(sandbox, "timeout 120 wine cmd /c type \"" +
                            WineBehaviour::windowsPath(sandbox.root() / "seen from wine.txt") + "\"");
    EXPECT_NE(text.find("host file"), std::string::npos) << text;
}

TEST(WineBehaviourWine, AppwizNamesTheWineMonoPackageAndItsDigests) {
    // Debian keeps the runtime's lib/wine folders under the multiarch library folder.
    const fs::path appwiz = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/appwiz.cpl";
    if (!fs::exists(appwiz))
        GTEST_SKIP() << "no appwiz.cpl at " << appwiz;
    const std::string bytes = readFile(appwiz);
    std::string wide;
    // Each ASCII character becomes itself and a zero byte, so the 10 characters give the 20 bytes
    // to look for.
    for (char c : std::string("wine-mono-")) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    EXPECT_NE(bytes.find(wide), std::string::npos) << "UTF-16LE file name";
    const std::regex digest("[0-9a-f]{64}");
    bool found = false;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), digest); it != std::sregex_iterator(); ++it) {
        // This is the index of the byte just after the match: a match at 100 covers 100 to 163, so
        // 164 is tested. In a run of 65 hex digits that byte is another digit, and the run is not
        // counted.
        const std::size_t end = static_cast<std::size_t>(it->position() + 64);
        if (end < bytes.size() && bytes[end] == '\0')
            found = true;
    }
    EXPECT_TRUE(found) << "a 64-digit digest followed by a zero byte";
}

} // namespace
