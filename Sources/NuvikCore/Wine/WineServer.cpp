/*
 * Turns the device and inode numbers of a prefix folder into the path of a lock file, then asks
 * the kernel whether another process holds that lock. state() drives the rest: it stats the
 * prefix, tries the folder named by the prefix's own "wineserver" file, then the per-user folder
 * under /tmp, and only for a held lock looks up the MSync service. Nothing is kept between calls,
 * and a failed stat, open or lock query counts as not held.
 */
#include "NuvikCore/Wine/WineServer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NuvikCore/Platform/BootstrapServices.h"
#include "NuvikCore/Platform/PlatformPaths.h"
#include "NuvikCore/Platform/Process.h"

namespace nuvik::WineServer {

namespace fs = std::filesystem;

namespace {

std::string hex(std::uint64_t value) {
    // Sixteen hex digits and the terminator are the most a 64-bit value needs. There is no padding
    // or "0x": 255 gives "ff" and 0 gives "0".
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string serverFolderName(std::uint32_t device, std::uint64_t inode) {
    return "server-" + hex(device) + "-" + hex(inode);
}

// Opens without blocking (the path could be a FIFO) and reads at most `limit` bytes of a regular file.
std::optional<std::string> readSmallRegularFile(const fs::path& path, std::size_t limit) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string bytes(limit, '\0');
    std::size_t length = 0;
    // A read may return less than asked, so this goes on until the limit, the end of the file or
    // an error; what was read before an error is kept.
    while (length < limit) {
        const ssize_t n = ::read(fd.get(), bytes.data() + length, limit - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    bytes.resize(length);
    return bytes;
}

// True when another process holds a lock on the file that would keep us from writing it.
bool isLockHeld(const fs::path& lockFile) {
    FileDescriptor fd(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return false;
    struct flock query {};
    // Asks about a write lock because it conflicts with read and write locks alike; a length of 0
    // reaches to the end of the file. F_GETLK places nothing: it sets the type to F_UNLCK when the
    // lock would be granted, and otherwise describes the one in the way.
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    query.l_pid = 0;
    if (::fcntl(fd.get(), F_GETLK, &query) != 0)
        return false;
    return query.l_type != F_UNLCK;
}

} // namespace

fs::path serverFolder(std::uint32_t userID, std::uint32_t device, std::uint64_t inode) {
    return fs::path("/tmp/.wine-" + std::to_string(userID)) / serverFolderName(device, inode);
}

std::optional<fs::path> debianServerFolder(const fs::path& prefixFolder, std::uint32_t device, std::uint64_t inode) {
    auto text = readSmallRegularFile(prefixFolder / "wineserver", 256);
    if (!text)
        return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' '))
        text->pop_back();
    // Only a plain name inside the temporary folder is Wine's; anything else is not followed.
    if (text->empty() || *text == "." || *text == ".." || text->find('/') != std::string::npos ||
        text->find('\0') != std::string::npos)
        return std::nullopt;
    return PlatformPaths::temporaryDirectory() / *text / serverFolderName(device, inode);
}

std::string msyncServiceName(std::uint64_t inode) { return "wine-" + hex(inode) + "-msync"; }

State state(const WinePrefix& prefix) {
    struct stat info {};
    // stat follows links, so a prefix reached through a symbolic link gives the numbers of the
    // real folder.
    if (::stat(prefix.path.c_str(), &info) != 0)
        return State::stopped();
    const auto device = static_cast<std::uint32_t>(info.st_dev);
    const auto inode = static_cast<std::uint64_t>(info.st_ino);

    bool held = false;
    if (auto debian = debianServerFolder(prefix.path, device, inode))
        held = isLockHeld(*debian / "lock");
    // Also reached when the prefix names a Debian folder whose lock is free or missing, so a
    // leftover name file does not hide a server in the usual place.
    if (!held)
        held = isLockHeld(serverFolder(static_cast<std::uint32_t>(::getuid()), device, inode) / "lock");
    if (!held)
        return State::stopped();
    return State::running(BootstrapServices::isRegistered(msyncServiceName(inode)));
}

} // namespace nuvik::WineServer
