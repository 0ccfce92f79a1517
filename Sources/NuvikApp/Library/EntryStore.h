// Which store launcher a library entry runs through, as every library page tells entries apart: a
// store's own launcher, a game started through one, or neither.
#pragma once

#include "NuvikCore/Library/Game.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace nuvik {

struct EntryStore {
    // The store's raw value ("steam", "epic"...).
    std::string raw;
    QString displayName;
    // The entry starts a store game through the launcher rather than being the launcher itself.
    bool startsAGame = false;

    bool operator==(const EntryStore&) const = default;
};

enum class EntryKind { game, app, store };

using StoreLookup = std::function<std::optional<EntryStore>(const Game&)>;

// The store of the entry's launcher executable, from the store table.
std::optional<EntryStore> entryStore(const Game& game);

// A store launcher whatever its isApp; otherwise an application or a game by isApp.
EntryKind entryKind(const Game& game, const std::optional<EntryStore>& store);
inline EntryKind entryKind(const Game& game) { return entryKind(game, entryStore(game)); }

} // namespace nuvik
