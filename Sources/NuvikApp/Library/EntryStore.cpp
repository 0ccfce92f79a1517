/*
 * Looks up the store behind a library entry and classes the entry from the result: it counts as a
 * store only when the scanner finds that it starts no game.
 */
#include "NuvikApp/Library/EntryStore.h"

#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"

namespace nuvik {

std::optional<EntryStore> entryStore(const Game& game) {
    const auto store = storeFor(game);
    if (!store)
        return std::nullopt;
    return EntryStore{std::string(id(*store)), QString::fromUtf8(displayName(*store)),
                      StoreLibraryScanner::startsAGame(game)};
}

EntryKind entryKind(const Game& game, const std::optional<EntryStore>& store) {
    if (store && !store->startsAGame)
        return EntryKind::store;
    return game.isApp ? EntryKind::app : EntryKind::game;
}

} // namespace nuvik
