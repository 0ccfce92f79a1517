/*
 * Moves an item into the home trash by a single rename, after writing the record that says where
 * it came from. The steps keep a strict order: check the item and its file system, create the
 * record exclusively to claim a name, flush it, then rename. The item moves last, so an earlier
 * failure has at most a record to remove. A taken name, in either folder, leads to the next
 * numbered one.
 */
#include "NuvikCore/Platform/Trash.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik::Trash {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void ensureFolder(const fs::path& dir) {
    // Trash folders must be readable by their owner alone.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        fail(errno, dir.string());
    // EEXIST may mean a plain file, so the type is checked as well. An existing folder keeps its
    // permissions, and a link to a folder is accepted.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        fail(errno, dir.string());
    if (!S_ISDIR(st.st_mode))
        fail(ENOTDIR, dir.string());
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[96];
    // Numeric fields only, so the process locale cannot change the text.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Moves without replacing: a name in "files" that exists already (an orphan without its
// ".trashinfo") must never be overwritten.
int renameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two codes mean that the kernel or file system lacks the flag, so the plain rename
    // below is used; other errors are final.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // lstat also finds a dangling link, which occupies the name just as a file does.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

} // namespace

fs::path homeTrashDirectory() { return PlatformPaths::applicationSupportDirectory() / "Trash"; }

fs::path moveToTrash(const fs::path& item) {
    // The record needs an absolute path. Normalizing does not follow links, so a link is still
    // moved itself. "/a/b/" keeps its trailing slash and so has no file name; its parent path is
    // "/a/b".
    fs::path source = fs::absolute(item).lexically_normal();
    if (!source.has_filename())
        source = source.parent_path();
    if (source == source.root_path())
        fail(EINVAL, "Cannot move " + source.string() + " to the Trash");

    // Describes a link rather than its target, so broken links can be trashed and the device
    // compared below is the item's own.
    struct stat itemStat {};
    if (::lstat(source.c_str(), &itemStat) != 0)
        fail(errno, source.string());

    const fs::path trash = homeTrashDirectory();
    const fs::path filesDir = trash / "files";
    const fs::path infoDir = trash / "info";
    // Only the parents get default permissions; the trash folders are made one by one with 0700.
    fs::create_directories(trash.parent_path());
    ensureFolder(trash);
    ensureFolder(filesDir);
    ensureFolder(infoDir);

    // A rename cannot cross file systems, and copying a whole environment then deleting it could
    // leave half of it in either place; such an item is refused and stays where it is.
    struct stat trashStat {};
    if (::stat(filesDir.c_str(), &trashStat) != 0)
        fail(errno, filesDir.string());
    if (trashStat.st_dev != itemStat.st_dev) {
        fail(EXDEV, "Cannot move " + source.string() + " to the Trash at " + trash.string() +
                        ": it is on another volume, and it was left in place");
    }

    const std::string info =
        "[Trash Info]\nPath=" + FileURL::percentEncodePath(source.string()) + "\nDeletionDate=" + deletionDate() + "\n";
    const std::string base = source.filename().string();
    for (int counter = 1; counter < 100000; ++counter) {
        // An item "save" tries "save", then "save.2", "save.3" and so on, with the record always
        // named to match.
        const std::string name = counter == 1 ? base : base + "." + std::to_string(counter);
        const fs::path infoPath = infoDir / (name + ".trashinfo");
        const fs::path target = filesDir / name;
        // Creating the ".trashinfo" exclusively reserves the name against other trashing programs.
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(errno, infoPath.string());
        }
        try {
            if (!writeAll(fd, info))
                fail(errno, infoPath.string());
            // Flushed before the item moves, so that a full disk or write error shows up while the
            // item is still in place.
            if (::fsync(fd) != 0)
                fail(errno, infoPath.string());
        } catch (...) {
            ::close(fd);
            ::unlink(infoPath.c_str());
            throw;
        }
        if (::close(fd) != 0) {
            // Saved before unlink, which may change errno.
            int error = errno;
            ::unlink(infoPath.c_str());
            fail(error, infoPath.string());
        }
        if (renameNoReplace(source, target) == 0)
            return target;
        int error = errno;
        ::unlink(infoPath.c_str());
        // The record was free but "files" already holds the name. ENOTEMPTY can come from the
        // plain rename onto a filled folder. The record just made is gone, and the next number is
        // tried.
        if (error == EEXIST || error == ENOTEMPTY)
            continue;
        fail(error, "Cannot move " + source.string() + " to the Trash");
    }
    fail(EEXIST, "Cannot move " + source.string() + " to the Trash");
}

} // namespace nuvik::Trash
