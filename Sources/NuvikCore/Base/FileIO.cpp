#include "NuvikCore/Base/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace nuvik {

namespace fs = std::filesystem;

std::optional<std::string> readWholeFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    if (st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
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
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fa < 0)
        return false;
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    struct stat sa {};
    struct stat sb {};
    bool equal = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
                 sa.st_size == sb.st_size;
    static constexpr std::size_t blockSize = 1 << 16;
    std::string ba(blockSize, '\0');
    std::string bb(blockSize, '\0');
    while (equal) {
        const ssize_t na = readFully(fa, ba.data(), blockSize);
        const ssize_t nb = readFully(fb, bb.data(), blockSize);
        if (na < 0 || nb < 0 || na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0)
            equal = false;
        else if (na == 0)
            break;
    }
    ::close(fa);
    ::close(fb);
    return equal;
}

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Opens a fresh temporary file beside `path`; its name starts with "." so no reader takes it for data.
int openTemporary(const fs::path& path, std::string& tempName) {
    fs::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    std::string pattern = (dir / ("." + path.filename().string() + ".nuvik-tmp-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throwErrno(path.string());
    tempName = pattern;
    return fd;
}

void writeAll(int fd, std::string_view bytes, const std::string& name) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(name);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void finishReplace(int& fd, const std::string& tempName, const fs::path& path) {
    // Regular files get the usual permissions rather than mkstemp's 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::fsync(fd) != 0)
        throwErrno(path.string());
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0)
        throwErrno(path.string());
    if (::rename(tempName.c_str(), path.c_str()) != 0)
        throwErrno(path.string());
    fs::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

template <class Body> void replaceAtomically(const fs::path& path, Body body) {
    std::string tempName;
    int fd = openTemporary(path, tempName);
    try {
        body(fd, tempName);
        finishReplace(fd, tempName, path);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tempName.c_str());
        throw;
    }
}

} // namespace

void writeFileAtomically(const fs::path& path, std::string_view bytes) {
    replaceAtomically(path, [&](int fd, const std::string& name) { writeAll(fd, bytes, name); });
}

void copyFileAtomically(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throwErrno(from.string());
    try {
        replaceAtomically(to, [&](int fd, const std::string& name) {
            char buf[1 << 16];
            for (;;) {
                ssize_t n = ::read(in, buf, sizeof buf);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    throwErrno(from.string());
                }
                if (n == 0)
                    break;
                writeAll(fd, std::string_view(buf, static_cast<std::size_t>(n)), name);
            }
        });
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

std::string describeError(const std::error_code& ec) { return ec.message(); }

} // namespace nuvik
