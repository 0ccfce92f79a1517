/*
 * Drives StoreInstaller against a loopback server that stands in for the stores' hosts, so
 * downloads use the real addresses with answers the tests choose. The fixture routes each store to
 * one installer file; a test then re-routes a single address to a redirect, a status code or a
 * stalled transfer before it starts the download. What is checked is the thrown message, the bytes
 * at the destination and the folder's listing. The install tests are set up to end before a real
 * Wine would be needed, and the record tests use no server at all, only the Game values and paths
 * built from a store and an environment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Stores/StoreInstaller.h"
#include "Support/StoreTestSupport.h"
#include "Support/TestSupport.h"

namespace fs = std::filesystem;
using namespace nuvik;
using namespace nuvik::test;

namespace {

// The order of a directory listing is unspecified, so callers compare only its size, its emptiness
// or a single name. The iterator throws when the folder does not exist, which means a test that
// expects an empty Downloads folder also expects the failed download to have created it.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The name shows up in stage texts and error messages, and the path is where system.reg and the
// launchers are looked for. The id is random on each call, so a test must compare with the id of
// the prefix it passed in.
WinePrefix prefixAt(const fs::path& path, const std::string& name = "Steam") {
    return WinePrefix(Uuid::random(), name, path, "win64", Date::now(), PrefixOrigin::nuvik);
}

// GoogleTest builds a new fixture for each test, so a route or file changed in one does not carry
// over to the next through these members.
class StoreDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(server.root() / "installer.bin", installerBytes);
        writeFile(server.root() / "block.html", "<html>Web Page Blocked by your administrator</html>");
        // With a working route for each store to begin with, a test has to replace only the
        // address it is about.
        for (GameStore store : allCases<GameStore>())
            routeToFile(server, installerURL(store), "installer.bin");
    }

    // The message of a failed download into `folder`/Downloads/<installer file name>, or "".
    std::string attempt(GameStore store) {
        // Catching std::exception lets refusals and transfer errors alike come back as text, so a
        // check against "" prints the reason when a download fails unexpectedly.
        try {
            StoreInstaller::download(store, destination(store));
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // The file name comes from the store, so downloads of different stores can lie side by side in
    // one folder.
    fs::path destination(GameStore store) const { return folder / "Downloads" / installerFileName(store); }
    // The address is https on the same server, so a refusal comes from the host's name and not
    // from a missing connection.
    std::string other(const std::string& path, const std::string& host = "other.example") const {
        return server.https(path, host);
    }

    LoopbackServer server{storeHostNames()};
    TempDir folder;
    // 100,009 bytes with a distinct tail: a body that is cut short or loses its last part no
    // longer compares equal.
    const std::string installerBytes = std::string(100'000, 'x') + "installer";
};

} // namespace

TEST_F(StoreDownloadTest, EveryStoresInstallerIsFetchedFromItsPublishersAddress) {
    for (GameStore store : allCases<GameStore>()) {
        SCOPED_TRACE(std::string(id(store)));
        ASSERT_EQ(attempt(store), "");
        EXPECT_EQ(readFile(destination(store)), installerBytes);
    }
    // One entry for each store also shows that no two stores share an installer file name.
    EXPECT_EQ(entries(folder / "Downloads").size(), allCases<GameStore>().size()) << "no partial files left";
    // The last recorded request belongs to the last store of allCases, so this line depends on
    // Battle.net staying last there. It checks that the query string reaches the server whole.
    EXPECT_EQ(server.requests().back(), "/download/getInstallerForGame?os=win&gameProgram=BATTLENET_APP&version=Live");
}

TEST_F(StoreDownloadTest, TheFinalAddressDecidesWhoseFileItIs) {
    const URL epic = installerURL(GameStore::epic);
    const std::string epicFile = "https://" + std::string(epicDownloadHost) + "/files/installer.bin";
    struct Case {
        const char* name;
        std::string redirect;
        std::string message; // "" when accepted
    };
    // Host names match without regard to case, but the message repeats the host as the redirect
    // spelled it, hence "Other.Example". The publisher's own host is still refused over plain
    // http, so both scheme and host must fit. The block page is served like an ordinary file; only
    // its address gives it away.
    const Case cases[] = {
        {"to the publisher's download network", epicFile, ""},
        {"to a host written in capitals", "https://EpicGames-Download1.Akamaized.NET/files/installer.bin", ""},
        {"to a filter's block page served with 200", other("files/block.html"),
         "The Epic Games Launcher download was redirected to other.example, which is not Epic Games's, so it was not "
         "used. A network filter may be answering in its place; try another network."},
        {"to a filter named in capitals", other("files/block.html", "Other.Example"),
         "The Epic Games Launcher download was redirected to Other.Example, which is not Epic Games's, so it was not "
         "used. A network filter may be answering in its place; try another network."},
        {"to the publisher's host over plain http", "http://" + std::string(epicDownloadHost) + "/files/installer.bin",
         "The Epic Games Launcher download was redirected to epicgames-download1.akamaized.net, which is not Epic "
         "Games's, so it was not used. A network filter may be answering in its place; try another network."},
        {"to plain http on loopback", server.http("files/installer.bin"),
         "The Epic Games Launcher download was redirected to 127.0.0.1, which is not Epic Games's, so it was not used. "
         "A network filter may be answering in its place; try another network."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case leaves an installer behind. Without this, the next refused case would
        // find that file and fail its check for an empty folder.
        fs::remove_all(folder / "Downloads");
        routeToRedirect(server, epic, c.redirect);
        const std::string message = attempt(GameStore::epic);
        EXPECT_EQ(message, c.message);
        if (c.message.empty()) {
            EXPECT_EQ(readFile(destination(GameStore::epic)), installerBytes);
        } else {
            EXPECT_TRUE(entries(folder / "Downloads").empty()) << "nothing written at the destination";
        }
    }
}

// The first download puts a good file in place, and each refusal after it must leave exactly that
// file, with no partial one beside it.
TEST_F(StoreDownloadTest, AnAnswerOtherThan200IsRefusedAndTheEarlierFileKept) {
    ASSERT_EQ(attempt(GameStore::steam), "");
    const URL target = installerURL(GameStore::steam);
    // The 302 is reported by its number like the other two instead of being followed.
    const std::pair<int, const char*> answers[] = {{404, "Valve's server answered with HTTP 404."},
                                                   {302, "Valve's server answered with HTTP 302."},
                                                   {500, "Valve's server answered with HTTP 500."}};
    for (const auto& [status, message] : answers) {
        routeToAnswer(server, target, status, "");
        EXPECT_EQ(attempt(GameStore::steam), message);
        EXPECT_EQ(readFile(destination(GameStore::steam)), installerBytes);
        EXPECT_EQ(entries(folder / "Downloads"), std::vector<std::string>{"SteamSetup.exe"});
    }

    // A new download replaces the earlier file.
    writeFile(server.root() / "newer.bin", "newer installer");
    routeToFile(server, target, "newer.bin");
    ASSERT_EQ(attempt(GameStore::steam), "");
    // The new body is 15 bytes and the old one 100,009, so equality also shows that no old bytes
    // remain behind the new ones.
    EXPECT_EQ(readFile(destination(GameStore::steam)), "newer installer");
}

TEST_F(StoreDownloadTest, ATransferFailurePassesUnchanged) {
    // Taking the current settings and changing one field leaves the others as they were. A CA file
    // that does not exist makes the transfer fail before any answer can be judged.
    Downloader::Settings settings = Downloader::settings();
    settings.caFile = folder / "no-such-ca.pem";
    Downloader::setSettings(settings);
    // download lets TransferError through with its type. Wording it for the user is left to
    // install, as the next test shows.
    EXPECT_THROW(StoreInstaller::download(GameStore::gog, destination(GameStore::gog)), TransferError);
    EXPECT_TRUE(entries(folder / "Downloads").empty());
}

// Installs that end before Wine is needed: the environment holds system.reg already.
TEST_F(StoreDownloadTest, InstallReportsItsStagesAndWordsDownloadFailures) {
    fs::create_directories(folder / "prefix");
    // The presence of this file makes the set-up stage finish without starting Wine, which is why
    // a default-built runtime is enough here.
    writeFile(folder / "prefix" / "system.reg", "WINE REGISTRY Version 2\n");
    const WinePrefix prefix = prefixAt(folder / "prefix", "Epic Games");
    const WineBackend backend;
    const WineRuntime runtime;

    std::vector<std::string> stages;
    // Stages are cleared on each run so that a second call does not add to the first one's list.
    // Only NuvikError is turned into text; another type would escape and fail the test.
    const auto install = [&](GameStore store) -> std::string {
        stages.clear();
        try {
            StoreInstaller::install(store, prefix, runtime, backend, GraphicsConfiguration{}, destination(store),
                                    [&](const std::string& text) { stages.push_back(text); });
            return "";
        } catch (const NuvikError& e) {
            return e.what();
        }
    };

    routeToRedirect(server, installerURL(GameStore::epic), other("files/block.html"));
    EXPECT_EQ(install(GameStore::epic),
              "The Epic Games Launcher download was redirected to other.example, which is not Epic Games's, so it "
              "was not used. A network filter may be answering in its place; try another network.");
    // A stage is reported before its work begins, so the download stage is listed although the
    // download failed. The first text uses the environment's name, the second the store's and the
    // publisher's.
    EXPECT_EQ(stages, (std::vector<std::string>{"Setting up the Epic Games environment\u2026",
                                                "Downloading Epic Games Launcher from Epic Games\u2026"}));

    Downloader::Settings settings = Downloader::settings();
    settings.caFile = folder / "no-such-ca.pem";
    Downloader::setSettings(settings);
    const std::string message = install(GameStore::ea);
    // Only the start and end are compared, because the middle carries the transfer's own error
    // text.
    EXPECT_TRUE(message.starts_with("Could not download EA app: ")) << message;
    EXPECT_TRUE(message.ends_with(". If this network blocks game stores or inspects HTTPS, try another network."))
        << message;
}

TEST_F(StoreDownloadTest, ASecondInstallOfTheSameStoreIsRefusedWhileTheFirstRuns) {
    fs::create_directories(folder / "prefix");
    writeFile(folder / "prefix" / "system.reg", "WINE REGISTRY Version 2\n");
    const WinePrefix prefix = prefixAt(folder / "prefix");
    const WineBackend backend;
    const WineRuntime runtime;
    // The first installation's download hangs until the idle time-out.
    routeToRedirect(server, installerURL(GameStore::steam),
                    server.https("stall/1/10/first/files/installer.bin", "downloads.example"));

    // Fulfilled when the first installation reports its download stage. By then it is past the
    // set-up and counts as running, so the second attempt is sure to overlap it without any
    // sleeping.
    std::promise<void> downloading;
    // The task refers to locals by reference. The future is declared after them, and the
    // destructor of a future from std::async waits for its task, so they outlive the task even if
    // the test leaves early.
    auto first = std::async(std::launch::async, [&] {
        StoreInstaller::install(GameStore::steam, prefix, runtime, backend, GraphicsConfiguration{},
                                destination(GameStore::steam), [&](const std::string& text) {
                                    // A promise can be fulfilled only once, so this relies on a
                                    // single stage text beginning with "Downloading".
                                    if (text.starts_with("Downloading"))
                                        downloading.set_value();
                                });
    });
    downloading.get_future().wait();
    try {
        StoreInstaller::install(GameStore::steam, prefix, runtime, backend, GraphicsConfiguration{},
                                destination(GameStore::steam), [](const std::string&) {});
        ADD_FAILURE() << "a second installation ran";
    } catch (const NuvikError& e) {
        EXPECT_EQ(std::string(e.what()), "Steam is already being installed. Wait for that installation to finish.");
    }
    // get waits for the first installation to end and rethrows its error here. The stalled
    // transfer must end in a NuvikError.
    EXPECT_THROW(first.get(), NuvikError);

    // Once the first has ended, the store can be installed again.
    routeToFile(server, installerURL(GameStore::steam), "installer.bin");
    EXPECT_NO_THROW(StoreInstaller::download(GameStore::steam, destination(GameStore::steam)));
}

TEST(StoreInstallerRecords, InstallerGameRunsTheExeOrMsiexecWithTheStoresSwitch) {
    const WinePrefix prefix = prefixAt("/data/Prefixes/epic-games", "Epic Games");
    GraphicsConfiguration graphics;
    // A value set on purpose, so that the comparison of graphics below shows the settings were
    // passed on and not replaced by defaults.
    graphics.targetFPS = 30;

    const Game exe =
        StoreInstaller::installerGame(GameStore::steam, "/data/Downloads/SteamSetup.exe", prefix, graphics);
    EXPECT_EQ(exe.name, "Steam Setup");
    EXPECT_EQ(exe.folder, fs::path("/data/Downloads"));
    EXPECT_EQ(exe.executableRelativePath, "SteamSetup.exe");
    EXPECT_EQ(exe.arguments, std::vector<std::string>{"/S"});
    EXPECT_EQ(exe.prefixID, prefix.id);
    EXPECT_EQ(exe.runtimeID, std::nullopt);
    EXPECT_EQ(exe.graphics, graphics);
    EXPECT_EQ(exe.notes, "");

    const Game gog =
        StoreInstaller::installerGame(GameStore::gog, "/data/Downloads/GOG_Galaxy_2.0.exe", prefix, graphics);
    EXPECT_TRUE(gog.arguments.empty());

    // The second spelling shows that the .msi extension is recognised in capitals too. The folder
    // name with a space shows that the path stays one argument and gets no quotes.
    for (const char* name : {"EpicGamesLauncherInstaller.msi", "Epic.MSI"}) {
        const Game msi =
            StoreInstaller::installerGame(GameStore::epic, fs::path("/data/My Downloads") / name, prefix, graphics);
        EXPECT_EQ(msi.name, "Epic Games Launcher Setup");
        // For an .msi the program to run is msiexec inside the environment, and the installer
        // becomes an argument: /data/My Downloads/Epic.MSI turns into Z:\data\My
        // Downloads\Epic.MSI between /i and /qb.
        EXPECT_EQ(msi.folder, fs::path("/data/Prefixes/epic-games/drive_c/windows/system32"));
        EXPECT_EQ(msi.executableRelativePath, "msiexec.exe");
        EXPECT_EQ(msi.arguments,
                  (std::vector<std::string>{"/i", std::string("Z:\\data\\My Downloads\\") + name, "/qb"}));
    }
}

TEST(StoreInstallerRecords, LibraryEntryIsNamedAfterTheEnvironmentAndStartsTheLauncher) {
    const WinePrefix prefix = prefixAt("/p/epic", "Epic Games");
    const fs::path launcher =
        "/p/epic/drive_c/Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64/EpicGamesLauncher.exe";
    const Game entry = StoreInstaller::libraryEntry(GameStore::epic, launcher, prefix, GraphicsConfiguration{});
    // The entry takes the environment's name, while the launcher's own name, Epic Games Launcher,
    // appears only in the notes.
    EXPECT_EQ(entry.name, "Epic Games");
    EXPECT_EQ(entry.folder, launcher.parent_path());
    EXPECT_EQ(entry.executableRelativePath, "EpicGamesLauncher.exe");
    EXPECT_EQ(entry.arguments, std::vector<std::string>{"-SkipBuildPatchPrereq"});
    EXPECT_EQ(
        entry.notes,
        "Installed by Nuvik. Games you install in Epic Games Launcher run in the \u201cEpic Games\u201d environment.");
    EXPECT_EQ(entry.prefixID, prefix.id);
    EXPECT_FALSE(entry.isApp);
    EXPECT_TRUE(entry.environment.empty());
    // The entry must be recognisable as Epic's from its own fields, since it stores no reference
    // to the store.
    EXPECT_EQ(storeFor(entry), GameStore::epic);
}

TEST(StoreInstallerRecords, ExecutableIsTheFirstLauncherPathThatExists) {
    TempDir folder;
    const WinePrefix prefix = prefixAt(folder.path());
    EXPECT_EQ(StoreInstaller::executable(GameStore::epic, prefix), std::nullopt);

    const fs::path win32 = folder / "drive_c/Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win32";
    const fs::path win64 = folder / "drive_c/Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64";
    fs::create_directories(win32);
    writeFile(win32 / "EpicGamesLauncher.exe", "MZ");
    EXPECT_EQ(StoreInstaller::executable(GameStore::epic, prefix), win32 / "EpicGamesLauncher.exe");
    fs::create_directories(win64);
    writeFile(win64 / "EpicGamesLauncher.exe", "MZ");
    // Win32 still exists at this point, so the changed answer shows that Win64 is tried first.
    EXPECT_EQ(StoreInstaller::executable(GameStore::epic, prefix), win64 / "EpicGamesLauncher.exe");

    // A file manager that sees nothing finds nothing.
    struct Blind : FileManager {
        bool fileExists(const fs::path&) const override { return false; }
    };
    // Both launchers are on disk, so finding nothing proves that the search asks the given file
    // manager and not the file system directly.
    EXPECT_EQ(StoreInstaller::executable(GameStore::epic, prefix, Blind{}), std::nullopt);
}

TEST(StoreInstallerRecords, WindowsPathNamesTheFileOnDriveZ) {
    EXPECT_EQ(StoreInstaller::windowsPath("/home/a b/Downloads/x.msi"), "Z:\\home\\a b\\Downloads\\x.msi");
    // Dot segments are resolved before the slashes are turned: /home/./a/../b/x.msi becomes
    // /home/b/x.msi and then Z:\home\b\x.msi.
    EXPECT_EQ(StoreInstaller::windowsPath("/home/./a/../b/x.msi"), "Z:\\home\\b\\x.msi");
}

TEST_F(StoreDownloadTest, AFailedSetUpEndsTheInstallBeforeAnythingIsDownloaded) {
    // A Wine whose boot tool fails in the two ways a process can, or ends well but leaves no
    // registry. How it ended and what it printed are the error's cause.
    struct Case {
        const char* name;
        const char* body;
        const char* how;
    };
    // In a shell $$ is its own process id, so the second script ends by a signal and has no exit
    // code. The third exits with 0, which shows that a normal exit is not enough: system.reg must
    // exist afterwards.
    const Case cases[] = {
        {"exits with an error", "exit 3", "The set-up's state: Exited with code 3."},
        {"is killed", "kill -9 $$", "The set-up's state: Stopped (signal 9)."},
        {"leaves no registry", "exit 0",
         "The set-up exited normally, but system.reg is missing: the wait for the Wine server failed or timed out."},
    };
    for (const auto& [name, body, how] : cases) {
        SCOPED_TRACE(name);
        TempDir wine;
        fs::create_directories(wine / "bin");
        writeFile(wine / "bin" / "wine", std::string("#!/bin/sh\necho 'boot tool speaking' >&2\n") + body + "\n");
        // Without the execute permission the script could not be started, and the failure would
        // not be one of the three under test.
        fs::permissions(wine / "bin" / "wine", fs::perms::owner_all);
        const WineBackend backend(WineBackend::Places{{}, {}, std::nullopt, {}});
        const WineRuntime runtime = backend.makeRuntime(RuntimeKind::custom, wine / "bin" / "wine", wine.path());
        // An empty folder holds no system.reg, so install has to run the boot tool, unlike in the
        // tests that write the file first.
        TempDir fresh;
        const WinePrefix prefix = prefixAt(fresh.path(), "Battle.net");

        std::vector<std::string> stages;
        try {
            StoreInstaller::install(GameStore::battlenet, prefix, runtime, backend, GraphicsConfiguration{},
                                    destination(GameStore::battlenet),
                                    [&](const std::string& text) { stages.push_back(text); });
            ADD_FAILURE() << "installed";
        } catch (const NuvikError& e) {
            EXPECT_EQ(std::string(e.what()), "Launch failed: Wine could not set up the Battle.net environment.");
            const std::string described = test::describe(e);
            // The searched text begins with the end of the message and its line break, so the
            // cause must stand on the very next line.
            EXPECT_NE(described.find(std::string("environment.\n") + how + "\n"), std::string::npos) << described;
            EXPECT_NE(described.find("boot tool speaking"), std::string::npos) << described;
        }
        EXPECT_EQ(stages, std::vector<std::string>{"Setting up the Battle.net environment\u2026"});
        // This test makes no request of its own, so an empty record shows that install stopped
        // before the download stage in this round and in those before it.
        EXPECT_TRUE(server.requests().empty());
    }
}
