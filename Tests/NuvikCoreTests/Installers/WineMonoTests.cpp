/*
 * Follows Wine Mono from the release a runtime asks for to its installation in a prefix. The file
 * name and SHA-256 digests are read out of Wine's appwiz.cpl; they then decide the download
 * address, which cached file may be reused and whether a download is kept. The download tests run
 * against a local ComponentServer, while the parsing tests work on bytes and files made on the
 * spot. One test reads Debian's installed Wine and is skipped where that is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Installers/WineMono.h"
#include "Support/ComponentServer.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

// The Debian test expects exactly this pair from the installed applet. Elsewhere they serve as
// well-formed digests, and neither is the digest of the fixture's package.
const std::string digestA = "a53ee954392b6d1fe3d68545f6e4e2a97afbc8dc8b03a8b443349545ce139675";
const std::string digestB = "6413ff328ebbf7ec7689c648feb3546d8102ded865079d1fbf0331b14b3ab0ec";

// Widens ASCII text to little-endian UTF-16, low byte first. No terminator is added, so callers
// append two NUL bytes where the text has to end.
std::string utf16(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

WinePrefix prefixAt(const fs::path& path, PrefixOrigin origin = PrefixOrigin::nuvik) {
    return WinePrefix(Uuid::random(), "Games", path, std::nullopt, "win64", Date::now(), origin);
}

// The applets are looked up below root, so tests choose what a runtime asks for by writing files
// there. Nothing creates the wine binary.
WineRuntime runtimeAt(const fs::path& root) {
    WineRuntime runtime;
    runtime.wineBinary = root / "bin" / "wine";
    runtime.root = root;
    runtime.version = "9.0";
    return runtime;
}

// The name has to be UTF-16 and the digests ASCII: exactly 64 lower-case hex digits, ended by a
// NUL or by the end of the data. If either part is missing or malformed the result is nullopt,
// never a half-filled expectation. The version is the dotted number after "wine-mono-", so
// "wine-mono-9.4.0-x86.msi" gives 9.4.0. The overlong name has 16 + 60 + 4 = 80 characters, past
// the 64 that are read.
TEST(WineMono, ExpectationFromAnApplet) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<WineMono::Expectation> expected;
    };
    const Case cases[] = {
        {"name with an architecture and one digest", appwizBytes("wine-mono-9.4.0-x86.msi", {digestA}),
         WineMono::Expectation{"9.4.0", "wine-mono-9.4.0-x86.msi", {digestA}}},
        {"two digests", appwizBytes("wine-mono-9.4.0-x86.msi", {digestA, digestB}),
         WineMono::Expectation{"9.4.0", "wine-mono-9.4.0-x86.msi", {digestA, digestB}}},
        {"name without an architecture", appwizBytes("wine-mono-9.4.0.msi", {digestA}),
         WineMono::Expectation{"9.4.0", "wine-mono-9.4.0.msi", {digestA}}},
        {"a digest at the very end", utf16("wine-mono-8.1.msi") + std::string(2, '\0') + digestA,
         WineMono::Expectation{"8.1", "wine-mono-8.1.msi", {digestA}}},
        {"upper-case digest",
         appwizBytes("wine-mono-9.4.0-x86.msi", {"A53EE954392B6D1FE3D68545F6E4E2A97AFBC8DC8B03A8B44"
                                                 "3349545CE139675"}),
         std::nullopt},
        {"digest without its NUL", appwizBytes("wine-mono-9.4.0-x86.msi", {}) + "\x01" + digestA + "x", std::nullopt},
        {"65 digits", appwizBytes("wine-mono-9.4.0-x86.msi", {digestA + "0"}), std::nullopt},
        {"digest in UTF-16", appwizBytes("wine-mono-9.4.0-x86.msi", {}) + utf16(digestA) + std::string(2, '\0'),
         std::nullopt},
        {"a letter in the version", appwizBytes("wine-mono-9.4b-x86.msi", {digestA}), std::nullopt},
        {"no version", appwizBytes("wine-mono-.msi", {digestA}), std::nullopt},
        {"not an msi", appwizBytes("wine-mono-9.4.0-x86.cab", {digestA}), std::nullopt},
        {"a name cut at 64 characters", appwizBytes("wine-mono-9.4.0-" + std::string(60, 'x') + ".msi", {digestA}),
         std::nullopt},
        {"no name", "plain bytes " + digestA + std::string(1, '\0'), std::nullopt},
        {"name in ASCII only", "wine-mono-9.4.0-x86.msi" + std::string(1, '\0') + digestA + std::string(1, '\0'),
         std::nullopt},
        // The name becomes a file path and part of an address: only a plain file name is taken.
        {"a path in the name", appwizBytes("wine-mono-9.4-../../../../tmp/x.msi", {digestA}), std::nullopt},
        {"a slash", appwizBytes("wine-mono-9.4-x/y.msi", {digestA}), std::nullopt},
        {"a backslash", appwizBytes("wine-mono-9.4-x\\y.msi", {digestA}), std::nullopt},
        {"two dots", appwizBytes("wine-mono-9..4.msi", {digestA}), std::nullopt},
        {"a blank", appwizBytes("wine-mono-9.4-a b.msi", {digestA}), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The explicit string_view selects the overload that parses an applet's bytes.
        EXPECT_EQ(WineMono::expectation(std::string_view(c.bytes)), c.expected);
    }
}

TEST(WineMono, ExpectationOfARuntimeReadsItsAppletsInOrder) {
    TempDir dir;
    const WineRuntime runtime = runtimeAt(dir.path());
    EXPECT_EQ(WineMono::expectation(runtime), std::nullopt);
    writeFile(dir / "lib/wine/i386-windows/appwiz.cpl", appwizBytes("wine-mono-9.3.0-x86.msi", {digestB}));
    EXPECT_EQ(WineMono::expectation(runtime)->version, "9.3.0") << "only the i386 applet";
    // The 64-bit applet now exists but yields nothing, so the fallback depends on a failed parse
    // and not only on a missing file.
    writeFile(dir / "lib/wine/x86_64-windows/appwiz.cpl", "an applet that names no release");
    EXPECT_EQ(WineMono::expectation(runtime)->version, "9.3.0") << "falls back to the i386 applet";
    // Both applets now name a release, and the x86_64 one wins over the i386 one still on disk.
    writeFile(dir / "lib/wine/x86_64-windows/appwiz.cpl", appwizBytes("wine-mono-9.4.0-x86.msi", {digestA}));
    EXPECT_EQ(WineMono::expectation(runtime)->version, "9.4.0");
    EXPECT_EQ(WineMono::expectation(runtime)->downloadURL().absoluteString(),
              "https://dl.winehq.org/wine/wine-mono/9.4.0/wine-mono-9.4.0-x86.msi");
}

TEST(WineMono, DebiansWineNamesItsRelease) {
    // Debian keeps Wine's library folder under the multiarch one.
    if (!fs::exists("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/appwiz.cpl"))
        GTEST_SKIP() << "Debian's Wine is not installed";
    const auto expectation = WineMono::expectation(runtimeAt("/usr"));
    // Stops the test here on nullopt, since the lines below dereference the value.
    ASSERT_TRUE(expectation);
    EXPECT_EQ(expectation->version, "7.4.0");
    EXPECT_EQ(expectation->fileName, "wine-mono-7.4.0-x86.msi");
    EXPECT_EQ(expectation->checksums, (std::set<std::string>{digestA, digestB}));
}

// Each test gets its own server and folder, so nothing published or cached carries over. The
// package must stay declared before the expectation, whose initializer hashes it. The extra
// digestA matches nothing served, which shows that one matching checksum is enough.
class WineMonoDownload : public ::testing::Test {
protected:
    ComponentServer server;
    TempDir dir;
    const std::string package = "an installer package";
    const WineMono::Expectation expectation{"9.4.0", "wine-mono-9.4.0-x86.msi", {sha256Of(package), digestA}};
};

TEST_F(WineMonoDownload, AcceptedOnlyWithAnExpectedChecksum) {
    const fs::path folder = dir / "wine-mono";
    EXPECT_EQ(WineMono::cachedInstaller(expectation, folder), std::nullopt);
    server.publishWineMono(expectation, package);
    EXPECT_EQ(WineMono::download(expectation, folder), folder / expectation.fileName);
    EXPECT_EQ(readFile(folder / expectation.fileName), package);
    EXPECT_EQ(WineMono::cachedInstaller(expectation, folder), folder / expectation.fileName);
    // A single request in the list shows that both cache lookups stayed off the network.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/wine/wine-mono/9.4.0/wine-mono-9.4.0-x86.msi"}));

    // Same version and file name but another digest, so the copy already in the folder no longer
    // qualifies. The server still delivers the old package, which fails the check as well.
    const WineMono::Expectation other{"9.4.0", expectation.fileName, {digestB}};
    EXPECT_EQ(WineMono::cachedInstaller(other, folder), std::nullopt);
    EXPECT_EQ(thrownMessage([&] { WineMono::download(other, folder); }),
              "The downloaded Wine Mono 9.4.0 does not match the checksum the game engine pins, so it was not used.");
    // The folder itself has to survive, because is_empty throws on a missing path.
    EXPECT_TRUE(fs::is_empty(folder)) << "the refused file and the older copy are gone";
}

// Nothing was published, so the server answers 404, and that message must arrive without
// Mono-specific wording around it.
TEST_F(WineMonoDownload, DownloaderErrorsPassUnchanged) {
    EXPECT_EQ(thrownMessage([&] { WineMono::download(expectation, dir / "wine-mono"); }),
              "The download server answered with HTTP 404.");
}

// Walks through the checks of install in order: a prefix that may not be changed, one that is not
// initialized, a runtime that names no release, then the download. Each step repairs the previous
// cause so that the next one shows.
TEST_F(WineMonoDownload, InstallRefusals) {
    const WineBackend backend(WineBackend::Places{{}, {}, std::nullopt, {}});
    std::vector<std::string> reports;
    const auto install = [&](const WinePrefix& prefix, const WineRuntime& runtime) {
        return thrownMessage([&] {
            WineMono::install(prefix, runtime, backend, dir / "wine-mono", [&](auto& t) { reports.push_back(t); });
        });
    };
    WineRuntime runtime = runtimeAt(dir / "runtime");
    runtime.customName = "Test Wine";
    // This folder was never created, so the prefix is uninitialized too; the read-only refusal has
    // to come first.
    EXPECT_EQ(install(prefixAt(dir / "bottle", PrefixOrigin::crossover), runtime),
              NuvikError::prefixReadOnly("Games").errorDescription());
    // With drive_c but no system.reg the prefix still counts as uninitialized.
    fs::create_directories(dir / "env/drive_c");
    EXPECT_EQ(install(prefixAt(dir / "env"), runtime), NuvikError::prefixNotInitialized("Games").errorDescription());
    writeFile(dir / "env/system.reg", "WINE REGISTRY Version 2\n");
    EXPECT_EQ(install(prefixAt(dir / "env"), runtime),
              runtime.displayName() + " does not say which Wine Mono version it needs, so .NET support cannot be "
                                      "installed automatically.");
    // The list is shared by all calls, so this covers the three refusals above: none of them
    // announced any work.
    EXPECT_TRUE(reports.empty());

    // A download that fails is reported after its announcement, and nothing is copied.
    writeFile(dir / "runtime/lib/wine/x86_64-windows/appwiz.cpl", appwizBytes(expectation.fileName, {digestA}));
    EXPECT_EQ(install(prefixAt(dir / "env"), runtime), "The download server answered with HTTP 404.");
    EXPECT_EQ(reports, (std::vector<std::string>{"Downloading Wine Mono 9.4.0 from WineHQ\u2026"}));
    EXPECT_FALSE(fs::exists(dir / "env/drive_c/windows/temp" / expectation.fileName));
}

// The folder alone decides: it is empty, and the prefix has no system.reg.
TEST(WineMono, InstalledMeansTheMonoFolderExists) {
    TempDir dir;
    const WinePrefix prefix = prefixAt(dir.path());
    EXPECT_FALSE(WineMono::isInstalled(prefix));
    fs::create_directories(dir / "drive_c/windows/mono/mono-2.0");
    EXPECT_TRUE(WineMono::isInstalled(prefix));
}

} // namespace
