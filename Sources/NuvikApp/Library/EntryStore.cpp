#include "NuvikApp/Library/EntryStore.h"

#include "NuvikCore/Stores/GameStore.h"

namespace nuvik {

std::optional<EntryStore> entryStore(const Game& game) {
    const auto store = storeFor(game);
    if (!store)
        return std::nullopt;
    // Imported store games are not told apart from their launcher's entry yet.
    return EntryStore{std::string(id(*store)), QString::fromUtf8(displayName(*store)), false};
}

EntryKind entryKind(const Game& game, const std::optional<EntryStore>& store) {
    if (store && !store->startsAGame)
        return EntryKind::store;
    return game.isApp ? EntryKind::app : EntryKind::game;
}

} // namespace nuvik
