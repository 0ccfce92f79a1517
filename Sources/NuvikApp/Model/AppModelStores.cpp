// Store games and downloads: the launchers' entries in the library, the import of the games
// installed inside Steam and the Epic Games Launcher, and the downloads they have under way.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>
#include <set>

#include "NuvikCore/Stores/StoreLibraryScanner.h"

namespace nuvik {
namespace {

// The stores whose games are imported and whose downloads are followed, in this order.
constexpr GameStore importableStores[] = {GameStore::steam, GameStore::epic};

} // namespace

std::optional<Game> AppModel::launcherGame(GameStore store) const {
    for (const Game& game : games_) {
        if (storeFor(game) == store && !StoreLibraryScanner::startsAGame(game))
            return game;
    }
    return std::nullopt;
}

std::vector<GameStore> AppModel::storesWithLauncher() const {
    std::vector<GameStore> stores;
    for (GameStore store : importableStores) {
        if (launcherGame(store))
            stores.push_back(store);
    }
    return stores;
}

void AppModel::importStoreGames() {
    for (GameStore store : importableStores) {
        const auto launcher = launcherGame(store);
        if (!launcher)
            continue;
        const auto environment = prefix(launcher->prefixID);
        if (!environment)
            continue;
        const auto found = StoreLibraryScanner::installedGames(store, *environment);
        for (const Game& entry : StoreLibraryScanner::newEntries(found, *launcher, games_)) {
            try {
                library_->add(entry);
            } catch (const std::exception& error) {
                showError(error, QStringLiteral("Could not add ") + QString::fromStdString(entry.name));
                // What the library holds now, so that the next import adds nothing twice.
                setGames(library_->games());
                return;
            }
        }
    }
    setGames(library_->games());
}

void AppModel::refreshStoreDownloads() {
    std::vector<StoreDownload> downloads;
    for (GameStore store : storesWithLauncher()) {
        const auto environment = prefix(launcherGame(store)->prefixID);
        if (!environment)
            continue;
        auto current = StoreDownloads::current(store, *environment);
        downloads.insert(downloads.end(), std::make_move_iterator(current.begin()),
                         std::make_move_iterator(current.end()));
    }
    if (downloads == storeDownloads_)
        return;
    std::set<std::string> now;
    for (const auto& download : downloads)
        now.insert(download.id);
    // A download that ended, finished or cancelled, may have left a game to import.
    const bool someEnded = std::any_of(storeDownloads_.begin(), storeDownloads_.end(),
                                       [&](const StoreDownload& old) { return !now.contains(old.id); });
    setStoreDownloads(std::move(downloads));
    if (someEnded)
        importStoreGames();
}

} // namespace nuvik
