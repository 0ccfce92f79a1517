// Games installed through Steam or the Epic Games Launcher, read from the install records each launcher
// keeps inside its environment (Steam's app manifests, Epic's item manifests), and the library entries
// that start them through the launcher. The launchers are never asked. The record readers here serve
// the download list too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik::StoreLibraryScanner {

struct Found {
    GameStore store = GameStore::steam;
    // As the launcher records it, not trimmed, but without control characters and cut to
    // `maxNameCharacters` (see `cleanedName`).
    std::string name;
    // The launcher URL that starts the game.
    std::string launchArgument;

    bool operator==(const Found&) const = default;
};

// Names from store files are outside text: no real game name comes near this many characters.
inline constexpr std::size_t maxNameCharacters = 200;
// The name without control characters (line breaks and escape codes included), cut to the first
// `maxNameCharacters` user-perceived characters; bytes that are not UTF-8 become U+FFFD.
std::string cleanedName(std::string_view name);

// Steam's tool that is never a game of its own.
inline constexpr std::string_view ignoredSteamAppID = "228980";
// StateFlags bits.
inline constexpr std::int64_t steamFullyInstalled = 4;
inline constexpr std::int64_t steamPaused = 512;
inline constexpr std::string_view steamRunGamePrefix = "steam://rungameid/";
inline constexpr std::string_view epicLaunchPrefix = "com.epicgames.launcher://apps/";
inline constexpr std::string_view epicLaunchSuffix = "?action=launch&silent=true";
// Below the environment's folder.
inline constexpr std::string_view epicManifestsFolder = "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests";

// The games installed in the store's environment, sorted by name (Unicode scalar order after
// canonical composition, so upper-case ASCII sorts before lower-case). Only Steam and Epic have a
// reader; the other stores give nothing. Never fails: a missing launcher or folder gives nothing, and
// a manifest that cannot be read or lacks what is needed is passed over. When `skipped` is given, each
// damaged manifest passed over adds one line there: its file name and what is wrong with it.
std::vector<Found> installedGames(GameStore store, const WinePrefix& prefix,
                                  std::vector<std::string>* skipped = nullptr);

// New library entries for the found games whose launch URL is not already the last argument of an
// entry in the launcher's environment, in the order found. Each runs the launcher's executable in its
// environment with the launcher's arguments and the URL last.
std::vector<Game> newEntries(const std::vector<Found>& found, const Game& storeEntry,
                             const std::vector<Game>& existing);

// Whether the entry starts a store game through its launcher (its executable is a store launcher and
// its last argument is a launcher URL) rather than being the launcher's own entry.
bool startsAGame(const Game& game);

// The quoted key/value pairs of a Steam KeyValues text: every line that begins (after white space) with
// a quoted key followed, after white space that may span lines, by a quoted value. Values are taken
// verbatim up to the next double quote, escapes uninterpreted; the first value of a key wins, so a key
// repeated in a nested block never replaces an earlier one. A block name alone on its line is no pair.
// Linear in the text's length, with no recursion.
std::map<std::string, std::string> keyValues(std::string_view text);

// A decimal integer: an optional "+" or "-", then ASCII digits, within 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// The steamapps folder beside the environment's Steam executable (the first of its places that exists
// in drive C); none without Steam.
std::optional<std::filesystem::path> steamAppsFolder(const WinePrefix& prefix);

// The appmanifest_*.acf files directly in the steamapps folder (both tests case-sensitive), in name
// order; empty without Steam or when the folder cannot be listed.
std::vector<std::filesystem::path> steamManifests(const WinePrefix& prefix);

// The *.item files (extension in any letter case) directly in the Epic manifests folder, in name order;
// empty when the folder cannot be listed.
std::vector<std::filesystem::path> epicManifests(const WinePrefix& prefix);

// The pairs of a Steam manifest file; none (with the reason in `problem`) when it cannot be read or is
// not UTF-8 text.
std::optional<std::map<std::string, std::string>> readSteamManifest(const std::filesystem::path& file,
                                                                    std::string* problem = nullptr);

// The members of an Epic item manifest this program reads, each present only with the right kind.
struct EpicItem {
    std::optional<bool> isIncompleteInstall; // "bIsIncompleteInstall"
    std::optional<std::string> displayName;  // "DisplayName"
    std::optional<std::string> catalogNamespace;
    std::optional<std::string> catalogItemID;
    std::optional<std::string> appName;

    bool operator==(const EpicItem&) const = default;
};

// The manifest's bytes read as a JSON object; none when they are not JSON (invalid escapes and text
// that is not UTF-8 included) or the top level is not an object.
std::optional<EpicItem> parseEpicItem(std::string_view bytes);
std::optional<EpicItem> readEpicItem(const std::filesystem::path& file, std::string* problem = nullptr);

// What an installed Steam manifest's pairs or an installed Epic item yield; none when the record is no
// finished, usable install (the reason in `problem` when it is damaged rather than not finished).
std::optional<Found> steamGame(const std::map<std::string, std::string>& pairs, std::string* problem = nullptr);
std::optional<Found> epicGame(const EpicItem& item, std::string* problem = nullptr);

// A part of an Epic launch URL: not empty, each code point a letter, mark or number of any script, "-",
// "_" or ".".
bool isLaunchComponent(std::string_view text);
// A Steam app id: not empty, every character a number character.
bool isSteamAppID(std::string_view text);

// Sorts by `name` in Unicode scalar order after canonical composition; equal names keep their order.
template <class T> void sortByName(std::vector<T>& items) {
    std::vector<std::pair<std::string, T>> keyed;
    keyed.reserve(items.size());
    for (T& item : items)
        keyed.emplace_back(UnicodeText::canonicallyComposed(item.name), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = std::move(keyed[i].second);
}

} // namespace nuvik::StoreLibraryScanner

template <> struct std::hash<nuvik::StoreLibraryScanner::Found> {
    std::size_t operator()(const nuvik::StoreLibraryScanner::Found& found) const noexcept;
};
