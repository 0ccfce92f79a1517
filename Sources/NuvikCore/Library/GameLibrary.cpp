#include "NuvikCore/Library/GameLibrary.h"

#include <algorithm>

namespace nuvik {

Json GameLibrary::Document::encode() const {
    Json o = Json::object();
    o["version"] = version;
    o["games"] = encodeJSON(games);
    return o;
}

GameLibrary::Document GameLibrary::Document::decode(const Json& json) {
    JSONObjectReader r(json);
    Document d;
    d.version = r.required<long long>("version");
    d.games = r.required<std::vector<Game>>("games");
    return d;
}

GameLibrary::GameLibrary(std::filesystem::path fileURL)
    : store_(std::move(fileURL)), games_(store_.load(std::function<Document()>([] { return Document{}; })).games) {}

void GameLibrary::add(Game game) {
    games_.push_back(std::move(game));
    save();
}

void GameLibrary::update(const Game& game) {
    auto it = std::find_if(games_.begin(), games_.end(), [&](const Game& g) { return g.id == game.id; });
    if (it == games_.end())
        return;
    *it = game;
    save();
}

void GameLibrary::remove(const Uuid& id) {
    std::erase_if(games_, [&](const Game& g) { return g.id == id; });
    save();
}

std::optional<Game> GameLibrary::game(const Uuid& id) const {
    auto it = std::find_if(games_.begin(), games_.end(), [&](const Game& g) { return g.id == id; });
    if (it == games_.end())
        return std::nullopt;
    return *it;
}

void GameLibrary::save() const { store_.save(Document{1, games_}); }

} // namespace nuvik
