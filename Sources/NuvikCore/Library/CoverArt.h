// The pictures a game's cover and backdrop are drawn from: its own artwork as the portrait, and for a
// game started through Steam the portrait, hero and logo from the Steam client's library cache
// inside the game's environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik::CoverArt {

struct Images {
    std::optional<std::filesystem::path> portrait; // tall cover
    std::optional<std::filesystem::path> hero;     // wide background
    std::optional<std::filesystem::path> logo;

    bool isEmpty() const { return !portrait && !hero && !logo; }
    bool operator==(const Images&) const = default;
};

// A launch argument naming a Steam game: this, then the app id.
inline constexpr std::string_view steamRunGamePrefix = "steam://rungameid/";
// Where the Steam client lies on drive C, first choice first.
inline constexpr std::string_view steamClientLocations[] = {"Program Files (x86)/Steam/steam.exe",
                                                            "Program Files/Steam/steam.exe"};
// The library cache, relative to the Steam client's folder.
inline constexpr std::string_view libraryCacheFolder = "appcache/librarycache";
// At most this many entries of an app's sub-folder of the cache are looked at.
inline constexpr int subfolderEntryLimit = 200;

// The pictures of a game; `prefix` is the game's environment, null when it has none.
Images images(const Game& game, const WinePrefix* prefix);

// The Steam app id named by the first launch argument that names one.
std::optional<std::string> steamAppID(const Game& game);

// The library cache folder of the Steam client in an environment (whether it exists is not checked);
// none when no Steam client is there.
std::optional<std::filesystem::path> steamCache(const WinePrefix& prefix);

// The pictures of one Steam app in a library cache folder.
Images steamImages(std::string_view appID, const std::filesystem::path& cache);

} // namespace nuvik::CoverArt
