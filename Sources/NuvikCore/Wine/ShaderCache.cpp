#include "NuvikCore/Wine/ShaderCache.h"

#include <algorithm>
#include <string>
#include <vector>

#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik::ShaderCache {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t maxRoots = 64;

bool isDatabaseName(std::string_view name) { return name.starts_with("shaders_") && name.ends_with(".db"); }

bool isJournalName(std::string_view name) {
    return name.ends_with(".db-wal") && isDatabaseName(name.substr(0, name.size() - 4));
}

// The regular files directly inside a folder; nothing when it cannot be listed.
std::vector<fs::directory_entry> filesIn(const fs::path& folder) {
    std::vector<fs::directory_entry> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            files.push_back(*it);
    }
    return files;
}

bool holdsDatabase(const fs::path& folder) {
    for (const auto& file : filesIn(folder))
        if (isDatabaseName(file.path().filename().string()))
            return true;
    return false;
}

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
        if (isPlainName(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    add(game.executableURL().filename().string());
    std::vector<fs::path> roots{game.folder};
    std::error_code ec;
    for (fs::directory_iterator it(game.folder, ec), end; !ec && it != end && roots.size() < maxRoots; it.increment(ec))
        roots.push_back(it->path());
    for (const auto& root : roots)
        for (const auto& file : filesIn(root / "Binaries" / "Win64")) {
            const std::string name = file.path().filename().string();
            if (UnicodeText::lowercased(name).ends_with("-shipping.exe"))
                add(name);
        }
    return names;
}

void seed(const fs::path& gameFolder, const fs::path& dxmtFolder, const std::vector<std::string>& names) {
    std::optional<fs::path> chosen;
    std::int64_t chosenSize = -1;
    for (const auto& name : names) {
        const fs::path candidate = dxmtFolder / name;
        if (!holdsDatabase(candidate))
            continue;
        const std::int64_t bytes = directSize(candidate);
        if (bytes > chosenSize) {
            chosen = candidate;
            chosenSize = bytes;
        }
    }
    if (!chosen)
        return;
    for (const auto& file : filesIn(*chosen)) {
        const std::string name = file.path().filename().string();
        if (!isDatabaseName(name) && !isJournalName(name))
            continue;
        std::error_code ignored;
        fs::copy_file(file.path(), gameFolder / name, fs::copy_options::none, ignored);
    }
}

void createLink(const fs::path& link, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec)
        return;
    fs::create_directories(link.parent_path(), ec);
    if (ec)
        return;
    fs::create_directory_symlink(target, link, ec);
}

void redirect(const fs::path& link, const fs::path& target) {
    std::error_code ec;
    const auto status = fs::symlink_status(link, ec);
    if (fs::is_symlink(status)) {
        if (fs::read_symlink(link, ec) == target && !ec)
            return;
        // Only the link itself goes; what it pointed at is left alone.
        fs::remove(link, ec);
        createLink(link, target);
        return;
    }
    if (!fs::exists(status)) {
        createLink(link, target);
        return;
    }
    if (fs::exists(fs::symlink_status(target, ec)))
        return;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return;
    fs::rename(link, target, ec);
    if (ec)
        return;
    createLink(link, target);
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
    if (!systemCacheDirectory)
        return folder;
    const fs::path dxmtFolder = *systemCacheDirectory / "dxmt";
    const auto names = executableNames(game);
    if (!holdsDatabase(folder))
        seed(folder, dxmtFolder, names);
    for (const auto& name : names)
        redirect(dxmtFolder / name / "com.apple.metal", folder / "metal" / name);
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
                               if (!ec)
                                   total += static_cast<std::int64_t>(bytes);
                           }
                           return FolderWalker::Step::proceed;
                       });
    return total;
}

} // namespace nuvik::ShaderCache
