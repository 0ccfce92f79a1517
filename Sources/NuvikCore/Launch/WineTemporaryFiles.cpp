/*
 * Removes dangling symbolic links by walking down from the temporary folder through open folder
 * descriptors. Each level is opened relative to its parent by openOwnFolder, and removeDeadLinksIn
 * then tests and unlinks entries relative to that descriptor. A folder that cannot be opened or
 * listed is skipped and adds nothing to the count.
 */
#include "NuvikCore/Launch/WineTemporaryFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Platform/Process.h"

namespace nuvik::WineTemporaryFiles {

namespace {

// Opens a folder inside `parent` without following a symbolic link, and only when this user owns it.
FileDescriptor openOwnFolder(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FileDescriptor();
    FileDescriptor folder(fd);
    struct stat info {};
    // Checking the open descriptor rather than the name means the owner tested is that of the
    // folder used later, even if the name is replaced meanwhile.
    if (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return FileDescriptor();
    }
    return folder;
}

// The names of a folder's entries; none when it cannot be listed.
std::vector<std::string> entryNames(int folder) {
    std::vector<std::string> names;
    for (auto& entry : FolderWalker::list(folder).value_or(std::vector<FolderWalker::Entry>{}))
        names.push_back(std::move(entry.name));
    return names;
}

int removeDeadLinksIn(int folder) {
    int removed = 0;
    for (const auto& name : entryNames(folder)) {
        struct stat link {};
        if (::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISLNK(link.st_mode) || link.st_uid != ::geteuid())
            continue;
        struct stat target {};
        // Without AT_SYMLINK_NOFOLLOW this call follows the link, so success means the target
        // exists and the link stays.
        if (::fstatat(folder, name.c_str(), &target, 0) == 0)
            continue;
        // Only these errors show that the link leads nowhere: a missing target, a path through
        // something that is not a folder, or a loop. Others, such as EACCES, leave the question
        // open, so the link is kept.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            continue;
        // unlinkat removes the link itself, never what it points to.
        if (::unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

int removeDeadLinks(const std::filesystem::path& temporaryDirectory) {
    const int root = ::open(temporaryDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return 0;
    const FileDescriptor temporary(root);
    int removed = 0;
    for (const auto& name : entryNames(temporary.get())) {
        if (!name.starts_with("winetemp-"))
            continue;
        const FileDescriptor wineFolder = openOwnFolder(temporary.get(), name.c_str());
        if (!wineFolder)
            continue;
        removed += removeDeadLinksIn(wineFolder.get());
        for (const auto& inner : entryNames(wineFolder.get())) {
            if (!inner.ends_with(".app"))
                continue;
            FileDescriptor folder = openOwnFolder(wineFolder.get(), inner.c_str());
            // The argument is evaluated before the assignment, so the parent descriptor is still
            // open while its child is opened.
            if (folder)
                folder = openOwnFolder(folder.get(), "Contents");
            if (folder)
                folder = openOwnFolder(folder.get(), "MacOS");
            if (folder)
                removed += removeDeadLinksIn(folder.get());
        }
    }
    return removed;
}

} // namespace nuvik::WineTemporaryFiles
