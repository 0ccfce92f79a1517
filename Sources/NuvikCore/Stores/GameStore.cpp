/*
 * Answers questions about a store from one constant table, with one row for each launcher. Most
 * functions find the row by its enum value and return a field, either as a view into the table or
 * as an owned copy. Addresses are put together from host and path on each call. In the other
 * direction, a library entry is matched to a store by comparing its file name with the names taken
 * from the table's executable paths. A store value without a row makes the lookup throw, so a new
 * case needs its row first.
 */
#include "NuvikCore/Stores/GameStore.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

namespace {

// Rows are filled by position and many neighbouring fields share a type, so two swapped values
// would still compile. The views refer to string literals, which live as long as the program, so
// they can be handed out freely.
struct StoreRow {
    GameStore store;
    std::string_view displayName;
    std::string_view environmentName;
    std::string_view vendor;
    bool isExperimental;
    std::string_view installerFileName;
    // The publisher's host; the path (and query) are the store's own and never change.
    std::string_view installerHost;
    // Must begin with "/", since host and path are joined with nothing in between.
    std::string_view installerPath;
    // Empty means the installer has no unattended mode, which also decides whether it is expected
    // to exit by itself.
    std::string_view installerSwitch;
    // Must be lower case and have no leading dot: the host check lower-cases only the host it is
    // asked about and looks for the dot itself.
    std::vector<std::string_view> downloadHosts;
    // Separated by "/", in order of preference. The part after the last "/" is also what
    // identifies the store's app in the library.
    std::vector<std::string_view> executablePaths;
    // Passed on as one argument and not split at spaces; empty means no argument at all.
    std::string_view launchArgument;
    std::string_view serviceHost;
    std::string_view servicePath;
    // Left empty for GOG, whose text is put together in the note function.
    std::string_view note;
};

// GOG's website, named in its note as the place for offline installers.
constexpr std::string_view gogWebsite = "gog.com";

const std::vector<StoreRow>& table() {
    // Built on the first call and kept until the program ends, so references to rows and views
    // into them stay valid. The language makes this first construction happen once even when
    // several threads call at the same time.
    static const std::vector<StoreRow> rows{
        {GameStore::steam,
         "Steam",
         "Steam",
         "Valve",
         false,
         "SteamSetup.exe",
         "cdn.cloudflare.steamstatic.com",
         "/client/installer/SteamSetup.exe",
         "/S",
         {"steamstatic.com", "steampowered.com"},
         {"Program Files (x86)/Steam/steam.exe", "Program Files/Steam/steam.exe"},
         "",
         "api.steampowered.com",
         "/ISteamWebAPIUtil/GetServerInfo/v1/",
         "Play games you own on Steam."},
        {GameStore::epic,
         "Epic Games Launcher",
         "Epic Games",
         "Epic Games",
         false,
         "EpicGamesLauncherInstaller.msi",
         "launcher-public-service-prod06.ol.epicgames.com",
         "/launcher/api/installer/download/EpicGamesLauncherInstaller.msi",
         "/qb",
         {"epicgames.com", "epicgames-download1.akamaized.net"},
         {"Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64/EpicGamesLauncher.exe",
          "Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win32/EpicGamesLauncher.exe"},
         "-SkipBuildPatchPrereq",
         "account-public-service-prod03.ol.epicgames.com",
         "/account/api/oauth/verify",
         "Play games from the Epic Games Store, including free weekly games."},
        {GameStore::ea,
         "EA app",
         "EA app",
         "EA",
         true,
         "EAappInstaller.exe",
         "origin-a.akamaihd.net",
         "/EA-Desktop-Client-Download/installer-releases/EAappInstaller.exe",
         "",
         {"origin-a.akamaihd.net", "ea.com"},
         {"Program Files/Electronic Arts/EA Desktop/EA Desktop/EADesktop.exe"},
         "",
         "accounts.ea.com",
         "/",
         "EA games such as EA Sports FC and The Sims. Experimental."},
        {GameStore::ubisoft,
         "Ubisoft Connect",
         "Ubisoft Connect",
         "Ubisoft",
         true,
         "UbisoftConnectInstaller.exe",
         "static3.cdn.ubi.com",
         "/orbit/launcher_installer/UbisoftConnectInstaller.exe",
         "/S",
         {"ubisoft.com", "static3.cdn.ubi.com"},
         {"Program Files (x86)/Ubisoft/Ubisoft Game Launcher/UbisoftConnect.exe"},
         "",
         "public-ubiservices.ubi.com",
         "/",
         "Ubisoft games such as Assassin\u2019s Creed. Experimental."},
        {GameStore::gog,
         "GOG Galaxy",
         "GOG Galaxy",
         "GOG",
         true,
         "GOG_Galaxy_2.0.exe",
         "webinstallers.gog-statics.com",
         "/download/GOG_Galaxy_2.0.exe",
         "",
         {"gog-statics.com", "gog.com"},
         {"Program Files (x86)/GOG Galaxy/GalaxyClient.exe"},
         "",
         "auth.gog.com",
         "/",
         ""},
        {GameStore::battlenet,
         "Battle.net",
         "Battle.net",
         "Blizzard",
         true,
         "Battle.net-Setup.exe",
         "www.battle.net",
         "/download/getInstallerForGame?os=win&gameProgram=BATTLENET_APP&version=Live",
         "",
         {"battle.net", "blizzard.com"},
         {"Program Files (x86)/Battle.net/Battle.net Launcher.exe", "Program Files (x86)/Battle.net/Battle.net.exe"},
         "",
         "account.battle.net",
         "/",
         "Blizzard games such as Diablo and Overwatch. Experimental."},
    };
    return rows;
}

// Compares values and does not index by the enum, so the order of the rows does not matter here.
const StoreRow& row(GameStore store) {
    for (const StoreRow& r : table()) {
        if (r.store == store)
            return r;
    }
    throw std::logic_error("GameStore without a row in the store table");
}

URL httpsURL(std::string_view host, std::string_view path) {
    std::string text = "https://";
    text += host;
    text += path;
    // The table's own constants: a failure here is a defect in them.
    std::optional<URL> url = URL::parse(text);
    if (!url)
        throw std::logic_error("store table address does not parse: " + text);
    return *url;
}

// Copies the views into strings that the caller owns.
std::vector<std::string> strings(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

std::vector<std::string> optionalOne(std::string_view value) {
    // An empty list rather than a list holding one empty string, which a program would receive as
    // a real, empty argument.
    if (value.empty())
        return {};
    return {std::string(value)};
}

} // namespace

// Comes from the enum's raw values, not from the table.
std::string_view id(GameStore store) { return rawValue(store); }
std::string_view displayName(GameStore store) { return row(store).displayName; }
std::string_view environmentName(GameStore store) { return row(store).environmentName; }
std::string_view vendor(GameStore store) { return row(store).vendor; }
bool isExperimental(GameStore store) { return row(store).isExperimental; }

std::string_view installerFileName(GameStore store) { return row(store).installerFileName; }
URL installerURL(GameStore store) { return httpsURL(row(store).installerHost, row(store).installerPath); }
std::vector<std::string> installerArguments(GameStore store) { return optionalOne(row(store).installerSwitch); }
// Derived from the switch so that the two cannot disagree: true for Steam, Epic and Ubisoft, false
// for EA, GOG and Battle.net.
bool installerExitsWhenDone(GameStore store) { return !installerArguments(store).empty(); }
std::vector<std::string> downloadHosts(GameStore store) { return strings(row(store).downloadHosts); }

// Compares whole host labels from the right, so an entry also covers its sub-hosts but not a
// longer name that merely ends in the same letters.
bool isDownloadHost(GameStore store, std::string_view host) {
    const std::string lower = UnicodeText::lowercased(host);
    for (std::string_view entry : row(store).downloadHosts) {
        if (lower == entry)
            return true;
        // For "cdn.steamstatic.com" and the 15-character entry "steamstatic.com", the character at
        // 19 - 15 - 1 = 3 is the dot, so it matches. "notsteamstatic.com" has a "t" in that place
        // and fails. The size check comes first because the index would otherwise wrap below zero.
        if (lower.size() > entry.size() && lower.ends_with(entry) && lower[lower.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::vector<std::string> executablePaths(GameStore store) { return strings(row(store).executablePaths); }

// The set merges equal names: Epic's two paths give the single name "epicgameslauncher.exe", while
// Battle.net's two paths give two names.
std::set<std::string> executableNames(GameStore store) {
    std::set<std::string> names;
    for (std::string_view path : row(store).executablePaths) {
        const std::size_t slash = path.rfind('/');
        names.insert(UnicodeText::lowercased(slash == std::string_view::npos ? path : path.substr(slash + 1)));
    }
    return names;
}

std::vector<std::string> launchArguments(GameStore store) { return optionalOne(row(store).launchArgument); }

URL serviceURL(GameStore store) { return httpsURL(row(store).serviceHost, row(store).servicePath); }

std::string note(GameStore store) {
    // Handled before the table lookup, because this text contains the website's name from the
    // constant above.
    if (store == GameStore::gog)
        return "Experimental. GOG games also come as offline installers on " + std::string(gogWebsite) +
               ": add one with Install from Setup File.";
    return std::string(row(store).note);
}

std::optional<GameStore> storeFor(const Game& game) {
    // Asked for every game of the library at start-up: each store's names are lower-cased once.
    static const auto storesAndNames = [] {
        // Filled in enum order, and the first store containing the name wins. No file name is
        // listed under two stores at present, so the order would matter only if a new row shared
        // one.
        std::vector<std::pair<GameStore, std::set<std::string>>> table;
        for (GameStore store : allCases<GameStore>())
            table.emplace_back(store, executableNames(store));
        return table;
    }();
    // The folder is ignored, so an entry is recognised wherever its program lies, and any other
    // program with the same file name is recognised as well.
    const std::string name = UnicodeText::lowercased(game.executableURL().filename().string());
    for (const auto& [store, names] : storesAndNames) {
        if (names.contains(name))
            return store;
    }
    return std::nullopt;
}

std::vector<std::string> missingRequirements(GameStore store, const WineRuntime& runtime) {
    std::vector<std::string> reasons;
    // The two checks are independent, so Steam can get both reasons, this one first. The other
    // stores can get only the GnuTLS one.
    if (store == GameStore::steam && !runtime.hasSteamWebHelperFix)
        reasons.emplace_back("Steam's windows stay black: the runtime lacks the Steam web helper fix.");
    // Wine relies on GnuTLS for encrypted connections, which sign-in needs at every store.
    if (!runtime.hasGnuTLS)
        reasons.push_back(std::string(displayName(store)) +
                          " cannot sign in: the runtime has no GnuTLS, so certificates cannot be checked.");
    return reasons;
}

} // namespace nuvik
