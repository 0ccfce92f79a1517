// The user's list of games and applications, in memory and in library.json. Every change rewrites
// the whole file. Not thread-safe: the app model uses it from the GUI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Library/Game.h"

namespace nuvik {

class GameLibrary {
public:
    // The body of library.json. Both keys are required on reading; any integer version is accepted
    // and not kept, since the library always writes 1.
    struct Document {
        long long version = 1;
        std::vector<Game> games;

        Json encode() const;
        static Document decode(const JSONValue& json);
        // A large file as this library writes it, read and decoded game by game on several cores.
        // Nothing when the file is small, in another form or damaged: the store then reads and
        // decodes the whole document, which gives the games or says why it cannot.
        static std::optional<Document> decodeWrittenFile(const std::filesystem::path& file);

        bool operator==(const Document&) const = default;
    };

    // Never fails: a missing, unreadable or undecodable file gives an empty library (the store sets
    // an undecodable file aside).
    explicit GameLibrary(std::filesystem::path fileURL);

    GameLibrary(const GameLibrary&) = delete;
    GameLibrary& operator=(const GameLibrary&) = delete;

    // The library in file order: a copy, so no later change can leave the caller a dangling list.
    std::vector<Game> games() const { return games_; }
    const JSONFileStore<Document>& store() const { return store_; }
    // What loading the file found: a damaged file's copy, or why saves are refused (the file
    // exists but could not be read, and the library started empty).
    const StoreLoadReport& loadReport() const { return loadReport_; }

    // Each change is made in memory first and kept there even when the save then throws
    // (NuvikError::persistenceFailed), so the next successful save writes it too. A game holding
    // text that is not UTF-8 (a file name the scan found) could not be stored as it is: add and
    // update refuse it with persistenceFailed before changing anything.
    void add(Game game);
    // Replaces the first entry with the game's id in place; an unknown id changes and writes nothing.
    void update(const Game& game);
    // Removes every entry with the id and saves, even when nothing was removed.
    void remove(const Uuid& id);
    // The first entry with the id.
    std::optional<Game> game(const Uuid& id) const;

private:
    void save() const;

    JSONFileStore<Document> store_;
    StoreLoadReport loadReport_;
    std::vector<Game> games_;
    // Each game's text as the file holds it, beside the game; empty until written. A change
    // writes its own game again and the file is joined from these.
    mutable std::vector<std::string> written_;
};

} // namespace nuvik
