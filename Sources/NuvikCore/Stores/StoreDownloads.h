// The installs that Steam or the Epic Games Launcher still has under way in its environment, read from
// the same install records as the library import, for the download list and its progress.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"
#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik {

struct StoreDownload {
    GameStore store = GameStore::steam;
    // The Steam app id, or the Epic app name (the display name when the manifest has none).
    std::string id;
    std::string name;
    // The share downloaded, at most 1; none when the amount to download is unknown or zero (always for Epic).
    std::optional<double> fraction;
    // Always false for Epic.
    bool paused = false;

    bool operator==(const StoreDownload&) const = default;
};

namespace StoreDownloads {

// The downloads under way in the store's environment, sorted by name as the library import sorts.
// Only Steam and Epic have them. Never fails: missing launchers, folders, files or values and damaged
// manifests shorten the list.
std::vector<StoreDownload> current(GameStore store, const WinePrefix& prefix);

// What one Steam manifest's pairs or one Epic item yields: none when it is no download under way.
std::optional<StoreDownload> steamDownload(const std::map<std::string, std::string>& pairs);
std::optional<StoreDownload> epicDownload(const StoreLibraryScanner::EpicItem& item);

} // namespace StoreDownloads

} // namespace nuvik
