#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Stores/SteamInstaller.h"
#include "NuvikCore/Stores/StoreInstaller.h"
#include "Support/EnvironmentScope.h"
#include "Support/StoreTestSupport.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Real installs in a copy of the test run's prefix, with the publishers' servers answered by loopback
// and the installers played by a MinGW program steered through its environment.
class StoreInstallWine : public ::testing::Test {
protected:
    // The sandbox is declared before the scope and so exists when its environment is read. The
    // display variables are removed afterwards, so they stay unset even if that environment sets
    // them.
    StoreInstallWine() : scope_(sandbox.environment()) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        runtime = backend.makeRuntime(RuntimeKind::custom, "/usr/bin/wine", "/usr");
        // The prefix records the runtime's id, so the runtime has to be assigned first.
        prefix = WinePrefix(Uuid::random(), "Store Test", sandbox.prefix(), runtime.id(), "win64", Date::now(),
                            PrefixOrigin::nuvik);
        // Each store's file is put in the server's folder under the name its installer has, and
        // the store's address is routed to it. A test that needs another installer replaces the
        // file and keeps the route.
        for (GameStore store : allCases<GameStore>()) {
            fs::copy_file(test::winFixture("fake-installer.exe"), server.root() / installerFileName(store));
            test::routeToFile(server, installerURL(store), std::string(installerFileName(store)));
        }
    }

    // The message of a failed install (with its causes: a failed set-up's output), or "" with the
    // entry in `entry`.
    std::string install(GameStore store, const std::map<std::string, std::string>& fake,
                        StoreInstaller::Timing timing = {}) {
        // The variables are put back when this function returns. An installer that is still
        // running keeps the copy it was started with, so a hanging one goes on as it was told.
        test::EnvironmentScope steering(fake);
        stages.clear();
        try {
            // The entry is assigned just on success. After a failure it still holds the result of
            // an earlier install, so tests read it only after an empty message.
            entry = StoreInstaller::install(
                store, prefix, runtime, backend, GraphicsConfiguration{}, downloads() / installerFileName(store),
                [&](const std::string& text) { stages.push_back(text); }, timing);
            return "";
        } catch (const std::exception& e) {
            return test::describe(e);
        }
    }

    fs::path downloads() const { return sandbox.root() / "Downloads"; }
    fs::path driveC() const { return sandbox.prefix() / "drive_c"; }
    std::string inWine(const fs::path& path) const { return StoreInstaller::windowsPath(path); }

    test::WineSandbox sandbox;
    test::EnvironmentScope scope_;
    test::LoopbackServer server{test::storeHostNames()};
    const WineBackend backend{WineBackend::Places{{}, {}, std::nullopt, {}}};
    WineRuntime runtime;
    WinePrefix prefix;
    std::vector<std::string> stages;
    Game entry;
};

TEST_F(StoreInstallWine, SteamSetupRunWithItsSwitchGivesTheSteamEntry) {
    const fs::path log = sandbox.root() / "arguments.txt";
    const std::string steam = "C:\\Program Files (x86)\\Steam\\steam.exe";
    ASSERT_EQ(install(GameStore::steam,
                      {{"NUVIK_FAKE_TARGET", steam}, {"NUVIK_FAKE_SWITCH", "/S"}, {"NUVIK_FAKE_LOG", inWine(log)}}),
              "");
    EXPECT_EQ(stages, (std::vector<std::string>{"Setting up the Store Test environment\u2026",
                                                "Downloading Steam from Valve\u2026", "Installing Steam\u2026"}));
    EXPECT_EQ(entry.name, "Steam");
    EXPECT_EQ(entry.folder, driveC() / "Program Files (x86)" / "Steam");
    EXPECT_EQ(entry.executableRelativePath, "steam.exe");
    EXPECT_TRUE(entry.arguments.empty());
    EXPECT_EQ(entry.prefixID, prefix.id);
    EXPECT_TRUE(SteamInstaller::isSteamClient(entry));
    EXPECT_NE(test::readFile(log).find("/S"), std::string::npos) << test::readFile(log);
    // The download must match the served file byte for byte.
    EXPECT_EQ(test::readFile(downloads() / "SteamSetup.exe"), test::readFile(test::winFixture("fake-installer.exe")));

    // An installer that fails after putting the client in place still did its job.
    fs::remove_all(driveC() / "Program Files (x86)" / "Steam");
    // With exit code 5 the result still is an entry: the launcher's presence decides, not the
    // installer's exit code. The folder was removed first so that the client from the first run
    // cannot satisfy this check.
    EXPECT_EQ(install(GameStore::steam, {{"NUVIK_FAKE_TARGET", steam}, {"NUVIK_FAKE_EXIT", "5"}}), "");
    EXPECT_EQ(entry.executableRelativePath, "steam.exe");

    // Through the Steam-only interface the same steps give the same entry.
    fs::remove_all(driveC() / "Program Files (x86)" / "Steam");
    // This call goes around the fixture's own install, so it needs its own steering. The scope
    // lasts to the end of the test.
    test::EnvironmentScope steering({{"NUVIK_FAKE_TARGET", steam}, {"NUVIK_FAKE_SWITCH", "/S"}});
    const Game viaSteam = SteamInstaller::install(prefix, runtime, backend, GraphicsConfiguration{},
                                                  downloads() / "SteamSetup.exe", [](const std::string&) {});
    EXPECT_EQ(viaSteam.name, "Steam");
    EXPECT_EQ(SteamInstaller::steamExecutable(prefix), viaSteam.executableURL());
}

TEST_F(StoreInstallWine, AnInstallerThatLeavesNoLauncherGivesTheNotFoundError) {
    const std::string notFound = "Launch failed: The Steam installer finished but its app was not found in Store Test.";
    EXPECT_EQ(install(GameStore::steam, {{"NUVIK_FAKE_MODE", "quit"}}), notFound);
    // Without its switch the stand-in installs nothing.
    EXPECT_EQ(install(GameStore::steam, {{"NUVIK_FAKE_TARGET", "C:\\Program Files (x86)\\Steam\\steam.exe"},
                                         {"NUVIK_FAKE_SWITCH", "/X"}}),
              notFound);
    EXPECT_FALSE(fs::exists(driveC() / "Program Files (x86)" / "Steam" / "steam.exe"));
}

TEST_F(StoreInstallWine, AnInstallerThatOutlivesItsWaitIsLeftRunningUntilTheEnvironmentStops) {
    // An installer that ends by itself (1,800 s) and one the user clicks through (3,600 s), both shortened.
    struct Case {
        GameStore store;
        std::string message;
    };
    const Case cases[] = {
        {GameStore::ubisoft,
         "Launch failed: The Ubisoft Connect installer finished but its app was not found in Store Test."},
        {GameStore::gog, "Launch failed: The GOG Galaxy installer finished but its app was not found in Store Test."},
    };
    for (const auto& c : cases) {
        // Each store gets its own beat file, so growth seen in the second round cannot come from
        // the first round's installer.
        const fs::path beat = sandbox.root() / ("beat-" + std::string(rawValue(c.store)));
        StoreInstaller::Timing timing;
        // Long enough for Wine to start the installer on a busy machine.
        timing.installerTimeout = 20;
        // Both limits are set because the two stores wait in different ways, one for the installer
        // to end and one by polling for the launcher.
        timing.pollingTimeout = 20;
        timing.pollInterval = std::chrono::milliseconds(200);
        // Running out of time gives the same message as an installer that ended without its app;
        // the message alone does not tell whether the installer still runs.
        EXPECT_EQ(install(c.store, {{"NUVIK_FAKE_MODE", "hang"}, {"NUVIK_FAKE_BEAT", inWine(beat)}}, timing),
                  c.message);
        ASSERT_TRUE(fs::exists(beat)) << "the installer ran";
        const auto size = fs::file_size(beat);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_GT(fs::file_size(beat), size) << rawValue(c.store) << ": the installer goes on running";

        // The environment's Stop still ends it.
        const auto stop = LaunchSession::create(backend.stopPrefixCommand(prefix, runtime));
        stop->start();
        EXPECT_TRUE(stop->waitUntilExit(30).isFinal());
        const auto stopped = fs::file_size(beat);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(fs::file_size(beat), stopped) << rawValue(c.store) << ": the installer was stopped";
    }
}

TEST_F(StoreInstallWine, AClickThroughInstallerIsTakenOnlyOnceTheLauncherStopsGrowing) {
    // The time covers the whole install, set-up and download included, so the lower limit below
    // can show a return that came too early but does not measure the polling itself.
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(install(GameStore::ea, {{"NUVIK_FAKE_TARGET",
                                       "C:\\Program Files\\Electronic Arts\\EA Desktop\\EA Desktop\\EADesktop.exe"},
                                      {"NUVIK_FAKE_MODE", "slow"}}),
              "");
    // A click-through installer ends on this stage, where the silent Steam one ends on Installing
    // Steam.
    EXPECT_EQ(stages.back(), "Follow the EA app installer\u2019s steps\u2026");
    EXPECT_EQ(entry.name, "EA app");
    EXPECT_EQ(fs::file_size(entry.executableURL()), 12'000u) << "taken while it was still being written";
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4400));

    // One closed before its launcher exists ends the polling at the next pass, not at the deadline.
    const Clock::time_point quitStart = Clock::now();
    EXPECT_EQ(install(GameStore::gog, {{"NUVIK_FAKE_MODE", "quit"}}),
              "Launch failed: The GOG Galaxy installer finished but its app was not found in Store Test.");
    // A minute leaves room for Wine to start on a busy machine and is still far below the 3,600 s
    // a click-through install may take.
    EXPECT_LT(Clock::now() - quitStart, std::chrono::seconds(60));
}

TEST_F(StoreInstallWine, AnMsiInstallerRunsThroughMsiexecWithItsDriveZPath) {
    fs::copy_file(test::winFixture("fake-launcher.msi"), server.root() / "EpicGamesLauncherInstaller.msi",
                  fs::copy_options::overwrite_existing);
    const fs::path installer = downloads() / "EpicGamesLauncherInstaller.msi";
    // This builds the entry for running the installer and runs nothing; the file has not been
    // downloaded yet at this point.
    const Game setup = StoreInstaller::installerGame(GameStore::epic, installer, prefix, GraphicsConfiguration{});
    EXPECT_EQ(setup.executableURL(), driveC() / "windows" / "system32" / "msiexec.exe");
    EXPECT_EQ(setup.arguments, (std::vector<std::string>{"/i", inWine(installer), "/qb"}));
    // The download folder lies outside drive_c, so Wine reaches it through drive Z, which shows
    // the host's root.
    ASSERT_TRUE(inWine(installer).starts_with("Z:\\"));

    // No steering is needed, because the package itself decides where its files go.
    ASSERT_EQ(install(GameStore::epic, {}), "");
    EXPECT_EQ(entry.name, "Epic Games");
    EXPECT_EQ(entry.executableURL(),
              driveC() / "Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64/EpicGamesLauncher.exe");
    EXPECT_EQ(entry.arguments, std::vector<std::string>{"-SkipBuildPatchPrereq"});
    EXPECT_EQ(entry.notes, "Installed by Nuvik. Games you install in Epic Games Launcher run in the \u201cStore "
                           "Test\u201d environment.");
}

TEST_F(StoreInstallWine, ANewEnvironmentIsSetUpFirstAndUsableAtOnce) {
    // The sandbox's environment still names its own prefix. The install has to use the path in the
    // prefix it is given, here an empty folder that Wine must first fill.
    prefix.path = sandbox.root() / "fresh";
    fs::create_directories(prefix.path);
    ASSERT_EQ(install(GameStore::steam, {{"NUVIK_FAKE_TARGET", "C:\\Program Files\\Steam\\steam.exe"}}), "");
    // Wine writes this registry file when it sets up a prefix, so its presence shows that the
    // set-up took place.
    EXPECT_TRUE(fs::exists(prefix.path / "system.reg"));
    // The launcher is found under Program Files here and under Program Files (x86) in the first
    // test, so both places are searched.
    EXPECT_EQ(entry.executableURL(), prefix.path / "drive_c" / "Program Files" / "Steam" / "steam.exe");
    // Wine runs one server for each prefix. This prefix was made by the test, so its server is
    // ended by name; the assignment in front of the command replaces the sandbox's WINEPREFIX for
    // this one call.
    sandbox.shell("WINEPREFIX='" + prefix.path.string() + "' timeout 30 wineserver -k >/dev/null 2>&1");
}

} // namespace
} // namespace nuvik
