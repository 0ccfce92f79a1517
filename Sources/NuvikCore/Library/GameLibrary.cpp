#include "NuvikCore/Library/GameLibrary.h"

#include <algorithm>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace {

// The first text in the record that the stored form would have to change (file names are bytes;
// the file holds UTF-8 only).
const std::string* firstIllFormedText(const Json& json) {
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        return UnicodeText::isWellFormedUTF8(text) ? nullptr : &text;
    }
    if (json.is_structured()) {
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (json.is_object() && !UnicodeText::isWellFormedUTF8(it.key()))
                return &it.key();
            if (const std::string* found = firstIllFormedText(it.value()))
                return found;
        }
    }
    return nullptr;
}

// A game saved with a changed executable path would never find its executable again.
void requireStorable(const Game& game) {
    const Json stored = game.encode();
    if (const std::string* text = firstIllFormedText(stored)) {
        throw NuvikError::persistenceFailed("the name \u201C" + UnicodeText::withReplacementCharacters(*text) +
                                            "\u201D is not valid UTF-8, so the game cannot be stored exactly. "
                                            "Rename the file or folder and add the game again.");
    }
}

} // namespace

Json GameLibrary::Document::encode() const {
    Json o = Json::object();
    o["version"] = version;
    o["games"] = encodeJSON(games);
    return o;
}

GameLibrary::Document GameLibrary::Document::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    Document d;
    d.version = r.required<long long>("version");
    d.games = r.required<std::vector<Game>>("games");
    return d;
}

GameLibrary::GameLibrary(std::filesystem::path fileURL) : store_(std::move(fileURL)) {
    auto loaded = store_.loadReporting([] { return Document{}; });
    games_ = std::move(loaded.value.games);
    loadReport_ = std::move(loaded.report);
}

void GameLibrary::add(Game game) {
    requireStorable(game);
    games_.push_back(std::move(game));
    save();
}

void GameLibrary::update(const Game& game) {
    auto it = std::find_if(games_.begin(), games_.end(), [&](const Game& g) { return g.id == game.id; });
    if (it == games_.end())
        return;
    requireStorable(game);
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
