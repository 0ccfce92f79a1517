#include "NuvikCore/Library/ByteMarkerScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <vector>

#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/Process.h"

namespace nuvik {

namespace {

// Opens a regular file for reading. O_NONBLOCK keeps a named pipe or a device that happens to
// carry a DLL's name from blocking the open; such files hold no program bytes anyway.
FileDescriptor openRegularFile(const std::filesystem::path& url) {
    FileDescriptor fd(::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return FileDescriptor();
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

unsigned char asciiLower(unsigned char c) { return static_cast<unsigned char>(c - 'A') < 26 ? c + 32 : c; }

// One marker prepared for the search: its first and last bytes give a cheap filter that vector
// code tests 16 or 32 positions at a time; the rare candidates are then compared byte by byte.
struct Pattern {
    const unsigned char* bytes;
    std::size_t length;
    // A letter is matched in either case: OR-ing 0x20 folds "A".."Z" onto "a".."z" (and lets a few
    // other bytes through the filter, which the full comparison then rejects).
    unsigned char firstFold, firstByte, lastFold, lastByte;
    // Bytes of the file the marker may be found in.
    std::int64_t limit;
    // How much of the current text lies within the limit.
    std::size_t searchLength = 0;
    bool found = false;

    Pattern(std::string_view marker, std::int64_t limit)
        : bytes(reinterpret_cast<const unsigned char*>(marker.data())), length(marker.size()), limit(limit) {
        auto fold = [](unsigned char c) -> unsigned char {
            return static_cast<unsigned char>((c | 0x20) - 'a') < 26 ? 0x20 : 0;
        };
        firstFold = fold(bytes[0]);
        firstByte = static_cast<unsigned char>(bytes[0] | firstFold);
        lastFold = fold(bytes[length - 1]);
        lastByte = static_cast<unsigned char>(bytes[length - 1] | lastFold);
    }

    // The file's ASCII letters count in lower case; the marker's bytes are compared as they are.
    bool matchesAt(const unsigned char* text) const {
        for (std::size_t k = 0; k < length; ++k) {
            if (asciiLower(text[k]) != bytes[k])
                return false;
        }
        return true;
    }
};

// Checks the candidate positions of one block (bit j set: position start + j passed the filter).
void verify(const unsigned char* text, std::size_t start, std::uint32_t candidates, Pattern& pattern) {
    while (candidates != 0 && !pattern.found) {
        const int j = __builtin_ctz(candidates);
        candidates &= candidates - 1;
        if (pattern.matchesAt(text + start + static_cast<std::size_t>(j)))
            pattern.found = true;
    }
}

// Positions from `start` on, one at a time; for the tail that a whole vector block does not cover.
void searchScalar(const unsigned char* text, std::size_t start, Pattern& pattern) {
    const std::size_t length = pattern.searchLength;
    if (pattern.found || length < pattern.length)
        return;
    for (std::size_t i = start; i + pattern.length <= length; ++i) {
        if (pattern.matchesAt(text + i)) {
            pattern.found = true;
            return;
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)

struct FilterAVX2 {
    __m256i firstFold, firstByte, lastFold, lastByte;
    std::size_t lastOffset;
};

// Bytes set where the block at `at` may begin the marker.
__attribute__((target("avx2"), always_inline)) inline __m256i hitsAVX2(const FilterAVX2& f, const unsigned char* at,
                                                                       __m256i head) {
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + f.lastOffset));
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(head, f.firstFold), f.firstByte),
                            _mm256_cmpeq_epi8(_mm256_or_si256(tail, f.lastFold), f.lastByte));
}

// The markers that share one search length, tested together so that each block of text is loaded
// once for all of them.
__attribute__((target("avx2"))) void searchGroupAVX2(const unsigned char* text, std::span<Pattern*> group) {
    constexpr std::size_t maxGroup = 16;
    FilterAVX2 filters[maxGroup];
    const std::size_t count = std::min(group.size(), maxGroup);
    const std::size_t length = group[0]->searchLength;
    std::size_t widest = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Pattern& p = *group[k];
        filters[k] = {_mm256_set1_epi8(static_cast<char>(p.firstFold)),
                      _mm256_set1_epi8(static_cast<char>(p.firstByte)), _mm256_set1_epi8(static_cast<char>(p.lastFold)),
                      _mm256_set1_epi8(static_cast<char>(p.lastByte)), p.length - 1};
        widest = std::max(widest, p.length - 1);
    }
    std::size_t i = 0;
    std::size_t remaining = count;
    for (; i + widest + 32 <= length && remaining > 0; i += 32) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        __m256i any = _mm256_setzero_si256();
        for (std::size_t k = 0; k < count; ++k)
            any = _mm256_or_si256(any, hitsAVX2(filters[k], text + i, head));
        if (_mm256_testz_si256(any, any))
            continue;
        remaining = 0;
        for (std::size_t k = 0; k < count; ++k) {
            Pattern& p = *group[k];
            if (!p.found)
                verify(text, i, static_cast<std::uint32_t>(_mm256_movemask_epi8(hitsAVX2(filters[k], text + i, head))),
                       p);
            remaining += p.found ? 0 : 1;
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        searchScalar(text, i, *group[k]);
    // Beyond what one group holds: the rest in groups of their own.
    if (group.size() > maxGroup)
        searchGroupAVX2(text, group.subspan(maxGroup));
}

__attribute__((target("avx2"))) void searchAVX2(const unsigned char* text, std::span<Pattern> patterns) {
    std::vector<Pattern*> active;
    for (Pattern& pattern : patterns) {
        if (!pattern.found && pattern.searchLength >= pattern.length)
            active.push_back(&pattern);
    }
    // Limits differ only in the chunk that reaches a marker's limit; group by search length.
    std::sort(active.begin(), active.end(),
              [](const Pattern* a, const Pattern* b) { return a->searchLength < b->searchLength; });
    for (std::size_t start = 0; start < active.size();) {
        std::size_t end = start + 1;
        while (end < active.size() && active[end]->searchLength == active[start]->searchLength)
            ++end;
        searchGroupAVX2(text, std::span(active).subspan(start, end - start));
        start = end;
    }
}

void searchSSE2(const unsigned char* text, std::span<Pattern> patterns) {
    for (Pattern& pattern : patterns) {
        const std::size_t length = pattern.searchLength;
        if (pattern.found || length < pattern.length)
            continue;
        const __m128i firstFold = _mm_set1_epi8(static_cast<char>(pattern.firstFold));
        const __m128i firstByte = _mm_set1_epi8(static_cast<char>(pattern.firstByte));
        const __m128i lastFold = _mm_set1_epi8(static_cast<char>(pattern.lastFold));
        const __m128i lastByte = _mm_set1_epi8(static_cast<char>(pattern.lastByte));
        const std::size_t lastOffset = pattern.length - 1;
        std::size_t i = 0;
        for (; i + lastOffset + 16 <= length && !pattern.found; i += 16) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + lastOffset));
            const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstFold), firstByte),
                                              _mm_cmpeq_epi8(_mm_or_si128(tail, lastFold), lastByte));
            const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
            if (mask != 0)
                verify(text, i, mask, pattern);
        }
        searchScalar(text, i, pattern);
    }
}

void search(const unsigned char* text, std::span<Pattern> patterns) {
    static const bool hasAVX2 = __builtin_cpu_supports("avx2");
    if (hasAVX2)
        searchAVX2(text, patterns);
    else
        searchSSE2(text, patterns);
}

#else

void search(const unsigned char* text, std::span<Pattern> patterns) {
    for (Pattern& pattern : patterns)
        searchScalar(text, 0, pattern);
}

#endif

} // namespace

std::set<int> byteMarkersFound(std::span<const std::string_view> markers, const std::filesystem::path& url,
                               std::int64_t maxBytes) {
    const std::vector<std::int64_t> limits(markers.size(), maxBytes);
    return byteMarkersFound(markers, url, limits);
}

std::set<int> byteMarkersFound(std::span<const std::string_view> markers, const std::filesystem::path& url,
                               std::span<const std::int64_t> maxBytes) {
    std::set<int> found;
    if (markers.empty() || maxBytes.size() != markers.size())
        return found;
    std::size_t longest = 0;
    for (const auto& marker : markers) {
        if (marker.empty())
            return found;
        longest = std::max(longest, marker.size());
    }
    FileDescriptor fd = openRegularFile(url);
    if (!fd)
        return found;
    const std::size_t carryLimit = longest - 1;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[carryLimit + byteMarkerChunkSize]);
    const std::int64_t readLimit = *std::max_element(maxBytes.begin(), maxBytes.end());
    if (readLimit < 1)
        return found;

    std::vector<Pattern> patterns;
    patterns.reserve(markers.size());
    for (std::size_t i = 0; i < markers.size(); ++i)
        patterns.emplace_back(markers[i], maxBytes[i]);
    std::size_t carry = 0;
    std::int64_t total = 0;
    // A marker is pending while it is not found and bytes within its limit remain to be read.
    auto pending = [&] {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const Pattern& p) { return !p.found && total < p.limit; });
    };
    while (pending()) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(readLimit - total, std::int64_t(byteMarkerChunkSize)));
        ssize_t got;
        do {
            got = ::read(fd.get(), buffer.get() + carry, wanted);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            break;
        // The carry holds the previous chunk's last bytes, so a marker across the edge is found.
        const std::int64_t textStart = total - static_cast<std::int64_t>(carry);
        total += got;
        const std::size_t textLength = carry + static_cast<std::size_t>(got);
        for (Pattern& pattern : patterns) {
            const std::int64_t withinLimit = std::max<std::int64_t>(0, pattern.limit - textStart);
            pattern.searchLength =
                static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(textLength), withinLimit));
        }
        search(buffer.get(), patterns);

        carry = std::min(textLength, carryLimit);
        std::memmove(buffer.get(), buffer.get() + textLength - carry, carry);
        if (total >= readLimit)
            break;
    }
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (patterns[i].found)
            found.insert(static_cast<int>(i));
    }
    return found;
}

std::set<std::string> markersFound(std::span<const std::string> markers, const std::filesystem::path& url,
                                   std::int64_t maxBytes) {
    std::vector<std::string> lowered;
    lowered.reserve(markers.size());
    for (const auto& marker : markers) {
        lowered.push_back(UnicodeText::lowercased(marker));
    }
    const std::vector<std::string_view> views(lowered.begin(), lowered.end());
    std::set<std::string> out;
    for (int position : byteMarkersFound(views, url, maxBytes))
        out.insert(markers[static_cast<std::size_t>(position)]);
    return out;
}

} // namespace nuvik
