#include "NuvikCore/Wine/PrefixManager.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Library/AppSettings.h"
#include "NuvikCore/Platform/PlatformPaths.h"
#include "NuvikCore/Platform/Trash.h"
#include "NuvikCore/Wine/CrossOverBottles.h"
#include "NuvikCore/Wine/DXVKInstaller.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t slugLength = 40;

// True when `folder` is `other` or one of the folders above it.
bool holds(const fs::path& folder, const fs::path& other) {
    auto a = folder.begin();
    auto b = other.begin();
    for (; a != folder.end(); ++a, ++b) {
        if (a->empty())
            continue; // a trailing "/" adds an empty last element
        if (b == other.end() || *a != *b)
            return false;
    }
    return true;
}

// The spellings of a folder to compare: as written (made absolute and normal) and with links resolved.
std::vector<fs::path> spellings(const fs::path& path) {
    std::vector<fs::path> out{fs::absolute(path).lexically_normal()};
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec)
        out.push_back(resolved.lexically_normal());
    return out;
}

} // namespace

PrefixManager::PrefixManager(fs::path storageRoot, std::optional<fs::path> crossOverBottlesRoot)
    : storageRoot_(std::move(storageRoot)), crossOverBottlesRoot_(std::move(crossOverBottlesRoot)),
      store_(storageRoot_ / fileName) {
    auto loaded = store_.loadReporting([] { return std::vector<WinePrefix>{}; });
    ownPrefixes_ = std::move(loaded.value);
    loadReport_ = std::move(loaded.report);
}

fs::path PrefixManager::defaultCrossOverBottles() { return CrossOverBottles::defaultFolder(); }

std::vector<WinePrefix> PrefixManager::allPrefixes() const {
    std::vector<WinePrefix> all = ownPrefixes_;
    for (auto& bottle : crossOverBottles())
        all.push_back(std::move(bottle));
    return all;
}

std::optional<WinePrefix> PrefixManager::prefix(const Uuid& id) const {
    for (const auto& p : ownPrefixes_) {
        if (p.id == id)
            return p;
    }
    for (auto& bottle : crossOverBottles()) {
        if (bottle.id == id)
            return std::move(bottle);
    }
    return std::nullopt;
}

WinePrefix PrefixManager::createPrefix(std::string_view name, std::optional<std::string> runtimeID) {
    const std::string displayName(UnicodeText::trimWhitespaceAndNewlines(name));
    const Uuid id = Uuid::random();
    const std::string folderSlug = displayName.empty() ? std::string("prefix") : slug(displayName);
    const fs::path folder =
        fs::absolute(storageRoot_ / prefixesFolder / (folderSlug + "-" + id.uuidString().substr(0, 8)));

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw NuvikError::persistenceFailed(describeError(ec));

    WinePrefix record(id, displayName.empty() ? std::string("Prefix") : displayName, folder, std::move(runtimeID),
                      "win64", Date::now(), PrefixOrigin::nuvik);
    ownPrefixes_.push_back(record);
    store_.save(ownPrefixes_);
    return record;
}

void PrefixManager::update(const WinePrefix& prefix) {
    if (prefix.isReadOnly())
        return;
    auto it =
        std::find_if(ownPrefixes_.begin(), ownPrefixes_.end(), [&](const WinePrefix& p) { return p.id == prefix.id; });
    if (it == ownPrefixes_.end())
        return;
    *it = prefix;
    store_.save(ownPrefixes_);
}

void PrefixManager::refuseProtectedFolder(const WinePrefix& prefix) const {
    // The path is editable text in prefixes.json; a wrong one must not send the user's home, the
    // program's own data or other environments (recorded or not) to the Trash.
    const auto refuse = [&](const std::string& reason) {
        throw NuvikError::persistenceFailed(prefix.path.string() + " " + reason + " and is not moved to the Trash.");
    };
    std::string text = prefix.path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const fs::path written(text);
    // "Prefixes/x/.." names the folder of every environment: only a plain absolute path is taken.
    if (!written.is_absolute() || written.lexically_normal() != written)
        refuse("is not a plain absolute path");

    std::vector<fs::path> protectedFolders = {PlatformPaths::homeDirectory(), AppSettings::supportDirectory(),
                                              storageRoot_, storageRoot_ / prefixesFolder};
    for (const auto& other : ownPrefixes_) {
        if (other.id != prefix.id)
            protectedFolders.push_back(other.path);
    }
    for (const auto& candidate : spellings(written)) {
        bool refused = candidate == candidate.root_path();
        for (const auto& folder : protectedFolders) {
            for (const auto& spelling : spellings(folder))
                refused = refused || holds(candidate, spelling);
        }
        if (refused)
            refuse("holds the home folder, Nuvik\u2019s data or another environment");
    }

    // An environment without a record (an earlier install's, or one made by hand) is found by its
    // registry file a few levels down; a Windows tree is not searched.
    bool holdsEnvironment = false;
    FolderWalker::walk(written, {false, false}, [&](const FolderWalker::Item& item) {
        if (item.name == "system.reg" && item.level >= 2) {
            holdsEnvironment = true;
            return FolderWalker::Step::stop;
        }
        if (item.level >= 3 || item.name == "drive_c")
            return FolderWalker::Step::skipDescendants;
        return FolderWalker::Step::proceed;
    });
    if (holdsEnvironment)
        refuse("holds another environment");

    // What goes is an environment: one of the manager's own folders, directly in its Prefixes folder,
    // empty as it was made or holding Wine's registry or drive.
    const fs::path prefixes = fs::absolute(storageRoot_ / prefixesFolder).lexically_normal();
    struct stat st {};
    bool looksLikeEnvironment = false;
    if (written.parent_path() == prefixes && ::lstat(written.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const auto entries = FolderWalker::list(written);
        looksLikeEnvironment =
            entries && (entries->empty() || std::any_of(entries->begin(), entries->end(), [](const auto& entry) {
                            return entry.name == "system.reg" || entry.name == "drive_c";
                        }));
    }
    if (!looksLikeEnvironment)
        refuse("is not an environment in " + prefixes.string());
}

void PrefixManager::trashPrefix(const Uuid& id) {
    auto it = std::find_if(ownPrefixes_.begin(), ownPrefixes_.end(), [&](const WinePrefix& p) { return p.id == id; });
    if (it != ownPrefixes_.end()) {
        std::error_code ec;
        if (fs::exists(it->path, ec)) {
            refuseProtectedFolder(*it);
            try {
                Trash::moveToTrash(it->path);
            } catch (const std::system_error& e) {
                throw NuvikError::persistenceFailed(describeError(e));
            }
        }
        std::erase_if(ownPrefixes_, [&](const WinePrefix& p) { return p.id == id; });
        store_.save(ownPrefixes_);
        return;
    }
    for (const auto& bottle : crossOverBottles()) {
        if (bottle.id == id)
            throw NuvikError::prefixReadOnly(bottle.name);
    }
    throw NuvikError::prefixNotFound();
}

std::vector<WinePrefix> PrefixManager::crossOverBottles() const {
    return CrossOverBottles::list(crossOverBottlesRoot_);
}

bool PrefixManager::hasDXVKInstalled(const WinePrefix& prefix) { return DXVKInstaller::hasDXVKInstalled(prefix); }

void PrefixManager::installDXVK(const fs::path& from, const WinePrefix& into) {
    DXVKInstaller::installDXVK(from, into);
}

void PrefixManager::uninstallDXVK(const WinePrefix& from) { DXVKInstaller::uninstallDXVK(from); }

std::string PrefixManager::slug(std::string_view name) {
    // Steps 1 and 2 at once: keep alphanumerics, let any other run become one "-" between pieces.
    icu::UnicodeString joined;
    bool pendingSeparator = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Bytes that are not UTF-8 decode to a negative value and count as separators.
        if (c < 0 || !UnicodeText::isAlphanumeric(static_cast<char32_t>(c))) {
            pendingSeparator = true;
            continue;
        }
        if (pendingSeparator && !joined.isEmpty())
            joined.append(u'-');
        pendingSeparator = false;
        joined.append(c);
    }

    // Cut to the first 40 grapheme clusters, so a letter keeps its combining marks.
    const auto characters = UnicodeText::characterRanges(joined);
    if (characters.size() > slugLength)
        joined.truncate(characters[slugLength - 1].second);

    // Lower-casing comes last and is locale-independent (no Turkish dotless i surprises).
    const std::string out = UnicodeText::utf8(joined);
    return UnicodeText::lowercased(out);
}

} // namespace nuvik
