/*
 * Reads regular files and replaces files so that new content appears under its name in one step.
 * Writers of file bytes run through replaceAtomically, which opens a temporary beside the
 * destination, lets a callback fill it and hands it to finishReplace for permissions, sync, close
 * and rename. Functions that open a file by path for reading go through openRegularFile, which
 * settles the file type on the open descriptor. The functions that write below a root first check
 * the folders with realFolderBelow, then use the same writers. Writers report failure by throwing
 * std::system_error, readers by an error code, an empty result or false.
 */
#include "NuvikCore/Base/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// Holds the two failures that have no errno value of their own: code 1 for a wrong file type and
// code 2 for a link.
class FileIOCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "nuvik.fileio"; }
    std::string message(int code) const override {
        return code == 2 ? "Is a symbolic link, which is not followed inside an environment" : "Not a regular file";
    }
};

const FileIOCategory& fileIOCategory() {
    // Error categories compare by address, so there must be a single instance for two of these
    // error codes to compare equal.
    static const FileIOCategory category;
    return category;
}

// Call it straight after the failed call, before another system call can overwrite errno.
[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// For an error number that was saved earlier or that no call has set, such as ELOOP after too many
// hops.
[[noreturn]] void throwError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Closes on every way out; a failed close after reading is of no interest.
struct ScopedDescriptor {
    // Each user initialises it in place; a copy would close the same descriptor number twice.
    int fd = -1;
    ~ScopedDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

fs::path folderOf(const fs::path& path) {
    fs::path dir = path.parent_path();
    // A bare name such as "a.json" has an empty parent, which open() would reject, so it becomes
    // ".".
    return dir.empty() ? fs::path(".") : dir;
}

// The final target of a chain of symbolic links at `path` (the path itself when it is no link).
// The target need not exist; a relative link is taken from the folder that holds it.
fs::path finalTarget(const fs::path& path) {
    fs::path current = path;
    // The hop limit ends a cycle such as a -> b -> a, which would otherwise loop forever; it is
    // reported as ELOOP below.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A failed lstat also ends the chain, so a link to a missing file yields the missing path,
        // which the caller can then create.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec)
            throw std::system_error(ec, current.string());
        // With "cfg/a.json" linking to "../b.json", current becomes "cfg/../b.json", not a path
        // relative to the working directory.
        current = target.is_absolute() ? target : folderOf(current) / target;
    }
    throwError(ELOOP, path.string());
}

// Creates a fresh temporary file beside `path` with open(O_EXCL) and mode 0666, so the umask
// applies as for any new file; its name starts with "." so no reader takes it for data.
int openTemporary(const fs::path& path, std::string& tempName) {
    // One generator per thread, so concurrent writers share no state and need no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // For "lib/a.json" the base is "lib/.a.json.nuvik-tmp-". Staying in the same folder keeps the
    // later rename within one file system, where it can be atomic.
    const std::string base = (folderOf(path) / ("." + path.filename().string() + ".nuvik-tmp-")).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base;
        for (int i = 0; i < 6; ++i)
            name.push_back(letters[random() % (sizeof letters - 1)]);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            // Set only on success, so the caller never gets the name of a file that this call did
            // not create.
            tempName = std::move(name);
            return fd;
        }
        // Only a name collision is worth another try; a missing folder or denied access would fail
        // the same way each time.
        if (errno != EEXIST)
            throwErrno(path.string());
    }
    throwError(EEXIST, path.string());
}

void writeAllOrThrow(int fd, std::string_view bytes, const std::string& name) {
    if (!writeAll(fd, bytes))
        throwErrno(name);
}

// Takes the descriptor by reference so that the caller's cleanup can see whether it is still open.
// The order matters: permissions and data are settled before the rename makes the file visible
// under its real name.
void finishReplace(int& fd, const std::string& tempName, const fs::path& path) {
    // A replaced file keeps its permissions: a private 0600 file must not become readable by others.
    struct stat existing {};
    // lstat, not stat: when `path` is a link about to be replaced, its target's permissions are
    // not taken over.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // The mask drops the file-type bits, so a mode of 0100600 becomes 0600.
        if (::fchmod(fd, existing.st_mode & 07777) != 0)
            throwErrno(path.string());
    }
    // Without this sync, a crash after the rename could leave the new name pointing at data that
    // never reached the disk.
    if (::fsync(fd) != 0)
        throwErrno(path.string());
    int closing = fd;
    // Cleared before close, since the descriptor must not be closed again by the caller's handler
    // even when close reports an error.
    fd = -1;
    if (::close(closing) != 0)
        throwErrno(path.string());
    if (::rename(tempName.c_str(), path.c_str()) != 0)
        throwErrno(path.string());
    // Syncing the folder makes the rename itself durable. Failures are ignored because the
    // replacement has already happened.
    int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Runs `body` with the temporary's descriptor and name, then puts the file in place. The temporary
// is opened outside the try block because a failed open leaves nothing to remove.
template <class Body> void replaceAtomically(const fs::path& path, Body body) {
    std::string tempName;
    int fd = openTemporary(path, tempName);
    try {
        body(fd, tempName);
        finishReplace(fd, tempName, path);
    } catch (...) {
        // finishReplace sets fd to -1 once it takes over closing, so this closes only a descriptor
        // still held.
        if (fd >= 0)
            ::close(fd);
        ::unlink(tempName.c_str());
        throw;
    }
}

} // namespace

std::error_code notARegularFileError() { return {1, fileIOCategory()}; }
std::error_code symbolicLinkError() { return {2, fileIOCategory()}; }

int openRegularFile(const fs::path& path, std::error_code& error) {
    error.clear();
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved before any cleanup, because close could change it.
        error.assign(errno, std::generic_category());
        return -1;
    }
    struct stat st {};
    // The type is checked on the descriptor, not the path, so the answer concerns the very file
    // that will be read even if the name is changed meanwhile.
    if (::fstat(fd, &st) != 0) {
        error.assign(errno, std::generic_category());
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = notARegularFileError();
        ::close(fd);
        return -1;
    }
    // Non-blocking mode was needed only for the open; callers get a descriptor with ordinary
    // blocking reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::size_t readAt(int fd, void* buffer, std::size_t size, std::int64_t offset) {
    std::size_t total = 0;
    while (total < size) {
        // Short reads are joined: for a size of 100 and a first result of 60, the next call asks
        // for 40 bytes at offset + 60. An error ends the loop like the end of the file does, and
        // the bytes read so far still count.
        const ssize_t got =
            ::pread(fd, static_cast<char*>(buffer) + total, size - total, offset + static_cast<std::int64_t>(total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

std::optional<std::string> readWholeFile(const fs::path& path, std::error_code& error) {
    ScopedDescriptor file{openRegularFile(path, error)};
    if (file.fd < 0)
        return std::nullopt;
    struct stat st {};
    // The size is only a first guess. If fstat fails or reports 0, the whole content arrives
    // through the side buffer instead.
    const std::size_t expected =
        ::fstat(file.fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : std::size_t{0};
    // Read straight into the text. A file that grows meanwhile is read to its end all the same.
    std::string data;
    data.reserve(expected + readAheadRoom);
    data.resize(expected);
    std::size_t filled = 0;
    char more[1 << 16];
    for (;;) {
        // A 10-byte file fills `data` in place, then one more read into `more` returns 0 and ends
        // the loop. If 5 bytes were added meanwhile, they are appended, and size and `filled` both
        // reach 15, so later reads keep using `more`.
        const bool inPlace = filled < data.size();
        ssize_t n =
            inPlace ? ::read(file.fd, data.data() + filled, data.size() - filled) : ::read(file.fd, more, sizeof more);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error.assign(errno, std::generic_category());
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (!inPlace)
            data.append(more, static_cast<std::size_t>(n));
        filled += static_cast<std::size_t>(n);
    }
    // Cuts off the unfilled zero bytes when the file turned out shorter than fstat said.
    data.resize(filled);
    // Appending may have used up the spare room reserved at the start, so the promised capacity is
    // restored.
    if (data.capacity() < filled + readAheadRoom)
        data.reserve(filled + readAheadRoom);
    return data;
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::error_code ignored;
    return readWholeFile(path, ignored);
}

void copyEntryAtomically(const fs::path& from, const fs::path& to) {
    struct stat st {};
    // lstat looks at the entry itself; stat would report a link's target and the link would be
    // copied as a file.
    if (::lstat(from.c_str(), &st) != 0)
        throwErrno(from.string());
    if (S_ISREG(st.st_mode)) {
        copyFileAtomically(from, to);
        return;
    }
    if (!S_ISLNK(st.st_mode))
        throw std::system_error(notARegularFileError(), from.string());
    std::error_code ec;
    const fs::path linkText = fs::read_symlink(from, ec);
    if (ec)
        throw std::system_error(ec, from.string());
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // symlink() cannot overwrite an existing name, so the link is made under a temporary name
        // and renamed over `to`. The link text is used unchanged, so a relative link now resolves
        // from the folder of `to`.
        const fs::path temporary =
            folderOf(to) / ("." + to.filename().string() + ".nuvik-tmp-" + std::to_string(random() % 1000000000));
        if (::symlink(linkText.c_str(), temporary.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            throwErrno(to.string());
        }
        if (::rename(temporary.c_str(), to.c_str()) != 0) {
            // Saved first, as unlink may overwrite the errno of the failed rename.
            const int error = errno;
            ::unlink(temporary.c_str());
            throwError(error, to.string());
        }
        return;
    }
    throwError(EEXIST, to.string());
}

namespace {

// Reads until the buffer is full or the file ends; -1 on an error.
ssize_t readFully(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

bool contentsEqual(const fs::path& a, const fs::path& b) {
    std::error_code error;
    ScopedDescriptor fa{openRegularFile(a, error)};
    if (fa.fd < 0)
        return false;
    ScopedDescriptor fb{openRegularFile(b, error)};
    if (fb.fd < 0)
        return false;
    struct stat sa {};
    struct stat sb {};
    // Different sizes settle the answer without reading any content.
    bool equal = ::fstat(fa.fd, &sa) == 0 && ::fstat(fb.fd, &sb) == 0 && sa.st_size == sb.st_size;
    static constexpr std::size_t blockSize = 1 << 16;
    std::string ba(blockSize, '\0');
    std::string bb(blockSize, '\0');
    while (equal) {
        const ssize_t na = readFully(fa.fd, ba.data(), blockSize);
        const ssize_t nb = readFully(fb.fd, bb.data(), blockSize);
        // The sign checks come first, so memcmp never receives a negative length turned into a
        // huge one.
        if (na < 0 || nb < 0 || na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0)
            equal = false;
        else if (na == 0)
            break;
    }
    return equal;
}

void writeFileAtomically(const fs::path& path, std::string_view bytes, LinkHandling links) {
    // The link is resolved before the temporary is made, so the temporary lies beside the final
    // target and the rename leaves the link alone.
    const fs::path target = links == LinkHandling::writeThrough ? finalTarget(path) : path;
    replaceAtomically(target, [&](int fd, const std::string& name) { writeAllOrThrow(fd, bytes, name); });
}

void copyFileAtomically(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // The source is opened first, so an unreadable one fails before anything is created in the
    // destination folder.
    ScopedDescriptor in{openRegularFile(from, error)};
    if (in.fd < 0)
        throw std::system_error(error, from.string());
    // Only bytes are copied: the permissions come from a regular file already at `to`, or from the
    // umask for a new one, not from `from`.
    replaceAtomically(to, [&](int fd, const std::string& name) {
        char buf[1 << 16];
        for (;;) {
            ssize_t n = ::read(in.fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno(from.string());
            }
            if (n == 0)
                break;
            writeAllOrThrow(fd, std::string_view(buf, static_cast<std::size_t>(n)), name);
        }
    });
}

// Walks one component at a time: for "envs/a" below "/r" it checks "/r/envs", then "/r/envs/a". An
// empty `relative` returns the root unchecked.
fs::path realFolderBelow(const fs::path& root, const fs::path& relative, bool create) {
    if (create) {
        // The root itself is trusted as given, links and all.
        std::error_code ignored;
        fs::create_directories(root, ignored);
    }
    fs::path current = root;
    for (const auto& component : relative) {
        if (component.empty() || component == ".")
            continue;
        // ".." would step back out of the folders already checked, and an absolute component would
        // make /= discard the root.
        if (component == ".." || component.is_absolute() || component == "/")
            throwError(EINVAL, (root / relative).string());
        current /= component;
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT || !create)
                throwErrno(current.string());
            // EEXIST means someone else created the entry in between; the lstat that follows
            // decides whether it is an acceptable folder.
            if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST)
                throwErrno(current.string());
            if (::lstat(current.c_str(), &st) != 0)
                throwErrno(current.string());
        }
        if (S_ISLNK(st.st_mode))
            throw std::system_error(symbolicLinkError(), current.string());
        if (!S_ISDIR(st.st_mode))
            throwError(ENOTDIR, current.string());
    }
    return current;
}

fs::path writeFileBelow(const fs::path& root, const fs::path& relative, std::string_view bytes, bool create) {
    const fs::path target = realFolderBelow(root, relative.parent_path(), create) / relative.filename();
    // The folder walk does not check the file's own name, so a link there has to be replaced
    // rather than written through.
    writeFileAtomically(target, bytes, LinkHandling::replaceLink);
    return target;
}

fs::path copyFileBelow(const fs::path& from, const fs::path& root, const fs::path& relative, bool create) {
    const fs::path target = realFolderBelow(root, relative.parent_path(), create) / relative.filename();
    copyFileAtomically(from, target);
    return target;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a short write the loop goes on with the rest; empty input returns true without a
        // write.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string describeError(const std::error_code& ec) { return ec.message(); }

std::string describeError(const std::system_error& error) {
    // The text is built from the code and paths, because the wording of a filesystem_error's
    // what() is left to the library.
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error)) {
        std::string text = fsError->code().message();
        if (!fsError->path1().empty())
            text += ": " + fsError->path1().string();
        if (!fsError->path2().empty())
            text += ", " + fsError->path2().string();
        return text;
    }
    return error.what();
}

// "/a//./b/" gives "a" and "b"; a ".." is kept as a part of its own.
std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".")
            out.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

} // namespace nuvik
