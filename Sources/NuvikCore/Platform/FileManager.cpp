/*
 * Carries out file operations directly on the file system and turns failures of the listing and
 * changing ones into filesystem_error with the paths involved. The two queries answer false
 * instead of throwing. No state is kept between calls, so the shared instance holds nothing to
 * guard.
 */
#include "NuvikCore/Platform/FileManager.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "NuvikCore/Base/FolderWalker.h"

namespace nuvik {

namespace fs = std::filesystem;

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

bool FileManager::fileExists(const fs::path& path) const {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool FileManager::isExecutableFile(const fs::path& path) const {
    struct stat info {};
    // The regular-file test is needed because access also grants X_OK on a folder that may be
    // searched.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<FileManager::Entry> FileManager::contentsOfDirectory(const fs::path& folder, bool skipsHiddenFiles) const {
    std::vector<Entry> entries;
    const bool opened =
        FolderWalker::walk(folder, {.skipsHiddenFiles = skipsHiddenFiles, .skipsPackageDescendants = true},
                           [&](const FolderWalker::Item& item) {
                               entries.push_back({fs::path(item.path), item.isDirectory(),
                                                  item.type == FolderWalker::ItemType::symbolicLink});
                               // Returned for every item, so the walk stays at the folder's own
                               // level.
                               return FolderWalker::Step::skipDescendants;
                           });
    if (!opened) {
        // The walker only says that the folder could not be opened; ask the system why.
        std::error_code ec;
        fs::directory_iterator probe(folder, ec);
        // The folder may have become readable since the walk failed; a general I/O error then
        // keeps the exception from carrying a success code.
        if (!ec)
            ec = std::make_error_code(std::errc::io_error);
        throw fs::filesystem_error("cannot list the folder", folder, ec);
    }
    return entries;
}

void FileManager::createDirectory(const fs::path& folder, bool withIntermediateDirectories) const {
    std::error_code ec;
    if (withIntermediateDirectories) {
        fs::create_directories(folder, ec);
        // Success is accepted only if the path really leads to a folder afterwards, links
        // followed.
        if (!ec && !fs::is_directory(folder, ec))
            ec = std::make_error_code(std::errc::not_a_directory);
    } else if (!fs::create_directory(folder, ec) && !ec) {
        // create_directory returns false without an error when the folder is already there, which
        // counts as a failure in this mode.
        ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec)
        throw fs::filesystem_error("cannot create the folder", folder, ec);
}

void FileManager::copyItem(const fs::path& from, const fs::path& to) const {
    std::error_code ec;
    // The status is taken without following links, so even a dangling link at the destination
    // counts as occupied. Anything but a definite "not found" refuses the copy.
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found)
        throw fs::filesystem_error("cannot copy", from, to, std::make_error_code(std::errc::file_exists));
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
        throw fs::filesystem_error("cannot copy", from, to, ec);
}

void FileManager::removeItem(const fs::path& path) const {
    std::error_code ec;
    // remove_all looks at the entry itself (symlink_status), so a link is removed, not followed.
    if (fs::remove_all(path, ec) == static_cast<std::uintmax_t>(-1) || ec)
        throw fs::filesystem_error("cannot remove", path, ec);
}

} // namespace nuvik
