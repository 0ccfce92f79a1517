#include "NuvikApp/Library/EntryStore.h"

namespace nuvik {

std::optional<EntryStore> entryStore(const Game&) {
    // The store table is not part of this build yet: no entry is a store launcher.
    return std::nullopt;
}

EntryKind entryKind(const Game& game, const std::optional<EntryStore>& store) {
    if (store && !store->startsAGame)
        return EntryKind::store;
    return game.isApp ? EntryKind::app : EntryKind::game;
}

} // namespace nuvik
