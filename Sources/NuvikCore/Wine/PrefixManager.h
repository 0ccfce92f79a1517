// Keeps the Wine environments Nuvik creates itself (prefixes.json and one folder each under a
// storage root), lists them with the read-only CrossOver bottles, installs DXVK into them, and
// owns the one folder-name rule (slug) that also names log files and managed runtime folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik {

// Not thread-safe: one owner calls it from one thread; all file work is synchronous.
class PrefixManager {
public:
    // Loads prefixes.json (missing: empty; undecodable: set aside, empty). Creates no folder.
    PrefixManager(std::filesystem::path storageRoot, std::optional<std::filesystem::path> crossOverBottlesRoot);

    // The platform's CrossOver bottles folder (~/.cxoffice on Linux).
    static std::filesystem::path defaultCrossOverBottles();

    const std::filesystem::path& storageRoot() const { return storageRoot_; }
    const std::optional<std::filesystem::path>& crossOverBottlesRoot() const { return crossOverBottlesRoot_; }
    // A copy, so no later change can leave the caller a dangling list.
    std::vector<WinePrefix> ownPrefixes() const { return ownPrefixes_; }
    // What loading prefixes.json found: a damaged file's copy, or why saves are refused.
    const StoreLoadReport& loadReport() const { return loadReport_; }

    // Own environments in creation order, then the bottles, read afresh on every call.
    std::vector<WinePrefix> allPrefixes() const;
    std::optional<WinePrefix> prefix(const Uuid& id) const;

    // Makes "<storageRoot>/Prefixes/<slug>-<first 8 of the id>" and appends the record. Throws
    // NuvikError::persistenceFailed when the folder cannot be made or the list cannot be saved.
    WinePrefix createPrefix(std::string_view name, std::optional<std::string> runtimeID = std::nullopt);
    // Replaces the own record with the same id; bottles and unknown ids are ignored.
    void update(const WinePrefix& prefix);
    // Moves an own environment's folder to the Trash and drops its record. Throws
    // NuvikError::persistenceFailed when the folder cannot be trashed or is refused (a path not in
    // plain absolute form, "/", the home folder, a folder holding the support folder, the storage
    // root, the Prefixes folder or another environment, recorded or not; the record then stays),
    // NuvikError::prefixReadOnly for a bottle, NuvikError::prefixNotFound otherwise.
    void trashPrefix(const Uuid& id);

    // Bottles in the bottles folder, sorted by name; none when there is no readable folder.
    std::vector<WinePrefix> crossOverBottles() const;
    static bool hasDXVKInstalled(const WinePrefix& prefix);
    void installDXVK(const std::filesystem::path& from, const WinePrefix& into);
    void uninstallDXVK(const WinePrefix& from);

    // The folder-name form of a name: every character that is not a Unicode letter, mark or digit
    // becomes "-", runs collapse, leading and trailing "-" go, then the first 40 user-perceived
    // characters are kept and lower-cased. Never fails; a name without letters or digits gives "".
    static std::string slug(std::string_view name);

    static constexpr const char* fileName = "prefixes.json";
    static constexpr const char* prefixesFolder = "Prefixes";

private:
    void refuseProtectedFolder(const WinePrefix& prefix) const;

    std::filesystem::path storageRoot_;
    std::optional<std::filesystem::path> crossOverBottlesRoot_;
    JSONFileStore<std::vector<WinePrefix>> store_;
    StoreLoadReport loadReport_;
    std::vector<WinePrefix> ownPrefixes_;
};

} // namespace nuvik
