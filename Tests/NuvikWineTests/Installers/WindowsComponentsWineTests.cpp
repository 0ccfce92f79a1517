// The Windows component installers against the Wine on this machine: Wine Mono through the real
// msiexec, and the Visual C++ install with a stand-in redistributable built with MinGW.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WindowsComponent.h"
#include "NuvikCore/Installers/WineMono.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/ComponentServer.h"
#include "Support/EnvironmentScope.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;
using Architecture = VisualCppRuntime::Architecture;

namespace {

// The sandbox supplies a prefix and an environment that are put in force for the whole test
// process, so the installers under test start Wine inside the sandbox. The members depend on their
// order: the environment is taken from the sandbox built before it, and is put back before the
// sandbox goes away.
class ComponentsWine : public ::testing::Test {
protected:
    ComponentsWine() : scope(sandbox.environment()) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        runtime = backend.makeRuntime(RuntimeKind::custom, "/usr/bin/wine", "/usr");
        // Has to follow the runtime, whose id it takes.
        prefix = WinePrefix(Uuid::random(), "Test Games", sandbox.prefix(), runtime.id(), "win64", Date::now(),
                            PrefixOrigin::nuvik);
    }

    // The stand-in redistributable cached and verified under both names, as a finished download leaves it.
    fs::path cacheStandIns() const {
        const fs::path folder = sandbox.root() / "Downloads" / "vcredist";
        // The same program is stored under the name of each architecture, together with a file
        // holding its checksum. The installer must be written first, since the checksum is
        // computed from the file on disk.
        for (const Architecture architecture : allCases<Architecture>()) {
            const fs::path installer = folder / VisualCppRuntime::fileName(architecture);
            writeFile(installer, readFile(winFixture("vcredist-fake.exe")));
            writeFile(folder / (VisualCppRuntime::fileName(architecture) + ".sha256"),
                      *VisualCppRuntime::sha256Hex(installer));
        }
        return folder;
    }

    // This machine's Wine has no 32-bit support; a stand-in file lets the install past its test.
    void pretend32BitSupport() const {
        writeFile(sandbox.prefix() / "drive_c/windows/syswow64/kernel32.dll", readFile(winFixture("probe.dll")));
    }

    // The environment's Stop, as the Environments page runs it.
    void stopEnvironment() const {
        // The stop command is run as a session of its own and waited for, so the caller can go on
        // knowing that the command has ended.
        const auto stop = LaunchSession::create(backend.stopPrefixCommand(prefix, runtime));
        stop->start();
        // wineserver -k answers 1 when the server has already gone; either way nothing runs after.
        EXPECT_TRUE(stop->waitUntilExit(30).isFinal());
    }

    // The process id of a state summary "running (pid N)" inside a message.
    static std::optional<pid_t> runningPid(const std::string& message) {
        // The number begins right after the mark and the conversion stops at the first character
        // that is no digit, so "running (pid 4242)), but its DLLs" gives 4242. A message without
        // the mark, such as one with an exit code, gives nullopt.
        const std::string mark = "running (pid ";
        const auto at = message.find(mark);
        if (at == std::string::npos)
            return std::nullopt;
        return static_cast<pid_t>(std::stol(message.substr(at + mark.size())));
    }

    // Running, or ended but not yet reaped: either way not stopped and waited for by the install.
    static bool isAlive(pid_t pid) { return ::kill(pid, 0) == 0; }

    WineSandbox sandbox;
    EnvironmentScope scope;
    const WineBackend backend{WineBackend::Places{{}, {}, std::nullopt, {}}};
    WineRuntime runtime;
    WinePrefix prefix;
    std::vector<std::string> reports;
    // Collects the texts in the order they are reported. It refers to the fixture through this, so
    // it must not be used after the test has ended.
    const VisualCppRuntime::Progress progress = [this](const std::string& text) { reports.push_back(text); };
};

TEST_F(ComponentsWine, WineMonoFromTheServerInstallsThroughMsiexec) {
    const std::string package = readFile(winFixture("fake-wine-mono.msi"));
    const WineMono::Expectation expectation{"7.4.0", "wine-mono-7.4.0-x86.msi", {sha256Of(package)}};
    // A runtime that pins the test package: this machine's Wine program with an applet of its own.
    runtime.root = sandbox.root() / "runtime";
    // The expected file name and checksum are read from the applet under the runtime's root. Only
    // the root is moved, and the program that runs is still the installed Wine.
    writeFile(runtime.root / "lib/wine/x86_64-windows/appwiz.cpl",
              appwizBytes(expectation.fileName, {sha256Of(package)}));
    // Stops the test at once if the applet was not understood, since the server below offers just
    // this package.
    ASSERT_EQ(WineMono::expectation(runtime), expectation);
    ComponentServer server;
    server.publishWineMono(expectation, package);

    // Taken before the install, so the later positive answer is known to come from it.
    EXPECT_FALSE(isInstalled(WindowsComponent::dotNet, prefix));
    const fs::path downloads = sandbox.root() / "Downloads" / "wine-mono";
    WineMono::install(prefix, runtime, backend, downloads, progress);
    EXPECT_EQ(reports, (std::vector<std::string>{"Downloading Wine Mono 7.4.0 from WineHQ\u2026",
                                                 "Installing .NET support (Wine Mono 7.4.0) in Test Games\u2026"}));
    EXPECT_TRUE(fs::exists(sandbox.prefix() / "drive_c/windows/mono/mono-2.0/README.txt"));
    EXPECT_TRUE(isInstalled(WindowsComponent::dotNet, prefix));
    EXPECT_FALSE(fs::exists(sandbox.prefix() / "drive_c/windows/temp" / expectation.fileName)) << "no copy is left";
    // The download stays in the cache folder, which is what the second install relies on.
    EXPECT_EQ(WineMono::cachedInstaller(expectation, downloads), downloads / expectation.fileName);

    // The second install uses the cached package.
    reports.clear();
    WineMono::install(prefix, runtime, backend, downloads, progress);
    EXPECT_EQ(reports, (std::vector<std::string>{"Installing .NET support (Wine Mono 7.4.0) in Test Games\u2026"}));
    // One request over both installs: the second took the package from the cache, which also
    // explains why its reports lack the download line.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ComponentsWine, VisualCppInstallReadsTheVersionsBackAndSwitchesTheDLLs) {
    const fs::path downloads = cacheStandIns();
    // The refusal comes before any progress is reported, so the user is not told of an install
    // that cannot begin.
    EXPECT_EQ(thrownMessage([&] { VisualCppRuntime::install(prefix, runtime, backend, downloads, progress); }),
              "Launch failed: Test Games cannot run 32-bit programs, and Microsoft's installer is one. Install a Wine "
              "that runs 32-bit programs, such as Debian's wine32 package, then create a new environment for this "
              "game and install Visual C++ there.");
    EXPECT_TRUE(reports.empty());

    pretend32BitSupport();
    EXPECT_FALSE(isInstalled(WindowsComponent::visualCpp, prefix));
    // Declared outside the try block so that the checks after it can use the result. An exception
    // is turned into a failure that carries its description.
    VisualCppRuntime::Versions versions;
    try {
        versions = VisualCppRuntime::install(prefix, runtime, backend, downloads, progress);
    } catch (const std::exception& e) {
        FAIL() << describe(e);
    }
    // Evaluated on failure only: what the registry says now.
    EXPECT_EQ(versions, (VisualCppRuntime::Versions{{Architecture::x64, "v14.42.34433.00"},
                                                    {Architecture::x86, "v14.40.33810.00"}}))
        << sandbox
               .run("wine reg query 'HKLM\\" + std::string(VisualCppRuntime::registryKey(Architecture::x86)) +
                    "' /v Version")
               .output;
    EXPECT_EQ(reports, (std::vector<std::string>{"Installing Visual C++ (x64) in Test Games\u2026",
                                                 "Installing Visual C++ (x86) in Test Games\u2026",
                                                 "Switching to Microsoft's Visual C++ DLLs\u2026"}));
    EXPECT_TRUE(isInstalled(WindowsComponent::visualCpp, prefix));
    EXPECT_TRUE(VisualCppRuntime::isInstalled(prefix));
    EXPECT_EQ(readFile(sandbox.prefix() / "drive_c/windows/temp/nuvik-vcruntime.reg"),
              VisualCppRuntime::overridesRegistryFile());

    // A running server holds the registry in memory and writes it out later. Stopping it first
    // makes sure that user.reg, read below as a plain file, has the final state.
    sandbox.stopServer();
    EXPECT_EQ(VisualCppRuntime::installedVersion(Architecture::x64, prefix), "v14.42.34433.00");
    const std::string user = readFile(sandbox.prefix() / "user.reg");
    // The line break in front ties the match to the start of a line. Registry files double each
    // backslash and the literal doubles it again, hence four. The closing line break is left out
    // of the search because Wine writes more after the bracket.
    const std::size_t section = user.find("\n[Software\\\\Wine\\\\DllOverrides]");
    ASSERT_NE(section, std::string::npos);
    // The section runs to the next blank line. If it is the last one in the file, the search gives
    // npos, the length becomes huge and substr cuts it off at the end of the text.
    const std::string overrides = user.substr(section, user.find("\n\n", section + 1) - section);
    // Windows' own order of preference is spelled out for each DLL: the native file first, Wine's
    // built-in one as the fallback.
    for (const auto& name : VisualCppRuntime::nativeDLLs())
        EXPECT_NE(overrides.find("\n\"" + name + "\"=\"native,builtin\""), std::string::npos) << name;
}

TEST_F(ComponentsWine, AnInstallerThatLeavesNoDLLsIsAFailureAndOneThatHangsIsLeftRunning) {
    const fs::path downloads = cacheStandIns();
    pretend32BitSupport();
    {
        EnvironmentScope mode(std::map<std::string, std::string>{{"NUVIK_FAKE_VCREDIST", "fail"}});
        EXPECT_EQ(thrownMessage([&] { VisualCppRuntime::install(prefix, runtime, backend, downloads, progress); }),
                  "Launch failed: Microsoft's Visual C++ (x64) installer ended (exited with code 1), but its DLLs are "
                  "not in Test Games.");
    }
    EnvironmentScope mode(std::map<std::string, std::string>{{"NUVIK_FAKE_VCREDIST", "hang"}});
    const std::string message = thrownMessage([&] {
        // Short limits are passed in because the installer never ends by itself here and the call
        // has to give up on it.
        VisualCppRuntime::install(prefix, runtime, backend, downloads, progress, VisualCppRuntime::Timeouts{3, 60});
    });
    // The process id changes from run to run, so the message is checked from both ends and the
    // number is taken out of the middle.
    EXPECT_TRUE(message.starts_with("Launch failed: Microsoft's Visual C++ (x64) installer ended (running (pid "))
        << message;
    EXPECT_TRUE(message.ends_with("), but its DLLs are not in Test Games.")) << message;
    const auto pid = runningPid(message);
    ASSERT_TRUE(pid) << message;
    EXPECT_TRUE(isAlive(*pid)) << "the installer the user may still be working through goes on";
    // "wineserver -w" waits until the server has ended, and timeout cuts it off with a nonzero
    // code. Nonzero therefore means that the server was still up after three seconds.
    EXPECT_NE(sandbox.shell("timeout 3 wineserver -w"), 0) << "the installer keeps the environment's server up";

    // The hanging installer was left running on purpose, so the test has to end it. The wait that
    // follows then succeeds with 0, because the server has gone.
    stopEnvironment();
    EXPECT_EQ(sandbox.shell("timeout 30 wineserver -w"), 0);
    EXPECT_FALSE(isInstalled(WindowsComponent::visualCpp, prefix));
}

TEST_F(ComponentsWine, WineMonosMsiexecThatOutlivesItsWaitIsLeftRunning) {
    const std::string package = readFile(winFixture("fake-wine-mono.msi"));
    const WineMono::Expectation expectation{"7.4.0", "wine-mono-7.4.0-x86.msi", {sha256Of(package)}};
    runtime.root = sandbox.root() / "runtime";
    writeFile(runtime.root / "lib/wine/x86_64-windows/appwiz.cpl",
              appwizBytes(expectation.fileName, {sha256Of(package)}));
    const fs::path downloads = sandbox.root() / "Downloads" / "wine-mono";
    // Placed in the cache beforehand, so no server is needed and the short wait below concerns
    // msiexec and not a download.
    writeFile(downloads / expectation.fileName, package);

    // A wait far shorter than msiexec needs to start.
    const std::string message =
        thrownMessage([&] { WineMono::install(prefix, runtime, backend, downloads, progress, 0.05); });
    EXPECT_TRUE(message.starts_with("Wine Mono's installer ended (running (pid ")) << message;
    EXPECT_TRUE(message.ends_with("), but .NET support is not in Test Games.")) << message;
    const auto pid = runningPid(message);
    ASSERT_TRUE(pid) << message;
    EXPECT_TRUE(isAlive(*pid)) << "msiexec was not stopped";
    // The package copy must be gone from the prefix even though msiexec has not finished.
    EXPECT_FALSE(fs::exists(sandbox.prefix() / "drive_c/windows/temp" / expectation.fileName)) << "no copy is left";

    // Ends the msiexec that was left behind, so that nothing of it is still at work when the
    // sandbox is removed.
    stopEnvironment();
    EXPECT_EQ(sandbox.shell("timeout 30 wineserver -w"), 0);
}

} // namespace
