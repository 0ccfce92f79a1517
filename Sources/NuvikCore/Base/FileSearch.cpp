/*
 * Searches a regular file for a byte sequence by reading it in chunks and carrying the tail of
 * each chunk over to the next.
 */
#include "NuvikCore/Base/FileSearch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nuvik {

namespace {
struct ClosingDescriptor {
    int fd;
    ~ClosingDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

bool fileContains(const std::filesystem::path& path, std::string_view needle) {
    const ClosingDescriptor fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (fd.fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Settled before the carry is computed, since size() - 1 would wrap around for an empty
    // needle.
    if (needle.empty())
        return true;
    constexpr std::size_t chunk = 1 << 20;
    // Each read lands after the last needle-length-minus-one bytes of the previous one, so a match
    // across a chunk edge is still found.
    const std::size_t carry = needle.size() - 1;
    // Room for a full chunk behind the carried bytes.
    std::vector<char> buffer(chunk + carry);
    std::size_t kept = 0;
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer.data() + kept, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        const std::size_t length = kept + static_cast<std::size_t>(n);
        if (::memmem(buffer.data(), length, needle.data(), needle.size()))
            return true;
        // With a 4-byte needle the last 3 bytes move to the front: too few for a full match, so
        // none is found twice.
        kept = std::min(carry, length);
        std::memmove(buffer.data(), buffer.data() + length - kept, kept);
    }
}

} // namespace nuvik
