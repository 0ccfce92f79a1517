// The six Windows store launchers the program installs, each in an environment of its own, and every
// fact that differs from one store to the next. Other store code reads this table and keeps no store
// names, hosts or paths of its own.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/URL.h"

namespace nuvik {

struct Game;
struct WineRuntime;

// Case order is the order every first-match rule walks the stores in.
enum class GameStore { steam, epic, ea, ubisoft, gog, battlenet };

template <> struct EnumTraits<GameStore> {
    static constexpr std::pair<GameStore, std::string_view> raw[] = {
        {GameStore::steam, "steam"},     {GameStore::epic, "epic"}, {GameStore::ea, "ea"},
        {GameStore::ubisoft, "ubisoft"}, {GameStore::gog, "gog"},   {GameStore::battlenet, "battlenet"},
    };
};

// The raw value.
std::string_view id(GameStore store);
// The store app's name in every message.
std::string_view displayName(GameStore store);
// The name of the store's own environment and of its library entry.
std::string_view environmentName(GameStore store);
// The publisher named in download messages.
std::string_view vendor(GameStore store);
bool isExperimental(GameStore store);

// The name the downloaded installer is stored under.
std::string_view installerFileName(GameStore store);
// An https address on the publisher's download server.
URL installerURL(GameStore store);
// The switch that makes the installer run unattended; empty when it has none.
std::vector<std::string> installerArguments(GameStore store);
// True exactly when the installer has an unattended switch.
bool installerExitsWhenDone(GameStore store);
// Lower-case host names where an installer download may end after redirects.
std::vector<std::string> downloadHosts(GameStore store);
// Whether a host (any letter case) is one of the entries or a sub-host of one ("." then the entry).
bool isDownloadHost(GameStore store, std::string_view host);

// Where the store app lands, relative to the environment's drive_c, most likely first.
std::vector<std::string> executablePaths(GameStore store);
// The lower-cased file names of executablePaths.
std::set<std::string> executableNames(GameStore store);
// Given to the store app whenever the library starts it.
std::vector<std::string> launchArguments(GameStore store);

// The server the store app signs in to or talks to first.
URL serviceURL(GameStore store);
// The one-line description shown with the store.
std::string note(GameStore store);

// Which store launcher a library entry is, by the file name of its executable alone.
std::optional<GameStore> storeFor(const Game& game);
// Why the store will not fully work with the runtime, in order; empty when nothing is missing.
std::vector<std::string> missingRequirements(GameStore store, const WineRuntime& runtime);

} // namespace nuvik
