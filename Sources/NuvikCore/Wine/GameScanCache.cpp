/*
 * Keeps inspection results per game id, in memory and in a JSON file, and reuses them while the
 * executable's fingerprint matches. A look-up goes through saved(); on a miss traits() inspects
 * the game, stores the result and calls write(). One mutex guards the map and the loaded flag, and
 * the methods that touch the map first call loadIfNeeded() under it. Disk work other than that
 * first load is done with the mutex released.
 */
#include "NuvikCore/Wine/GameScanCache.h"

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Library/ExecutableValidator.h"

namespace nuvik {

Json GameScanCache::Entry::encode() const {
    Json object = Json::object();
    object["fingerprint"] = fingerprint;
    object["traits"] = traits.encode();
    return object;
}

GameScanCache::Entry GameScanCache::Entry::decode(const JSONValue& json) {
    const JSONObjectReader reader(json);
    const auto traits = reader.member("traits");
    // Checked by hand because the traits are a nested value passed on to their own decoder; a
    // missing member rejects the whole file, not just this entry.
    if (!traits)
        throw DecodingError("missing traits");
    return Entry{reader.required<std::string>("fingerprint"), GameTraits::decode(*traits)};
}

Json GameScanCache::File::encode() const {
    Json object = Json::object();
    object["version"] = version;
    Json map = Json::object();
    for (const auto& [id, entry] : entries)
        map[id.uuidString()] = entry.encode();
    object["entries"] = std::move(map);
    return object;
}

GameScanCache::File GameScanCache::File::decode(const JSONValue& json) {
    const JSONObjectReader reader(json);
    File file;
    file.version = reader.required<long long>("version");
    // Checked before the entries are looked at, so a file with version 1 is refused without its
    // entries being read by version 2 rules.
    if (file.version != formatVersion)
        throw DecodingError("unsupported scan cache version");
    const auto entries = reader.member("entries");
    if (!entries || !entries->isObject())
        throw DecodingError("entries must be an object");
    for (const auto& [key, entry] : entries->members()) {
        auto id = Uuid::fromString(key);
        if (!id)
            throw DecodingError("entry key is not a game id");
        file.entries[*id] = Entry::decode(entry);
    }
    return file;
}

GameScanCache::GameScanCache(std::filesystem::path url) : url_(std::move(url)) {}

void GameScanCache::loadIfNeeded() const {
    if (loaded_)
        return;
    // Set before the read, so a missing or damaged file is tried once and not again at each
    // look-up. From then on the map in memory is what counts.
    loaded_ = true;
    const auto bytes = readWholeFile(url_);
    if (!bytes)
        return;
    try {
        // The file is decoded into a temporary first, so one bad entry leaves the cache empty
        // rather than half filled.
        entries_ = decodeJSONText<File>(*bytes).entries;
    } catch (const std::exception&) {
        entries_.clear();
    }
}

void GameScanCache::preload() const {
    std::lock_guard guard(lock_);
    loadIfNeeded();
}

std::optional<GameTraits> GameScanCache::saved(const Game& game) const {
    // Taken before the lock, since it reads the disk. Without a fingerprint there is nothing to
    // compare, so the answer is a miss even if an entry exists.
    const auto current = ExecutableValidator::fingerprint(game.executableURL());
    if (!current)
        return std::nullopt;
    std::lock_guard guard(lock_);
    loadIfNeeded();
    auto it = entries_.find(game.id);
    // An entry with another fingerprint is left in place; traits() overwrites it under the same id
    // after its new inspection.
    if (it == entries_.end() || it->second.fingerprint != *current)
        return std::nullopt;
    return it->second.traits;
}

GameTraits GameScanCache::traits(const Game& game) {
    if (auto cached = saved(game))
        return *cached;
    // Inspected and fingerprinted outside the lock: both read the disk.
    GameTraits fresh = GameTraits::inspect(game);
    const auto print = ExecutableValidator::fingerprint(game.executableURL());
    if (!print)
        return fresh;
    {
        // The inner scope must end before write(), which locks the same non-recursive mutex and
        // would otherwise deadlock. Two threads that miss together both inspect, and the later
        // one's entry stays.
        std::lock_guard guard(lock_);
        loadIfNeeded();
        entries_[game.id] = Entry{*print, fresh};
    }
    write();
    return fresh;
}

void GameScanCache::forget(const Uuid& id) {
    bool removed = false;
    {
        std::lock_guard guard(lock_);
        loadIfNeeded();
        // Erasing an id that is not there returns 0, and the file is then left untouched.
        removed = entries_.erase(id) > 0;
    }
    if (removed)
        write();
}

void GameScanCache::write() const {
    File file;
    {
        std::lock_guard guard(lock_);
        loadIfNeeded();
        // Copies the map so that encoding and writing run without the lock and look-ups on other
        // threads need not wait for them.
        file.entries = entries_;
    }
    // The in-memory entries stay valid for this run even when the file cannot be written.
    std::string text;
    try {
        text = writeJSON(file.encode(), JSONStyle::compact);
    } catch (const std::exception&) {
        return;
    }
    std::error_code ignored;
    // A failure here is ignored because the write below then fails as well, and that is swallowed
    // too.
    std::filesystem::create_directories(url_.parent_path(), ignored);
    try {
        writeFileAtomically(url_, text);
    } catch (const std::exception&) {
    }
}

} // namespace nuvik
