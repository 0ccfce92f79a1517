/*
 * Sets up one cache folder per game and measures its size. prepare creates the folder, collects
 * the game's executable names, copies in the largest matching DXMT database set when the folder
 * has no database yet, and then turns each executable's Metal cache folder into a link to a folder
 * inside the game's own. The order matters: the game's folder must exist before anything is copied
 * or linked into it. Failures while seeding or linking are swallowed, and the folder is still
 * returned.
 */
#include "NuvikCore/Wine/ShaderCache.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik::ShaderCache {
namespace fs = std::filesystem;
namespace {

// Bounds the search for executables to the game folder itself plus 63 of its direct entries.
constexpr std::size_t maxRoots = 64;

bool isDatabaseName(std::string_view name) { return name.starts_with("shaders_") && name.ends_with(".db"); }

bool isJournalName(std::string_view name) {
    // Cutting the four characters of "-wal" leaves the database name, so "shaders_1.db-wal" is
    // tested as "shaders_1.db".
    return name.ends_with(".db-wal") && isDatabaseName(name.substr(0, name.size() - 4));
}

// The regular files directly inside a folder; nothing when it cannot be listed.
std::vector<fs::directory_entry> filesIn(const fs::path& folder) {
    std::vector<fs::directory_entry> files;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error part way ends the loop with
    // the files found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            files.push_back(*it);
    }
    return files;
}

// The databases and journals directly inside a folder: real files only, never a link to a file elsewhere.
std::vector<std::string> databaseFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : FolderWalker::list(folder).value_or(std::vector<FolderWalker::Entry>{}))
        if (entry.type == FolderWalker::ItemType::file && (isDatabaseName(entry.name) || isJournalName(entry.name)))
            names.push_back(entry.name);
    return names;
}

bool holdsDatabase(const fs::path& folder) {
    const auto names = databaseFiles(folder);
    // A journal alone does not count as a database.
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return isDatabaseName(name); });
}

// DXMT's folder for one executable; nothing when it, or the dxmt folder, is a link: what is moved
// out of it or linked inside it must not be somewhere else.
std::optional<fs::path> dxmtFolder(const fs::path& systemFolder, const std::string& name, bool create) {
    try {
        return realFolderBelow(systemFolder, fs::path("dxmt") / name, create);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Counts direct entries only, skipping those whose size cannot be read; seed uses the sum just to
// rank candidates.
std::int64_t directSize(const fs::path& folder) {
    std::int64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        const auto bytes = it->file_size(sizeError);
        if (!sizeError)
            total += static_cast<std::int64_t>(bytes);
    }
    return total;
}

// A name that stays one component inside the dxmt folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::vector<std::string> executableNames(const Game& game) {
    std::vector<std::string> names;
    auto add = [&](std::string name) {
        // The main executable can turn up again in the scan below, so repeats are dropped to keep
        // each name to one redirect.
        if (isPlainName(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    add(game.executableURL().filename().string());
    std::vector<fs::path> roots{game.folder};
    std::error_code ec;
    // Plain files may become roots too; filesIn simply finds nothing below them.
    for (fs::directory_iterator it(game.folder, ec), end; !ec && it != end && roots.size() < maxRoots; it.increment(ec))
        roots.push_back(it->path());
    for (const auto& root : roots)
        for (const auto& file : filesIn(root / "Binaries" / "Win64")) {
            const std::string name = file.path().filename().string();
            // Only the comparison is lower-cased: "Game-Shipping.EXE" matches but is added in its
            // own spelling, which later names its cache folder.
            if (UnicodeText::lowercased(name).ends_with("-shipping.exe"))
                add(name);
        }
    return names;
}

void seed(const fs::path& gameFolder, const fs::path& systemFolder, const std::vector<std::string>& names) {
    std::optional<fs::path> chosen;
    // Starting at -1 lets even a database of 0 bytes be chosen. On equal sizes the earlier name
    // wins, and the main executable is listed first.
    std::int64_t chosenSize = -1;
    for (const auto& name : names) {
        const auto candidate = dxmtFolder(systemFolder, name, false);
        if (!candidate || !holdsDatabase(*candidate))
            continue;
        const std::int64_t bytes = directSize(*candidate);
        if (bytes > chosenSize) {
            chosen = candidate;
            chosenSize = bytes;
        }
    }
    if (!chosen)
        return;
    for (const auto& name : databaseFiles(*chosen)) {
        std::error_code ec;
        // The link itself is examined, so even a dangling link counts as present and nothing under
        // that name is replaced.
        if (fs::exists(fs::symlink_status(gameFolder / name, ec)))
            continue;
        try {
            copyFileBelow(*chosen / name, gameFolder, name, false);
        } catch (const std::system_error&) {
        }
    }
}

// The link's folder exists; the target's folders below the game's folder must be real ones.
void createLink(const fs::path& link, const fs::path& gameFolder, const std::string& name) {
    try {
        // The target is made before the link, so a new link never points at a missing folder.
        const fs::path target = realFolderBelow(gameFolder, fs::path("metal") / name, true);
        std::error_code ec;
        fs::create_directory_symlink(target, link, ec);
    } catch (const std::system_error&) {
    }
}

// Handles four states of the Metal folder: a correct link stays, a wrong link is replaced, a
// missing one is created, and a real folder is moved into the game's folder before a link takes
// its place.
void redirect(const fs::path& gameFolder, const fs::path& systemFolder, const std::string& name) {
    const auto folder = dxmtFolder(systemFolder, name, true);
    if (!folder)
        return;
    const fs::path link = *folder / "com.apple.metal";
    const fs::path target = gameFolder / "metal" / name;
    std::error_code ec;
    // Following the link here would make a dangling one look missing, and creating a new link over
    // it would then fail.
    const auto status = fs::symlink_status(link, ec);
    if (fs::is_symlink(status)) {
        if (fs::read_symlink(link, ec) == target && !ec)
            return;
        // Only the link itself goes; what it pointed at is left alone.
        fs::remove(link, ec);
        createLink(link, gameFolder, name);
        return;
    }
    if (!fs::exists(status)) {
        createLink(link, gameFolder, name);
        return;
    }
    // When both places already hold a cache, neither is merged or overwritten, and the existing
    // folder stays where it is.
    if (fs::exists(fs::symlink_status(target, ec)))
        return;
    try {
        // Only the parent "metal" is created, because the rename below has to supply the last
        // component itself.
        realFolderBelow(gameFolder, "metal", true);
    } catch (const std::system_error&) {
        return;
    }
    fs::rename(link, target, ec);
    // A rename can fail, for example across file systems; the original folder then stays in place
    // and no link is made.
    if (ec)
        return;
    createLink(link, gameFolder, name);
}

} // namespace

fs::path directory(const Uuid& gameID, const fs::path& supportDirectory) {
    return supportDirectory / folderName / gameID.uuidString();
}

std::optional<fs::path> systemCacheDirectory() {
    fs::path folder = PlatformPaths::userCachesDirectory();
    if (folder.empty())
        return std::nullopt;
    return folder;
}

std::optional<fs::path> prepare(const Game& game, const fs::path& supportDirectory,
                                const std::optional<fs::path>& systemCacheDirectory) {
    const fs::path folder = directory(game.id, supportDirectory);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec))
        return std::nullopt;
    // Without a system cache there is nothing to seed from or redirect, but the game's folder is
    // still usable.
    if (!systemCacheDirectory)
        return folder;
    const auto names = executableNames(game);
    // Tested on each call, so a folder whose databases were deleted is seeded again, while one
    // with a database is left as it is.
    if (!holdsDatabase(folder))
        seed(folder, *systemCacheDirectory, names);
    // Runs on every call to pick up new executables and changed links; links that are already
    // correct return early.
    for (const auto& name : names)
        redirect(folder, *systemCacheDirectory, name);
    return folder;
}

std::int64_t size(const Uuid& gameID, const fs::path& supportDirectory) {
    std::int64_t total = 0;
    const fs::path root = directory(gameID, supportDirectory);
    FolderWalker::walk(root, {.skipsHiddenFiles = false, .skipsPackageDescendants = false},
                       [&](const FolderWalker::Item& item) {
                           if (item.type == FolderWalker::ItemType::file) {
                               std::error_code ec;
                               const auto bytes = fs::file_size(fs::path(std::string(item.path)), ec);
                               // A file that vanishes during the walk is left out of the total
                               // instead of ending the count.
                               if (!ec)
                                   total += static_cast<std::int64_t>(bytes);
                           }
                           return FolderWalker::Step::proceed;
                       });
    return total;
}

} // namespace nuvik::ShaderCache
