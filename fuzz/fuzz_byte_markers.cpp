// Searches arbitrary bytes for markers taken from the input and checks the answer against a plain
// search of the lower-cased bytes, within a byte limit also taken from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Library/ByteMarkerScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: marker count (1 byte), then per marker its length (1 byte) and bytes, then a limit
    // (2 bytes), then the file's bytes.
    std::size_t at = 0;
    auto take = [&](std::size_t n) -> std::string_view {
        if (size - at < n)
            return {};
        std::string_view out(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return out;
    };
    if (size < 1)
        return 0;
    const std::size_t count = 1 + data[at++] % 6;
    std::vector<std::string> markers;
    for (std::size_t i = 0; i < count && at < size; ++i) {
        const std::size_t length = 1 + data[at++] % 20;
        std::string marker(take(length));
        if (marker.empty())
            return 0;
        for (char& c : marker) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        markers.push_back(marker);
    }
    const std::string_view limitBytes = take(2);
    if (markers.empty() || limitBytes.size() != 2)
        return 0;
    const auto limit = static_cast<std::int64_t>(static_cast<unsigned char>(limitBytes[0]) |
                                                 (static_cast<unsigned char>(limitBytes[1]) << 8));
    const std::string file(reinterpret_cast<const char*>(data + at), size - at);

    const int fd = ::memfd_create("nuvik-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
        __builtin_trap();
    std::string lowered = file.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(limit, file.size())));
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::set<int> expected;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (lowered.find(markers[i]) != std::string::npos)
            expected.insert(static_cast<int>(i));
    }
    const std::vector<std::string_view> views(markers.begin(), markers.end());
    const auto found = nuvik::byteMarkersFound(views, "/proc/self/fd/" + std::to_string(fd), limit);
    ::close(fd);
    if (found != expected)
        __builtin_trap();
    return 0;
}
