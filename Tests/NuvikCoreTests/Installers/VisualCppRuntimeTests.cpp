/*
 * Follows Microsoft's Visual C++ installer from its download to a finished setup in a Wine
 * environment. An installer is accepted from the cache if its checksum file matches, and a
 * download has to pass checks on its address, its checksum and its file format. What counts as
 * installed is then decided by the DLLs in the environment, with the registry supplying the
 * version text. The early tests feed single functions with texts and small files, the download
 * tests talk to a ComponentServer, and the last one runs install() against shell scripts that act
 * as wine and wineserver. The two DLL builders and the registry text near the top of their tests
 * are shared between several of them.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "Support/ComponentServer.h"
#include "Support/EnvironmentScope.h"
#include "Support/HostInfoScope.h"
#include "Support/SyntheticPE.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;
using Architecture = VisualCppRuntime::Architecture;

namespace {

// A well-formed checksum of 64 lower-case hex digits that belongs to none of the test files.
// Cutting or adding a digit therefore gives the near misses of 63 and 65.
const std::string digest = "5f0c1a6b3b3d4e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f";

std::string upper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold, hence the step
    // through unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Returns an empty list for a missing folder too, so a caller that expects nothing left behind
// need not care whether the folder was made. The order of the names is whatever the directory
// iterator gives.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// The name "Games" matters: the refusal and failure messages expected further down quote it. With
// the default origin an environment gets past the read-only refusal that a crossover one meets.
WinePrefix prefixAt(const fs::path& path, PrefixOrigin origin = PrefixOrigin::nuvik) {
    return WinePrefix(Uuid::random(), "Games", path, std::nullopt, "win64", Date::now(), origin);
}

// A PE file with Wine's mark at offset 64, as Wine's own DLLs carry it.
std::string wineBuiltinDLL() {
    SyntheticPE pe;
    // The mark fills bytes 64 to 79, so the PE signature is moved to 128, out of its way. The text
    // is exactly 16 characters long and replaces 16 bytes, which leaves the file size and all
    // later offsets unchanged.
    pe.signatureOffset = 128;
    pe.characteristics |= SyntheticPE::dllFlag;
    pe.extra = 100;
    std::string bytes = pe.bytes();
    bytes.replace(64, 16, "Wine builtin DLL");
    return bytes;
}

// The counterpart of wineBuiltinDLL: a readable PE file with the DLL flag set but without the
// mark. Nothing in it names Microsoft, since a missing mark is what the check goes by.
std::string microsoftDLL() {
    SyntheticPE pe;
    pe.characteristics |= SyntheticPE::dllFlag;
    pe.extra = 100;
    return pe.bytes();
}

TEST(VisualCppRuntime, ArchitecturesNamesAndAddresses) {
    EXPECT_EQ(allCases<Architecture>(), (std::vector<Architecture>{Architecture::x64, Architecture::x86}));
    EXPECT_EQ(VisualCppRuntime::fileName(Architecture::x64), "VC_redist.x64.exe");
    EXPECT_EQ(VisualCppRuntime::fileName(Architecture::x86), "VC_redist.x86.exe");
    EXPECT_EQ(VisualCppRuntime::downloadURL(Architecture::x86).absoluteString(),
              "https://aka.ms/vs/17/release/vc_redist.x86.exe");
    EXPECT_EQ(VisualCppRuntime::approximateMegabytes(Architecture::x64), 26);
    EXPECT_EQ(VisualCppRuntime::approximateMegabytes(Architecture::x86), 14);
    // The lengths count the doubled backslashes of the registry file. For x64 the seven names have
    // 46 characters and the six separators two each, which makes 58, and the brackets add 2. The
    // x86 key has Wow6432Node in addition, 11 characters and one more separator, so 71.
    EXPECT_EQ(WineBehaviour::registrySectionHeader(VisualCppRuntime::registryKey(Architecture::x64)).size(), 58u + 2);
    EXPECT_EQ(WineBehaviour::registrySectionHeader(VisualCppRuntime::registryKey(Architecture::x86)).size(), 71u + 2);
}

TEST(VisualCppRuntime, ExpectedHashComesOnlyFromAnHTTPSAddressOnTheTrustedHost) {
    const std::string host = "download.visualstudio.microsoft.com";
    struct Case {
        std::string address;
        std::optional<std::string> hash;
    };
    // The host is compared without regard to letter case and the checksum comes back in lower
    // case, but the scheme must be exactly "https". The checksum has to be a whole path component
    // of 64 hex digits: 63, 65, or 64 with a "g" among them give nothing. Digits in the query are
    // not looked at, and a query behind a good path does no harm. A subdomain of the host is as
    // foreign as any other host.
    const Case cases[] = {
        {"https://" + host + "/download/pr/" + digest + "/VC_redist.x64.exe", digest},
        {"https://DOWNLOAD.VisualStudio.Microsoft.com/a/" + upper(digest), digest},
        // The first component of 64 digits wins.
        {"https://" + host + "/" + digest + "/" + std::string(64, 'a'), digest},
        {"https://" + host + "/" + digest + "?x=1", digest},
        {"https://" + host + "/a/" + digest.substr(1) + "/x", std::nullopt},
        {"https://" + host + "/a/" + digest + "0/x", std::nullopt},
        {"https://" + host + "/a/" + digest.substr(1) + "g/x", std::nullopt},
        {"https://" + host + "/download/VC_redist.x64.exe", std::nullopt},
        {"https://cdn." + host + "/" + digest + "/x", std::nullopt},
        {"https://example.com/" + digest + "/x", std::nullopt},
        {"http://" + host + "/" + digest + "/x", std::nullopt},
        {"HTTPS://" + host + "/" + digest + "/x", std::nullopt},
        {"https://" + host + "/x?" + digest, std::nullopt},
        {"file:///" + digest, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto url = URL::parse(c.address);
        // Without this stop, an address that failed to parse would be dereferenced below. It also
        // makes sure that an empty result comes from expectedHash and not from the parser.
        ASSERT_TRUE(url);
        EXPECT_EQ(VisualCppRuntime::expectedHash(*url), c.hash);
    }
}

TEST(VisualCppRuntime, FileChecksum) {
    TempDir dir;
    writeFile(dir / "empty", "");
    // An empty file has a checksum like any other. The missing file below gives nullopt, so
    // callers can tell the two apart.
    EXPECT_EQ(VisualCppRuntime::sha256Hex(dir / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(VisualCppRuntime::sha256Hex(dir / "missing"), std::nullopt);
    // The size is 3 MiB plus 5 bytes, so reading in blocks of, say, 64 KiB ends with a block of 5
    // bytes. Hashing that whole buffer again instead of its 5 bytes would change the result.
    std::string big(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeFile(dir / "big", big);
    EXPECT_EQ(VisualCppRuntime::sha256Hex(dir / "big"), sha256Of(big));
}

TEST(VisualCppRuntime, CachedInstallerIsTrustedWhileItMatchesItsChecksumFile) {
    TempDir dir;
    const std::string bytes = ComponentServer::windowsProgram();
    const fs::path installer = dir / "VC_redist.x64.exe";
    const fs::path checksum = dir / "VC_redist.x64.exe.sha256";
    writeFile(installer, bytes);
    EXPECT_EQ(VisualCppRuntime::verifiedInstaller(Architecture::x64, dir.path()), std::nullopt) << "no checksum file";

    struct Case {
        const char* name;
        std::string recorded;
        bool accepted;
    };
    // Blanks and line breaks around the recorded checksum are ignored, but the digits are compared
    // as they are. An upper-case copy of the right checksum is therefore refused, which is why
    // download() has to store it in lower case.
    const Case cases[] = {
        {"exact", sha256Of(bytes), true},
        {"with a line break", sha256Of(bytes) + "\n", true},
        {"with blanks around", "  " + sha256Of(bytes) + " \r\n", true},
        {"upper case", upper(sha256Of(bytes)), false},
        {"another digest", digest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(checksum, c.recorded);
        EXPECT_EQ(VisualCppRuntime::verifiedInstaller(Architecture::x64, dir.path()).has_value(), c.accepted);
    }
    // The last case left a foreign checksum in the file. The right one must be back before the
    // installer is altered, or the refusal below would prove nothing.
    writeFile(checksum, sha256Of(bytes));
    EXPECT_EQ(VisualCppRuntime::verifiedInstaller(Architecture::x64, dir.path()), installer);
    std::string changed = bytes;
    // Flipping one bit keeps the file's name and length, so the change shows up only when the
    // content is hashed again.
    changed.back() ^= 1;
    writeFile(installer, changed);
    EXPECT_EQ(VisualCppRuntime::verifiedInstaller(Architecture::x64, dir.path()), std::nullopt);
    fs::remove(installer);
    EXPECT_EQ(VisualCppRuntime::verifiedInstaller(Architecture::x64, dir.path()), std::nullopt);
}

TEST(VisualCppRuntime, DownloadIsProvedByMicrosoftsAddressAndStoredWithItsChecksum) {
    ComponentServer server;
    TempDir dir;
    const fs::path folder = dir / "vcredist";
    const std::string bytes = ComponentServer::windowsProgram("x64");
    // The address carries the checksum in upper case although the stored file must have it in
    // lower case. This covers the conversion on the way from the address to the checksum file.
    server.publishVisualCpp(Architecture::x64, bytes, upper(sha256Of(bytes)));
    // This older copy has no checksum file beside it, so it cannot pass as verified, and the
    // download has to replace it.
    writeFile(folder / "VC_redist.x64.exe", "an older copy");

    EXPECT_EQ(VisualCppRuntime::download(Architecture::x64, folder), folder / "VC_redist.x64.exe");
    EXPECT_EQ(readFile(folder / "VC_redist.x64.exe"), bytes);
    EXPECT_EQ(readFile(folder / "VC_redist.x64.exe.sha256"), sha256Of(bytes)) << "lower case, no line break";
    EXPECT_EQ(VisualCppRuntime::verifiedInstaller(Architecture::x64, folder), folder / "VC_redist.x64.exe");
    const auto requests = server.requests();
    // One download makes two requests here, the first of them to the fixed release address. The
    // size is asserted first because requests[0] would be out of range on an empty list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "/vs/17/release/vc_redist.x64.exe");
}

TEST(VisualCppRuntime, DownloadRefusalsInTheirOrder) {
    const std::string program = ComponentServer::windowsProgram("x86");
    const std::string trusted = "download.visualstudio.microsoft.com";
    struct Case {
        const char* name;
        std::function<void(const ComponentServer&)> publish;
        std::string message;
    };
    // The expected messages show which check speaks for each case. A trusted host whose address
    // lacks a 64-digit checksum gets the same message as a foreign host, so there the text names
    // the trusted host twice. A checksum that is well formed but wrong gets a message of its own,
    // and so does a file that is not a Windows program.
    const Case cases[] = {
        {"404", [](auto& s) { s.answerVisualCpp(Architecture::x86, "/status/404"); },
         "Microsoft's server answered with HTTP 404."},
        {"a neighbour of the trusted host",
         [&](auto& s) { s.publishVisualCpp(Architecture::x86, program, "", ComponentServer::neighbourHost); },
         "The download did not come from " + trusted + " (it came from " + ComponentServer::neighbourHost +
             "), so it was not used."},
        {"another host",
         [&](auto& s) {
             // The address includes the server's port, but the message is expected to name the
             // host alone.
             s.publishVisualCpp(Architecture::x86, program, "", "downloads.example:" + std::to_string(s.httpsPort()));
         },
         "The download did not come from " + trusted + " (it came from downloads.example), so it was not used."},
        {"plain http",
         [&](auto& s) {
             // The last argument switches the scheme to http, and the refusal is worded like that
             // of a foreign host.
             s.publishVisualCpp(Architecture::x86, program, "", "127.0.0.1:" + std::to_string(s.httpPort()), "http");
         },
         "The download did not come from " + trusted + " (it came from 127.0.0.1), so it was not used."},
        {"no checksum in the address", [&](auto& s) { s.publishVisualCpp(Architecture::x86, program, "latest"); },
         "The download did not come from " + trusted + " (it came from " + trusted + "), so it was not used."},
        {"63 digits", [&](auto& s) { s.publishVisualCpp(Architecture::x86, program, sha256Of(program).substr(1)); },
         "The download did not come from " + trusted + " (it came from " + trusted + "), so it was not used."},
        {"another checksum", [&](auto& s) { s.publishVisualCpp(Architecture::x86, program, digest); },
         "The downloaded VC_redist.x86.exe does not match the checksum in Microsoft's download address, so it was not "
         "used."},
        {"not a Windows program", [](auto& s) { s.publishVisualCpp(Architecture::x86, "<html>sign in</html>"); },
         "The downloaded VC_redist.x86.exe is not a Windows program, so it was not used."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server and folder are new for each case, so neither an earlier answer nor a leftover
        // file can influence the next one.
        ComponentServer server;
        c.publish(server);
        TempDir dir;
        EXPECT_EQ(thrownMessage([&] { VisualCppRuntime::download(Architecture::x86, dir.path()); }), c.message);
        // A refusal must leave the folder empty, because a file stored under the installer's name
        // could later be taken for a finished download.
        EXPECT_TRUE(entries(dir.path()).empty()) << "no file, temporary or stored, is left";
    }
}

TEST(VisualCppRuntime, ATransferFailureIsPassedOnAndNamedByTheInstallers) {
    ComponentServer server;
    writeFile(server.root() / "partial.bin", std::string(5000, 'p'));
    // The connection closes after 100 of 5000 bytes.
    server.answerVisualCpp(Architecture::x64, "/drop/9/100/k/files/partial.bin");
    TempDir dir;
    // download() lets the TransferError through unchanged, while fetchInstaller() below puts the
    // name of the component in front of the message.
    EXPECT_THROW(VisualCppRuntime::download(Architecture::x64, dir.path()), TransferError);
    const std::string message = thrownMessage([&] { VisualCppRuntime::fetchInstaller(Architecture::x64, dir.path()); });
    EXPECT_TRUE(message.starts_with("Could not download Visual C++ (x64): ")) << message;
    // The rest of the message depends on the transfer layer, so the test only asks that some
    // reason follows the prefix.
    EXPECT_GT(message.size(), std::string("Could not download Visual C++ (x64): ").size());
    // The dropped answer is given directly at the release address, so an attempt costs one request
    // here and not two as in a complete download. Two requests are thus one from download() and
    // one from fetchInstaller().
    EXPECT_EQ(server.requests().size(), 2u) << "one attempt each, no retries";
}

TEST(VisualCppRuntime, MicrosoftsDLLsAreReadablePEFilesWithoutWinesMark) {
    TempDir dir;
    const std::string microsoft = microsoftDLL();
    const std::string wine = wineBuiltinDLL();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool microsofts;
    };
    // Anything that cannot be read as a PE file counts as not Microsoft's, including a folder with
    // the DLL's name, and none of these cases may throw. The mark counts by its position: the same
    // words appended at the end of the file do not make it Wine's.
    const Case cases[] = {
        {"Microsoft's copy", [&](const fs::path& p) { writeFile(p, microsoft); }, true},
        {"Wine's copy", [&](const fs::path& p) { writeFile(p, wine); }, false},
        {"missing", [](const fs::path&) {}, false},
        {"empty", [](const fs::path& p) { writeFile(p, ""); }, false},
        {"truncated inside the header", [&](const fs::path& p) { writeFile(p, microsoft.substr(0, 70)); }, false},
        {"not a PE file", [](const fs::path& p) { writeFile(p, std::string(4096, 'x')); }, false},
        {"a folder in its place", [](const fs::path& p) { fs::create_directories(p); }, false},
        {"the mark written elsewhere", [&](const fs::path& p) { writeFile(p, microsoft + "Wine builtin DLL"); }, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered names give each case a path that no other case has touched. The "missing" case
        // depends on that, since its make function does nothing.
        const fs::path file = dir / (std::to_string(n++) + ".dll");
        c.make(file);
        EXPECT_EQ(VisualCppRuntime::isMicrosoftDLL(file), c.microsofts);
    }
}

TEST(VisualCppRuntime, EnvironmentChecksPerArchitecture) {
    TempDir dir;
    const WinePrefix prefix = prefixAt(dir.path());
    const fs::path system32 = dir / "drive_c/windows/system32";
    const fs::path syswow64 = dir / "drive_c/windows/syswow64";
    // All three names exist from the start, so the first check can fail only because of whose
    // copies they are.
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"})
        writeFile(system32 / name, wineBuiltinDLL());
    EXPECT_FALSE(VisualCppRuntime::hasMicrosoftDLLs(Architecture::x64, prefix));
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll"})
        writeFile(system32 / name, microsoftDLL());
    // One copy of Wine's among the three is enough to fail the set, and so is a gap, as the next
    // step shows. x64 needs all three DLLs at once.
    EXPECT_FALSE(VisualCppRuntime::hasMicrosoftDLLs(Architecture::x64, prefix)) << "vcruntime140_1 is still Wine's";
    fs::remove(system32 / "vcruntime140_1.dll");
    EXPECT_FALSE(VisualCppRuntime::hasMicrosoftDLLs(Architecture::x64, prefix)) << "vcruntime140_1 is missing";
    writeFile(system32 / "vcruntime140_1.dll", microsoftDLL());
    EXPECT_TRUE(VisualCppRuntime::hasMicrosoftDLLs(Architecture::x64, prefix));
    // isInstalled() wants both architectures, so a complete 64-bit set is not enough by itself.
    EXPECT_FALSE(VisualCppRuntime::isInstalled(prefix)) << "no 32-bit copies";
    EXPECT_FALSE(VisualCppRuntime::canInstall(prefix));

    // The 32-bit set is complete with two files, as vcruntime140_1.dll is asked for on x64 alone.
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll"})
        writeFile(syswow64 / name, microsoftDLL());
    EXPECT_TRUE(VisualCppRuntime::hasMicrosoftDLLs(Architecture::x86, prefix));
    EXPECT_TRUE(VisualCppRuntime::isInstalled(prefix));
    // canInstall() turns true with the arrival of kernel32.dll in syswow64, even as Wine's own
    // copy. It tells whether the environment can run 32-bit programs, not whether anything of
    // Microsoft's is there.
    writeFile(syswow64 / "kernel32.dll", wineBuiltinDLL());
    EXPECT_TRUE(VisualCppRuntime::canInstall(prefix));
}

// After C++ unescaping the key names keep two backslashes between their parts, the way Wine writes
// them in system.reg. The X64 section is flagged as installed. The X86 section has a version but
// its flag is 0, so a reader that looks at the version alone would report it wrongly.
const std::string systemRegistry =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n\n"
    "[Software\\\\Microsoft\\\\VisualStudio\\\\14.0\\\\VC\\\\Runtimes\\\\X64] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "\"Installed\"=dword:00000001\n"
    "\"Version\"=\"v14.42.34433.00\"\n\n"
    "[Software\\\\Wow6432Node\\\\Microsoft\\\\VisualStudio\\\\14.0\\\\VC\\\\Runtimes\\\\X86] 1700000000\n"
    "\"Installed\"=dword:00000000\n"
    "\"Version\"=\"v14.40.33810.00\"\n";

TEST(VisualCppRuntime, VersionInSystemRegistry) {
    const std::string x64Header =
        "[Software\\\\Microsoft\\\\VisualStudio\\\\14.0\\\\VC\\\\Runtimes\\\\X64] 1700000000\n";
    struct Case {
        const char* name;
        Architecture architecture;
        std::string text;
        std::optional<std::string> version;
    };
    // The flag decides first: without Installed set to 1 there is no result, whatever version is
    // written. With the flag but no version the answer is the word "installed". Key, names and
    // type match in any letter case, yet the value keeps its own, as "V14.1" shows. Reading stops
    // at the next bracketed line, and of two Version lines the later one wins, so v1 followed by
    // v2 gives v2.
    const Case cases[] = {
        {"installed with a version", Architecture::x64, systemRegistry, "v14.42.34433.00"},
        {"installed flag off", Architecture::x86, systemRegistry, std::nullopt},
        {"no version line", Architecture::x64, x64Header + "\"Installed\"=dword:00000001\n", "installed"},
        {"any letter case", Architecture::x64,
         "[software\\\\microsoft\\\\visualstudio\\\\14.0\\\\vc\\\\runtimes\\\\x64] "
         "1\r\n\"INSTALLED\"=DWORD:00000001\r\n"
         "\"VERSION\"=\"V14.1\"\r\n",
         "V14.1"},
        {"the next section is never read", Architecture::x64,
         x64Header + "\"Installed\"=dword:00000001\n[Other] 1\n\"Version\"=\"v9\"\n", "installed"},
        {"a later value replaces an earlier one", Architecture::x64,
         x64Header + "\"Version\"=\"v1\"\n\"Installed\"=dword:00000001\n\"Version\"=\"v2\"\n", "v2"},
        {"no section", Architecture::x64, "[Software\\\\Other] 1\n\"Installed\"=dword:00000001\n", std::nullopt},
        {"a longer key with the same start", Architecture::x64,
         "[Software\\\\Microsoft\\\\VisualStudio\\\\14.0\\\\VC\\\\Runtimes\\\\X64Other] "
         "1\n\"Installed\"=dword:00000001\n",
         std::nullopt},
        {"empty text", Architecture::x64, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisualCppRuntime::registryVersion(c.architecture, c.text), c.version);
    }
}

// The DLLs are looked at before the registry, which may still name a version when the files are
// Wine's. Once the files are Microsoft's, the registry just refines the answer: a missing section
// or even a missing system.reg turns the version into "installed", never into nothing.
TEST(VisualCppRuntime, InstalledVersionNeedsMicrosoftsDLLs) {
    TempDir dir;
    const WinePrefix prefix = prefixAt(dir.path());
    writeFile(dir / "system.reg", systemRegistry);
    const fs::path system32 = dir / "drive_c/windows/system32";
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"})
        writeFile(system32 / name, wineBuiltinDLL());
    EXPECT_EQ(VisualCppRuntime::installedVersion(Architecture::x64, prefix), std::nullopt);
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"})
        writeFile(system32 / name, microsoftDLL());
    EXPECT_EQ(VisualCppRuntime::installedVersion(Architecture::x64, prefix), "v14.42.34433.00");
    writeFile(dir / "system.reg", "WINE REGISTRY Version 2\n");
    EXPECT_EQ(VisualCppRuntime::installedVersion(Architecture::x64, prefix), "installed");
    fs::remove(dir / "system.reg");
    EXPECT_EQ(VisualCppRuntime::installedVersion(Architecture::x64, prefix), "installed");
}

TEST(VisualCppRuntime, VersionFromRegQueryOutput) {
    struct Case {
        std::string output;
        std::optional<std::string> version;
    };
    // A usable line has a name, a type and a value, separated by spaces or tabs. The name matches
    // in any letter case but the type must be exactly REG_SZ, and the value ends at the next
    // blank, so "v1 trailing words" gives v1. A line that stops after the type has no value and
    // gives nothing, like the error text of reg.
    const Case cases[] = {
        {"\r\nHKEY_LOCAL_MACHINE\\Software\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64\r\n"
         "    Version    REG_SZ    v14.42.34433.00\r\n\r\n",
         "v14.42.34433.00"},
        {"\tversion\tREG_SZ\tv1 trailing words\n", "v1"},
        {"    Version    REG_DWORD    0x1\n", std::nullopt},
        {"    Version    reg_sz    v1\n", std::nullopt},
        {"    Version    REG_SZ\n", std::nullopt},
        {"", std::nullopt},
        {"reg: Unable to find the specified registry key\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(VisualCppRuntime::parseQuery(c.output), c.version);
    }
}

TEST(VisualCppRuntime, OverridesRegistryFile) {
    const std::string text = VisualCppRuntime::overridesRegistryFile();
    // The whole text is compared, including the order of the entries and the CRLF line ends.
    // "native,builtin" makes Wine try the Windows DLL first and fall back to its own. The names
    // without a suffix stand for the DLL files of that name.
    EXPECT_EQ(text, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]\r\n"
                    "\"concrt140\"=\"native,builtin\"\r\n\"msvcp140\"=\"native,builtin\"\r\n"
                    "\"msvcp140_1\"=\"native,builtin\"\r\n\"msvcp140_2\"=\"native,builtin\"\r\n"
                    "\"msvcp140_atomic_wait\"=\"native,builtin\"\r\n\"msvcp140_codecvt_ids\"=\"native,builtin\"\r\n"
                    "\"vcamp140\"=\"native,builtin\"\r\n\"vccorlib140\"=\"native,builtin\"\r\n"
                    "\"vcomp140\"=\"native,builtin\"\r\n\"vcruntime140\"=\"native,builtin\"\r\n"
                    "\"vcruntime140_1\"=\"native,builtin\"\r\n");
    // The count matches the 11 lines above, so a name added to the list without its line in the
    // expected text is noticed.
    EXPECT_EQ(VisualCppRuntime::nativeDLLs().size(), 11u);
}

TEST(VisualCppRuntime, InstallerEntryAndRegistryCommands) {
    TempDir dir;
    const WinePrefix prefix = prefixAt(dir.path());
    const Game game = VisualCppRuntime::installerGame(dir / "vcredist" / "VC_redist.x86.exe", prefix);
    EXPECT_EQ(game.name, "Visual C++ Runtime Setup");
    EXPECT_EQ(game.executableURL(), dir / "vcredist" / "VC_redist.x86.exe");
    EXPECT_EQ(game.prefixID, prefix.id);
    EXPECT_EQ(game.runtimeID, std::nullopt);
    // The setup runs with nobody at its window, so it must neither ask questions nor restart the
    // system.
    EXPECT_EQ(game.arguments, (std::vector<std::string>{"/install", "/quiet", "/norestart"}));
    EXPECT_EQ(game.graphics, GraphicsConfiguration{});
    EXPECT_NE(VisualCppRuntime::installerGame(dir / "a.exe", prefix).id, game.id) << "a new id each time";

    // This command carries a note, "/games" and true so that the comparisons below can show what
    // is not taken over. The derived commands keep the wine program and WINEPREFIX, which makes
    // them act on the same environment, and have their own arguments with nullopt and false behind
    // them.
    LaunchCommand installer("/opt/wine/bin/wine", {"Z:\\setup.exe", "/quiet"}, {{"WINEPREFIX", "/p"}}, "/games", true);
    installer.notes = {"a note"};
    const LaunchCommand query = VisualCppRuntime::queryCommand(Architecture::x86, installer);
    EXPECT_EQ(query, LaunchCommand("/opt/wine/bin/wine",
                                   {"reg", "query",
                                    "HKLM\\Software\\Wow6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86",
                                    "/v", "Version"},
                                   {{"WINEPREFIX", "/p"}}, std::nullopt, false));
    EXPECT_EQ(VisualCppRuntime::importCommand("C:\\windows\\temp\\nuvik-vcruntime.reg", installer),
              LaunchCommand("/opt/wine/bin/wine", {"reg", "import", "C:\\windows\\temp\\nuvik-vcruntime.reg"},
                            {{"WINEPREFIX", "/p"}}, std::nullopt, false));
}

TEST(VisualCppRuntime, InstallRefusesBeforeDownloadingAnything) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    ComponentServer server;
    TempDir dir;
    const WineRuntime runtime;
    // An empty runtime and a backend without places are enough, since each of the refusals comes
    // before anything is started.
    const WineBackend backend(WineBackend::Places{{}, {}, std::nullopt, {}});
    const fs::path downloads = dir / "vcredist";
    std::vector<std::string> reports;
    const auto install = [&](const WinePrefix& prefix) {
        return thrownMessage([&] {
            VisualCppRuntime::install(prefix, runtime, backend, downloads, [&](auto& t) { reports.push_back(t); });
        });
    };

    // The folder "bottle" is never created, yet the message is about the origin. The origin is
    // therefore checked before the state of the folder.
    EXPECT_EQ(install(prefixAt(dir / "bottle", PrefixOrigin::crossover)),
              NuvikError::prefixReadOnly("Games").errorDescription());
    // A drive_c folder alone does not count as a set-up environment. Writing system.reg below gets
    // the same environment past this check and on to the next one, which fails because there is no
    // syswow64/kernel32.dll.
    fs::create_directories(dir / "env/drive_c");
    EXPECT_EQ(install(prefixAt(dir / "env")), NuvikError::prefixNotInitialized("Games").errorDescription());
    writeFile(dir / "env/system.reg", "WINE REGISTRY Version 2\n");
    EXPECT_EQ(install(prefixAt(dir / "env")),
              "Launch failed: Games cannot run 32-bit programs, and Microsoft's installer is one. Create a new "
              "environment for this game (or use Switch to DXMT on the game page), then install Visual C++ there.");
    // No report, no request and no download folder: together they show that all three refusals
    // came before the first step with an effect.
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(downloads));
}

} // namespace

namespace {

// Each Wine step starts only once the step before it and the environment's server have ended: a
// program started while the server is still exiting cannot reach it. A stand-in wine plays the
// installers (they copy themselves over the runtime DLLs) and reg; the stand-in wineserver notes
// each wait, and an installer told to hang keeps running.
TEST(VisualCppRuntime, EachStepWaitsForTheServerOfTheStepBefore) {
    TempDir dir;
    const fs::path log = dir / "steps.log";
    // The log path is joined in ahead of the raw string, because C++ puts nothing into a raw
    // literal. A --version call is answered without a log line, so asking for the version does not
    // disturb the recorded order. The installer branch writes its line before it may sleep, which
    // lets a hanging run appear in the log too. It ends with 3010 instead of 0, and install() must
    // still accept that as success.
    writeFile(dir / "runtime/bin/wine", "#!/bin/sh\nlog='" + log.string() + "'\n" + R"(case "$1" in
--version) echo wine-8.0 ; exit 0 ;;
reg) echo "$2" >>"$log"
  [ "$2" = query ] && printf '    Version    REG_SZ    v14.1\r\n'
  exit 0 ;;
esac
echo "installer ${1##*/}" >>"$log"
[ -n "$FAKE_HANG" ] && exec sleep 5
case "$1" in *x86*) folder=syswow64 ;; *) folder=system32 ;; esac
for dll in msvcp140 vcruntime140 vcruntime140_1; do cp "$1" "$WINEPREFIX/drive_c/windows/$folder/$dll.dll"; done
exit 3010
)");
    // Its arguments are logged as well, since -w is what makes wineserver wait until the running
    // server has ended.
    writeFile(dir / "runtime/bin/wineserver", "#!/bin/sh\necho \"server $*\" >>'" + log.string() + "'\n");
    // Both scripts are started as programs, so they need the execute permission.
    fs::permissions(dir / "runtime/bin/wine", fs::perms::owner_all);
    fs::permissions(dir / "runtime/bin/wineserver", fs::perms::owner_all);
    const WineBackend backend(WineBackend::Places{{}, {}, std::nullopt, {}});
    const WineRuntime runtime = backend.makeRuntime(RuntimeKind::custom, dir / "runtime/bin/wine", dir / "runtime");
    const WinePrefix prefix = prefixAt(dir / "env");
    // These files get the environment past the refusals: system.reg marks it as set up, and
    // kernel32.dll in syswow64 lets it run 32-bit programs. The system32 folder has to be made by
    // hand because the script's cp does not create folders.
    writeFile(dir / "env/system.reg", "WINE REGISTRY Version 2\n");
    writeFile(dir / "env/drive_c/windows/syswow64/kernel32.dll", microsoftDLL());
    fs::create_directories(dir / "env/drive_c/windows/system32");
    const fs::path downloads = dir / "vcredist";
    for (const Architecture architecture : allCases<Architecture>()) {
        const fs::path installer = downloads / VisualCppRuntime::fileName(architecture);
        // Each installer gets a matching checksum file, so the cached copies are accepted and no
        // server is needed. The fixture must be a PE file without Wine's mark, because the script
        // copies it over the DLL names and those copies are then checked.
        writeFile(installer, readFile(winFixture("vcredist-fake.exe")));
        writeFile(downloads / (VisualCppRuntime::fileName(architecture) + ".sha256"),
                  *VisualCppRuntime::sha256Hex(installer));
    }

    const VisualCppRuntime::Versions versions = VisualCppRuntime::install(prefix, runtime, backend, downloads, {});
    EXPECT_EQ(versions, (VisualCppRuntime::Versions{{Architecture::x64, "v14.1"}, {Architecture::x86, "v14.1"}}));
    // Five steps and five waits alternate: install and query for x64, the same for x86, then a
    // single import at the end. A missing or misplaced "server -w" would mean that a step had
    // started too early.
    EXPECT_EQ(readFile(log), "installer VC_redist.x64.exe\nserver -w\nquery\nserver -w\n"
                             "installer VC_redist.x86.exe\nserver -w\nquery\nserver -w\nimport\nserver -w\n");

    // An installer still running when its wait ends keeps its server, so nothing waits for that.
    fs::remove(log);
    // The first run left good 64-bit DLLs behind. If they stayed, the check after the hanging
    // installer would find them and the expected failure would not happen.
    for (const auto& dll : {"msvcp140", "vcruntime140", "vcruntime140_1"})
        fs::remove(dir / "env/drive_c/windows/system32" / (std::string(dll) + ".dll"));
    EnvironmentScope hang(std::map<std::string, std::string>{{"FAKE_HANG", "1"}});
    const std::string message = thrownMessage([&] {
        // The first limit of 1 runs out while the script is still in its sleep of 5 seconds,
        // before it has copied any DLL.
        VisualCppRuntime::install(prefix, runtime, backend, downloads, {}, VisualCppRuntime::Timeouts{1, 10});
    });
    EXPECT_TRUE(message.ends_with("but its DLLs are not in Games.")) << message;
    // The query still runs after the wait has ended, but the missing DLLs then stop install(), so
    // neither the x86 installer nor the import appears.
    EXPECT_EQ(readFile(log), "installer VC_redist.x64.exe\nquery\n");
}

} // namespace
