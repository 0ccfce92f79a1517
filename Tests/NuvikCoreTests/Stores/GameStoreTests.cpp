/*
 * Pins the per-store facts that the rest of the library reads through free functions taking a
 * GameStore: raw names, labels, installer addresses, launcher paths, start arguments and runtime
 * requirements. The expected values are written out as literals, so changing a store's data means
 * changing the matching row here too. Host names are the exception: they are read back from the
 * functions and checked for shape and for agreement with each other. The last tests go the other
 * way, deriving a store from a library entry and listing what a Wine runtime lacks for a store.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Wine/WineRuntime.h"

using namespace nuvik;

namespace {

// The id is random and the name is fixed, so a store found for such an entry can come only from
// the folder or the executable path passed in.
Game gameAt(const std::string& folder, const std::string& executable) {
    return Game(Uuid::random(), "Entry", folder, executable);
}

// Sets just the two flags that the requirement texts depend on; the other fields keep the values
// of a default-constructed WineRuntime.
WineRuntime runtimeWith(bool steamWebHelperFix, bool gnuTLS) {
    WineRuntime runtime;
    runtime.hasSteamWebHelperFix = steamWebHelperFix;
    runtime.hasGnuTLS = gnuTLS;
    return runtime;
}

} // namespace

TEST(GameStoreTests, CasesKeepTheirOrderAndRawValuesAreExact) {
    // Comparing whole vectors pins the order as well as the members, so inserting or moving a case
    // fails here.
    const std::vector<GameStore> expected{GameStore::steam,   GameStore::epic, GameStore::ea,
                                          GameStore::ubisoft, GameStore::gog,  GameStore::battlenet};
    EXPECT_EQ(allCases<GameStore>(), expected);
    for (GameStore store : expected) {
        // Each store must survive two round trips, through its raw text and through JSON, because
        // both forms have to lead back to the same case.
        EXPECT_EQ(fromRaw<GameStore>(id(store)), store);
        EXPECT_EQ(decodeJSON<GameStore>(encodeJSON(store)), store);
    }
    EXPECT_EQ(fromRaw<GameStore>("battlenet"), GameStore::battlenet);
    // Raw names match exactly: a capital letter ("Steam") or the spelling of the display name
    // ("battle.net") gives no value. The JSON decoder reports the same kind of mismatch by
    // throwing DecodingError instead of returning an empty optional.
    EXPECT_EQ(fromRaw<GameStore>("Steam"), std::nullopt);
    EXPECT_EQ(fromRaw<GameStore>("battle.net"), std::nullopt);
    EXPECT_THROW(decodeJSON<GameStore>(Json("EPIC")), DecodingError);
}

TEST(GameStoreTests, NamesKindsAndInstallersFollowTheTable) {
    // One store's expected data. The installer address is kept without scheme and host, since the
    // loop takes the host from the URL under test and checks it against the download hosts.
    struct Row {
        GameStore store;
        const char* displayName;
        const char* environmentName;
        const char* vendor;
        bool experimental;
        const char* fileName;
        const char* installerPathAndQuery;
        // An empty list stands for an installer started without arguments. The loop also derives
        // the expected installerExitsWhenDone from it.
        std::vector<std::string> installerArguments;
    };
    const Row rows[] = {
        {GameStore::steam,
         "Steam",
         "Steam",
         "Valve",
         false,
         "SteamSetup.exe",
         "/client/installer/SteamSetup.exe",
         {"/S"}},
        {GameStore::epic,
         "Epic Games Launcher",
         "Epic Games",
         "Epic Games",
         false,
         "EpicGamesLauncherInstaller.msi",
         "/launcher/api/installer/download/EpicGamesLauncherInstaller.msi",
         {"/qb"}},
        {GameStore::ea,
         "EA app",
         "EA app",
         "EA",
         true,
         "EAappInstaller.exe",
         "/EA-Desktop-Client-Download/installer-releases/EAappInstaller.exe",
         {}},
        {GameStore::ubisoft,
         "Ubisoft Connect",
         "Ubisoft Connect",
         "Ubisoft",
         true,
         "UbisoftConnectInstaller.exe",
         "/orbit/launcher_installer/UbisoftConnectInstaller.exe",
         {"/S"}},
        {GameStore::gog,
         "GOG Galaxy",
         "GOG Galaxy",
         "GOG",
         true,
         "GOG_Galaxy_2.0.exe",
         "/download/GOG_Galaxy_2.0.exe",
         {}},
        {GameStore::battlenet,
         "Battle.net",
         "Battle.net",
         "Blizzard",
         true,
         "Battle.net-Setup.exe",
         "/download/getInstallerForGame?os=win&gameProgram=BATTLENET_APP&version=Live",
         {}},
    };
    for (const Row& r : rows) {
        // Names the store in every failure message below, as the expectations themselves are the
        // same for each row.
        SCOPED_TRACE(std::string(id(r.store)));
        EXPECT_EQ(displayName(r.store), r.displayName);
        EXPECT_EQ(environmentName(r.store), r.environmentName);
        EXPECT_EQ(vendor(r.store), r.vendor);
        EXPECT_EQ(isExperimental(r.store), r.experimental);
        EXPECT_EQ(installerFileName(r.store), r.fileName);
        EXPECT_EQ(installerArguments(r.store), r.installerArguments);
        // Ties two functions together: an installer counts as exiting by itself exactly when it
        // gets arguments. Steam has "/S" and gives true; EA has none and gives false. Giving a
        // store arguments without updating the other function breaks this.
        EXPECT_EQ(installerExitsWhenDone(r.store), !r.installerArguments.empty());

        const URL installer = installerURL(r.store);
        EXPECT_EQ(installer.scheme(), "https");
        const std::string prefix = "https://" + installer.host();
        // Rebuilding the address from scheme, host and path proves that nothing else is in it,
        // such as a port, a user name or a fragment.
        EXPECT_EQ(installer.absoluteString(), prefix + r.installerPathAndQuery);
        // The publisher's own download address must pass its own origin rule.
        EXPECT_TRUE(isDownloadHost(r.store, installer.host()));

        const URL service = serviceURL(r.store);
        EXPECT_EQ(service.scheme(), "https");
        // The host is only required to be present here; the full service addresses of three stores
        // are checked after the loop.
        EXPECT_FALSE(service.host().empty());

        const std::vector<std::string> hosts = downloadHosts(r.store);
        EXPECT_EQ(hosts.size(), 2u);
        for (const std::string& host : hosts) {
            EXPECT_FALSE(host.empty());
            // Entries must be bare lower-case host names. A slash, a colon or a capital letter
            // would mean that a scheme, port, path or unnormalised name had got into the list.
            EXPECT_EQ(host.find_first_of("/:ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << host;
        }
    }
    EXPECT_EQ(serviceURL(GameStore::steam).absoluteString(),
              "https://" + serviceURL(GameStore::steam).host() + "/ISteamWebAPIUtil/GetServerInfo/v1/");
    EXPECT_EQ(serviceURL(GameStore::epic).absoluteString(),
              "https://" + serviceURL(GameStore::epic).host() + "/account/api/oauth/verify");
    EXPECT_EQ(serviceURL(GameStore::gog).absoluteString(), "https://" + serviceURL(GameStore::gog).host() + "/");
}

TEST(GameStoreTests, DownloadHostsMatchThemselvesAndSubHostsOnly) {
    // Runs the same matching rule over every entry of every store, so a newly added host is
    // covered without a new test line.
    for (GameStore store : allCases<GameStore>()) {
        for (const std::string& entry : downloadHosts(store)) {
            SCOPED_TRACE(entry);
            EXPECT_TRUE(isDownloadHost(store, entry));
            // Sub-hosts match at any depth shown, one label or three. "CDN." adds capitals to show
            // that the candidate's letter case is ignored, although the entries are lower case.
            EXPECT_TRUE(isDownloadHost(store, "a." + entry));
            EXPECT_TRUE(isDownloadHost(store, "a.b.c." + entry));
            EXPECT_TRUE(isDownloadHost(store, "CDN." + entry));
            // A shared ending is not enough: the text in front of the entry must end in a dot. A
            // plain suffix comparison would accept this name.
            EXPECT_FALSE(isDownloadHost(store, "evil" + entry));
            EXPECT_FALSE(isDownloadHost(store, entry + ".evil.example"));
            // Replaces the entry's first character with a dot, so "abc.com" would become
            // ".bc.com". The length stays the same but the name is neither the entry nor a
            // sub-host of it.
            EXPECT_FALSE(isDownloadHost(store, "." + entry.substr(1)));
        }
        EXPECT_FALSE(isDownloadHost(store, ""));
    }
    // Each store's hosts belong to that store only.
    EXPECT_FALSE(isDownloadHost(GameStore::steam, downloadHosts(GameStore::epic).front()));
}

TEST(GameStoreTests, LauncherPathsNamesArgumentsAndNotes) {
    // Paths are relative, without a drive letter, and use forward slashes. Steam has two
    // candidates, and the vector comparison pins the "(x86)" folder as the first.
    EXPECT_EQ(executablePaths(GameStore::steam),
              (std::vector<std::string>{"Program Files (x86)/Steam/steam.exe", "Program Files/Steam/steam.exe"}));
    // Checks the first candidate alone, so further Epic paths can follow it without failing this
    // line.
    EXPECT_EQ(executablePaths(GameStore::epic).front(),
              "Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64/EpicGamesLauncher.exe");
    EXPECT_EQ(executablePaths(GameStore::ea),
              std::vector<std::string>{"Program Files/Electronic Arts/EA Desktop/EA Desktop/EADesktop.exe"});

    // File names are held in lower case, which suits a comparison that ignores letter case.
    // Battle.net has two names, since both its launcher and its client program count as the store.
    const std::pair<GameStore, std::set<std::string>> names[] = {
        {GameStore::steam, {"steam.exe"}},      {GameStore::epic, {"epicgameslauncher.exe"}},
        {GameStore::ea, {"eadesktop.exe"}},     {GameStore::ubisoft, {"ubisoftconnect.exe"}},
        {GameStore::gog, {"galaxyclient.exe"}}, {GameStore::battlenet, {"battle.net launcher.exe", "battle.net.exe"}},
    };
    for (const auto& [store, expected] : names)
        EXPECT_EQ(executableNames(store), expected) << id(store);

    for (GameStore store : allCases<GameStore>()) {
        // Epic is the one store whose launcher is started with an argument; the other stores must
        // return an empty list.
        const std::vector<std::string> expected =
            store == GameStore::epic ? std::vector<std::string>{"-SkipBuildPatchPrereq"} : std::vector<std::string>{};
        EXPECT_EQ(launchArguments(store), expected) << id(store);
    }

    EXPECT_EQ(note(GameStore::steam), "Play games you own on Steam.");
    EXPECT_EQ(note(GameStore::ubisoft), "Ubisoft games such as Assassin\u2019s Creed. Experimental.");
    EXPECT_EQ(note(GameStore::gog), "Experimental. GOG games also come as offline installers on gog.com: add one "
                                    "with Install from Setup File.");
    EXPECT_EQ(note(GameStore::battlenet), "Blizzard games such as Diablo and Overwatch. Experimental.");
}

TEST(GameStoreTests, StoreForAnEntryIsDecidedByTheExecutableFileNameAlone) {
    // The folder is varied along with the executable to show that it has no influence; an empty
    // expected value means an ordinary game.
    struct Case {
        const char* folder;
        const char* executable;
        std::optional<GameStore> expected;
    };
    // Letter case and leading folders are ignored, so "bin/STEAM.EXE" gives Steam. The whole last
    // component must match, so "steam.exe.bak" gives nothing, and neither does "game.exe" inside a
    // folder called Steam.
    const Case cases[] = {
        {"/games/Steam", "steam.exe", GameStore::steam},
        {"/anywhere/else", "bin/STEAM.EXE", GameStore::steam},
        {"/p/drive_c/Program Files (x86)/Steam", "SteAm.exe", GameStore::steam},
        {"/p/Battle.net", "Battle.net Launcher.exe", GameStore::battlenet},
        {"/p/Battle.net", "./sub/../Battle.net.exe", GameStore::battlenet},
        // ".." removes the folder named like a launcher; the name compared is the last component.
        {"/p", "steam.exe/../game.exe", std::nullopt},
        {"/p/Epic", "Portal/Binaries/Win64/EpicGamesLauncher.exe", GameStore::epic},
        {"/p/GOG", "galaxyclient.EXE", GameStore::gog},
        {"/p/EA", "EADesktop.exe", GameStore::ea},
        {"/p/Ubisoft", "UbisoftConnect.exe", GameStore::ubisoft},
        {"/p/Game", "steam.exe.bak", std::nullopt},
        {"/p/Steam", "game.exe", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storeFor(gameAt(c.folder, c.executable)), c.expected) << c.folder << " " << c.executable;
}

TEST(GameStoreTests, MissingRequirementsNameTheBlackWindowsOnlyForSteamAndGnuTLSForEveryStore) {
    // With both flags off, Steam reports two problems in a fixed order: the black windows first,
    // then the sign-in. Each flag removes its own sentence.
    EXPECT_EQ(missingRequirements(GameStore::steam, runtimeWith(false, false)),
              (std::vector<std::string>{
                  "Steam's windows stay black: the runtime lacks the Steam web helper fix.",
                  "Steam cannot sign in: the runtime has no GnuTLS, so certificates cannot be checked."}));
    EXPECT_EQ(missingRequirements(GameStore::steam, runtimeWith(false, true)),
              std::vector<std::string>{"Steam's windows stay black: the runtime lacks the Steam web helper fix."});
    // Epic with the same bare runtime gets the GnuTLS sentence alone, worded with its display name
    // rather than its environment name.
    EXPECT_EQ(missingRequirements(GameStore::epic, runtimeWith(false, false)),
              std::vector<std::string>{
                  "Epic Games Launcher cannot sign in: the runtime has no GnuTLS, so certificates cannot be checked."});
    for (GameStore store : allCases<GameStore>()) {
        EXPECT_TRUE(missingRequirements(store, runtimeWith(true, true)).empty()) << id(store);
        // Once GnuTLS is present, the web helper flag must make no difference to any store but
        // Steam.
        if (store != GameStore::steam) {
            EXPECT_TRUE(missingRequirements(store, runtimeWith(false, true)).empty()) << id(store);
        }
    }
}
