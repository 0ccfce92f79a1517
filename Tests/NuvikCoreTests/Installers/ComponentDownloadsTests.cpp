/*
 * Exercises finding, downloading and keeping the Windows components a runtime needs, with a test
 * server as the source and a temporary folder as the destination. The fixture plants a runtime
 * whose appwiz.cpl carries the Wine Mono file name and digest, and publishes matching content.
 * Tests then alternate between asking what is missing and fetching, using the progress texts as
 * the record of what was downloaded. Files left in the downloads folder carry over between the
 * steps of one test, so the order of those steps matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NuvikCore/Installers/ComponentDownloads.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineMono.h"
#include "Support/ComponentServer.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;
using Architecture = VisualCppRuntime::Architecture;
using Components = std::vector<WindowsComponent>;

namespace {

const std::string x64Text = "Downloading Visual C++ (x64) from Microsoft\u2026";
const std::string x86Text = "Downloading Visual C++ (x86) from Microsoft\u2026";
const std::string monoText = "Downloading Wine Mono 9.4.0 from WineHQ\u2026";

class ComponentDownloadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime.wineBinary = dir / "runtime/bin/wine";
        runtime.root = dir / "runtime";
        // This file ties the runtime to one Wine Mono package: deleting it later leaves the
        // runtime with no Mono requirement at all.
        writeFile(dir / "runtime/lib/wine/x86_64-windows/appwiz.cpl",
                  appwizBytes(mono.fileName, {sha256Of(monoBytes)}));
        server.publishVisualCpp(Architecture::x64, x64Bytes);
        server.publishVisualCpp(Architecture::x86, x86Bytes);
        server.publishWineMono(mono, monoBytes);
    }

    // Returns one text per download started, so an empty result means nothing was fetched. The
    // texts are lost if the fetch throws, so a test that needs both must collect them itself.
    std::vector<std::string> fetch() {
        std::vector<std::string> reports;
        ComponentDownloads::fetch(runtime, downloads, [&](const std::string& text) { reports.push_back(text); });
        return reports;
    }

    ComponentServer server;
    TempDir dir;
    WineRuntime runtime;
    const fs::path downloads = dir / "Downloads";
    const std::string x64Bytes = ComponentServer::windowsProgram("64");
    const std::string x86Bytes = ComponentServer::windowsProgram("32");
    const std::string monoBytes = "a Wine Mono package";
    // Must stay below monoBytes: members are initialized in declaration order, and the digest is
    // computed from that string.
    const WineMono::Expectation mono{"9.4.0", "wine-mono-9.4.0-x86.msi", {sha256Of(monoBytes)}};
};

TEST_F(ComponentDownloadsTest, FoldersAndSize) {
    EXPECT_EQ(ComponentDownloads::folder(WindowsComponent::visualCpp, "/d"), fs::path("/d/vcredist"));
    EXPECT_EQ(ComponentDownloads::folder(WindowsComponent::dotNet, "/d"), fs::path("/d/wine-mono"));
    EXPECT_EQ(ComponentDownloads::approximateMegabytes(), 126);
}

TEST_F(ComponentDownloadsTest, FetchFillsEverythingInOrderAndThenNothingIsMissing) {
    // Visual C++ counts as one component but has two installers, so two missing entries lead to
    // three downloads.
    EXPECT_EQ(ComponentDownloads::missing(runtime, downloads),
              (Components{WindowsComponent::visualCpp, WindowsComponent::dotNet}));
    EXPECT_EQ(fetch(), (std::vector<std::string>{x64Text, x86Text, monoText}));
    EXPECT_EQ(ComponentDownloads::missing(runtime, downloads), Components{});
    EXPECT_EQ(readFile(downloads / "vcredist/VC_redist.x86.exe"), x86Bytes);
    EXPECT_EQ(readFile(downloads / "wine-mono" / mono.fileName), monoBytes);

    // Work done is not repeated.
    const std::size_t requests = server.requests().size();
    EXPECT_EQ(fetch(), std::vector<std::string>{});
    // Comparing the request count also catches traffic that was never reported through the
    // callback.
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(ComponentDownloadsTest, OnlyWhatIsAbsentOrDamagedIsFetched) {
    fetch();
    const fs::path vcredist = downloads / "vcredist";
    // One absent installer makes the whole component missing, yet only that installer is
    // downloaded again.
    fs::remove(vcredist / "VC_redist.x86.exe");
    EXPECT_EQ(ComponentDownloads::missing(runtime, downloads), Components{WindowsComponent::visualCpp});
    EXPECT_EQ(fetch(), std::vector<std::string>{x86Text});

    writeFile(vcredist / "VC_redist.x64.exe.sha256", sha256Of(x64Bytes) + "\n");
    EXPECT_EQ(ComponentDownloads::missing(runtime, downloads), Components{}) << "a line break around the digest";
    // The installer itself is intact here; a digest file that disagrees with it is enough to force
    // a new download, which also rewrites the digest without a line break.
    writeFile(vcredist / "VC_redist.x64.exe.sha256", sha256Of("something else"));
    EXPECT_EQ(fetch(), std::vector<std::string>{x64Text});
    EXPECT_EQ(readFile(vcredist / "VC_redist.x64.exe.sha256"), sha256Of(x64Bytes));

    writeFile(downloads / "wine-mono" / mono.fileName, "damaged");
    EXPECT_EQ(ComponentDownloads::missing(runtime, downloads), Components{WindowsComponent::dotNet});
    EXPECT_EQ(fetch(), std::vector<std::string>{monoText});
}

TEST_F(ComponentDownloadsTest, ARuntimeThatPinsNoWineMono) {
    fs::remove_all(dir / "runtime/lib");
    EXPECT_EQ(ComponentDownloads::missing(runtime, downloads), Components{WindowsComponent::visualCpp});
    EXPECT_EQ(fetch(), (std::vector<std::string>{x64Text, x86Text}));
    EXPECT_EQ(ComponentDownloads::missing(runtime, downloads), Components{});
}

TEST_F(ComponentDownloadsTest, FailuresEndTheFetchAndKeepWhatCameBefore) {
    writeFile(server.root() / "partial.bin", std::string(5000, 'p'));
    server.answerVisualCpp(Architecture::x86, "/drop/9/100/k/files/partial.bin");
    std::vector<std::string> reports;
    const std::string message = thrownMessage([&] {
        ComponentDownloads::fetch(runtime, downloads, [&](const std::string& text) { reports.push_back(text); });
    });
    EXPECT_TRUE(message.starts_with("Could not download Visual C++ (x86): ")) << message;
    // The x86 text is present although its download failed, because progress is reported before
    // the transfer completes.
    EXPECT_EQ(reports, (std::vector<std::string>{x64Text, x86Text}));
    EXPECT_TRUE(VisualCppRuntime::verifiedInstaller(Architecture::x64, downloads / "vcredist"));

    // A refusal of the download keeps its own words.
    server.answerVisualCpp(Architecture::x86, "/status/503");
    EXPECT_EQ(thrownMessage([&] { fetch(); }), "Microsoft's server answered with HTTP 503.");

    // Wine Mono's errors pass unchanged.
    server.publishVisualCpp(Architecture::x86, x86Bytes);
    // The runtime still pins the digest of monoBytes, so these bytes arrive but fail the check.
    server.publishWineMono(mono, "not the pinned package");
    EXPECT_EQ(thrownMessage([&] { fetch(); }),
              "The downloaded Wine Mono 9.4.0 does not match the checksum the game engine pins, so it was not used.");
    EXPECT_EQ(ComponentDownloads::missing(runtime, downloads), Components{WindowsComponent::dotNet});
}

} // namespace
