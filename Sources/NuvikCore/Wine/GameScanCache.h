// The traits of each library entry, kept with the fingerprint of the executable they came from, so
// that the large reads of an inspection happen once per version of the executable.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"

namespace nuvik {

class GameScanCache {
public:
    static constexpr long long formatVersion = 2;

    struct Entry {
        std::string fingerprint;
        GameTraits traits;

        Json encode() const;
        static Entry decode(const JSONValue& json);
        bool operator==(const Entry&) const = default;
    };

    // The whole file: entries keyed by the game id's text.
    struct File {
        long long version = formatVersion;
        std::map<Uuid, Entry> entries;

        Json encode() const;
        // Throws DecodingError for anything but a whole version-2 file.
        static File decode(const JSONValue& json);
        bool operator==(const File&) const = default;
    };

    // Never fails: a missing, unreadable, damaged or other-version file gives an empty cache and
    // stays where it is, unreported, until the next write replaces it; it is only a cache. The file
    // is read at the first look-up, so that a cache can be opened on one thread and filled on
    // another.
    explicit GameScanCache(std::filesystem::path url);

    const std::filesystem::path& url() const { return url_; }
    // Reads the file now unless it was read already; any thread.
    void preload() const;

    // The cached traits while the executable's fingerprint is unchanged; never inspects.
    std::optional<GameTraits> saved(const Game& game) const;
    // The cached traits, or a fresh inspection that is stored (when the executable has a fingerprint).
    GameTraits traits(const Game& game);
    void forget(const Uuid& id);

private:
    // With lock_ held.
    void loadIfNeeded() const;
    void write() const;

    std::filesystem::path url_;
    mutable std::mutex lock_;
    mutable bool loaded_ = false;
    mutable std::map<Uuid, Entry> entries_;
};

} // namespace nuvik
