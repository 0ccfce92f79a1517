/*
 * Turns the launchers' install records into the list of downloads not yet finished. `current`
 * picks the files of one store, has StoreLibraryScanner read each of them and hands the result to
 * `steamDownload` or `epicDownload`, which answer none for a record that is no unfinished install.
 * A file that cannot be read is dropped at the same point. Nothing is kept between calls, so each
 * list shows the files as they were when read.
 */
#include "NuvikCore/Stores/StoreDownloads.h"

#include <charconv>
#include <cmath>

namespace nuvik {

namespace {

// A decimal number read without the locale; 0 when missing or not a number.
double amount(const std::map<std::string, std::string>& pairs, const char* key) {
    const auto it = pairs.find(key);
    if (it == pairs.end())
        return 0;
    std::string_view text = it->second;
    // `std::from_chars` takes a minus sign but no plus sign, so "+5" would otherwise read as 0.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "12abc" gives 0, not 12. `from_chars` also accepts
    // "inf" and "nan", which would spoil the division in `steamDownload`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return 0;
    return value;
}

} // namespace

std::optional<StoreDownload> StoreDownloads::steamDownload(const std::map<std::string, std::string>& pairs) {
    const auto appID = pairs.find("appid");
    if (appID == pairs.end() || !StoreLibraryScanner::isSteamAppID(appID->second) ||
        appID->second == StoreLibraryScanner::ignoredSteamAppID)
        return std::nullopt;
    const auto flags = pairs.find("StateFlags");
    const auto state = flags == pairs.end() ? std::nullopt : StoreLibraryScanner::decimalInteger(flags->second);
    // The state is a set of bits, so only the bit for a finished install is tested. Without a
    // readable state nothing shows that an install is under way, and the manifest is left out.
    if (!state || (*state & StoreLibraryScanner::steamFullyInstalled) != 0)
        return std::nullopt;

    const double total = amount(pairs, "BytesToDownload");
    const double downloaded = amount(pairs, "BytesDownloaded");
    std::optional<double> fraction;
    // 30 of 120 bytes gives 0.25; a count above the total is held at 1. A total of 0 never reaches
    // the division.
    if (total > 0)
        fraction = std::min(downloaded / total, 1.0);
    const auto name = pairs.find("name");
    std::string shown = name != pairs.end() && !name->second.empty() ? name->second : "Steam app " + appID->second;
    return StoreDownload{GameStore::steam, appID->second, std::move(shown), fraction,
                         (*state & StoreLibraryScanner::steamPaused) != 0};
}

std::optional<StoreDownload> StoreDownloads::epicDownload(const StoreLibraryScanner::EpicItem& item) {
    if (!item.isIncompleteInstall.value_or(false))
        return std::nullopt;
    if (!item.displayName || item.displayName->empty())
        return std::nullopt;
    return StoreDownload{GameStore::epic, item.appName.value_or(*item.displayName), *item.displayName, std::nullopt,
                         false};
}

std::vector<StoreDownload> StoreDownloads::current(GameStore store, const WinePrefix& prefix) {
    std::vector<StoreDownload> downloads;
    if (store == GameStore::steam) {
        for (const auto& file : StoreLibraryScanner::steamManifests(prefix)) {
            const auto pairs = StoreLibraryScanner::readSteamManifest(file);
            if (auto download = pairs ? steamDownload(*pairs) : std::nullopt)
                downloads.push_back(std::move(*download));
        }
    } else if (store == GameStore::epic) {
        for (const auto& file : StoreLibraryScanner::epicManifests(prefix)) {
            const auto item = StoreLibraryScanner::readEpicItem(file);
            if (auto download = item ? epicDownload(*item) : std::nullopt)
                downloads.push_back(std::move(*download));
        }
    }
    StoreLibraryScanner::sortByName(downloads);
    return downloads;
}

} // namespace nuvik
