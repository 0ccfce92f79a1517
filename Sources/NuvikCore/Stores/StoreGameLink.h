// What a user pastes to install a store game (a store page link, a launcher link or a bare Steam app
// id), read into a store and a game id, and the launcher URL that opens the game's install page.
// A link exists only as `parse` made it: its URL is built again from the checked id, so nothing of
// the pasted text beyond the id ever reaches the launcher.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Stores/GameStore.h"

namespace nuvik {

class StoreGameLink {
public:
    // Hosts whose page paths carry "app" then the app id: the Steam store, the Steam community site
    // (with and without "www.") and an independent Steam database site.
    static constexpr std::array<std::string_view, 4> steamHosts = {"store.steampowered.com", "steamcommunity.com",
                                                                   "www.steamcommunity.com", "steamdb.info"};
    // Hosts whose page paths carry "p" or "product" then the product slug.
    static constexpr std::array<std::string_view, 3> epicHosts = {"store.epicgames.com", "www.epicgames.com",
                                                                  "epicgames.com"};
    static constexpr std::string_view epicSlugCharacters = "abcdefghijklmnopqrstuvwxyz0123456789-";
    static constexpr std::size_t epicSlugLimit = 100;

    // Steam or Epic and the game's id, or none for anything else; never reports why.
    static std::optional<StoreGameLink> parse(std::string_view text);

    // One to ten ASCII digits, not "0".
    static bool isSteamAppID(std::string_view text);
    // The lower-cased slug when it has 1 to 100 characters of a-z, 0-9 and "-" and does not begin
    // with "-"; none otherwise.
    static std::optional<std::string> epicSlug(std::string_view text);

    // `steam` or `epic`.
    GameStore store() const { return store_; }
    // The Steam app id, or the Epic product slug in lower case.
    const std::string& id() const { return id_; }

    // The launcher URL that opens the game's install page; one argument for the launcher.
    std::string address() const;
    // A short text for messages; `parse` does not read it back.
    std::string summary() const;

    bool operator==(const StoreGameLink&) const = default;

private:
    StoreGameLink(GameStore store, std::string id) : store_(store), id_(std::move(id)) {}
    GameStore store_;
    std::string id_;
};

} // namespace nuvik
