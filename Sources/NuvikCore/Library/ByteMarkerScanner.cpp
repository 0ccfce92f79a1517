#include "NuvikCore/Library/ByteMarkerScanner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <vector>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/Parallel.h"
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

// One marker prepared for the search: a few of its bytes give a cheap filter that vector code tests
// 16 or 32 positions at a time; the rare candidates are then compared byte by byte.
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

// The markers that share one search length, grouped by their first two bytes: one test per pair of
// bytes finds the candidate positions of every marker that begins with it (the four Direct3D names
// share "d3"), and each candidate is then compared in full. OR-ing 0x20 into both the text and the
// pair folds "A".."Z" onto "a".."z"; the few other bytes it lets through fail the full comparison.
struct PairFilter {
    unsigned char first, second;
    std::vector<Pattern*> patterns;
};

// Bit j set: position j of the block at `text` passed the nibble-table filter. Folded text bytes
// always have 0x20 set, so 0 in a table slot never matches.
__attribute__((target("avx2"))) inline __m256i nibblePairHits(const unsigned char* text, __m256i firsts,
                                                              __m256i seconds) {
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)), fold);
    const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 1)), fold);
    const __m256i nibbles = _mm256_and_si256(a, _mm256_set1_epi8(0x0f));
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(firsts, nibbles), a),
                            _mm256_cmpeq_epi8(_mm256_shuffle_epi8(seconds, nibbles), b));
}

__attribute__((target("avx2"))) inline std::uint32_t movemask(__m256i hits) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

// Compares the markers of each candidate's pair in full.
void verifyNibblePairHits(const unsigned char* text, std::uint32_t mask, const PairFilter* const* byNibble,
                          std::size_t& remaining) {
    for (; mask != 0; mask &= mask - 1) {
        const unsigned char* at = text + __builtin_ctz(mask);
        for (Pattern* p : byNibble[*at & 0x0f]->patterns) {
            if (!p->found && p->matchesAt(at)) {
                p->found = true;
                --remaining;
            }
        }
    }
}

// When the pairs' first bytes differ in their low four bits, one table look-up per position gives
// the only first and second byte a pair could have there, so every pair is tested at the cost of
// one: the runtime and Direct3D names together cost little more than the Direct3D ones alone, and
// a single pair (the Direct3D names alone) takes the same tight loop.
// False when the pairs do not qualify; the caller then tests them one by one.
__attribute__((target("avx2"))) bool searchNibblePairsAVX2(const unsigned char* text,
                                                           std::span<const PairFilter> filters, std::size_t widest,
                                                           std::size_t count) {
    alignas(32) unsigned char firstTable[32] = {};
    alignas(32) unsigned char secondTable[32] = {};
    const PairFilter* byNibble[16] = {};
    for (const PairFilter& f : filters) {
        const int nibble = f.first & 0x0f;
        if (byNibble[nibble] != nullptr)
            return false;
        byNibble[nibble] = &f;
        firstTable[nibble] = firstTable[nibble + 16] = f.first;
        secondTable[nibble] = secondTable[nibble + 16] = f.second;
    }
    const __m256i firsts = _mm256_load_si256(reinterpret_cast<const __m256i*>(firstTable));
    const __m256i seconds = _mm256_load_si256(reinterpret_cast<const __m256i*>(secondTable));
    const std::size_t length = filters[0].patterns[0]->searchLength;
    std::size_t remaining = count;
    std::size_t i = 0;
    // Two blocks a step with one test for both: candidates are rare in program bytes.
    for (; i + widest + 64 <= length && remaining > 0; i += 64) {
        const __m256i first = nibblePairHits(text + i, firsts, seconds);
        const __m256i second = nibblePairHits(text + i + 32, firsts, seconds);
        const __m256i either = _mm256_or_si256(first, second);
        if (_mm256_testz_si256(either, either))
            continue;
        verifyNibblePairHits(text + i, movemask(first), byNibble, remaining);
        verifyNibblePairHits(text + i + 32, movemask(second), byNibble, remaining);
    }
    for (; i + widest + 32 <= length && remaining > 0; i += 32)
        verifyNibblePairHits(text + i, movemask(nibblePairHits(text + i, firsts, seconds)), byNibble, remaining);
    for (const PairFilter& f : filters) {
        for (Pattern* p : f.patterns)
            searchScalar(text, i, *p);
    }
    return true;
}

__attribute__((target("avx2"))) void searchGroupAVX2(const unsigned char* text, std::span<Pattern*> group) {
    constexpr std::size_t maxFilters = 16;
    std::vector<PairFilter> filters;
    std::vector<Pattern*> later;
    const std::size_t length = group[0]->searchLength;
    std::size_t widest = 0;
    std::size_t count = 0;
    for (Pattern* p : group) {
        const auto first = static_cast<unsigned char>(p->bytes[0] | 0x20);
        const auto second = static_cast<unsigned char>(p->bytes[1] | 0x20);
        auto it = std::find_if(filters.begin(), filters.end(),
                               [&](const PairFilter& f) { return f.first == first && f.second == second; });
        if (it == filters.end() && filters.size() == maxFilters) {
            later.push_back(p);
            continue;
        }
        if (it == filters.end())
            filters.push_back({first, second, {p}});
        else
            it->patterns.push_back(p);
        widest = std::max(widest, p->length - 1);
        ++count;
    }
    if (!filters.empty() && searchNibblePairsAVX2(text, filters, widest, count)) {
        if (!later.empty())
            searchGroupAVX2(text, later);
        return;
    }
    __m256i firsts[maxFilters];
    __m256i seconds[maxFilters];
    for (std::size_t k = 0; k < filters.size(); ++k) {
        firsts[k] = _mm256_set1_epi8(static_cast<char>(filters[k].first));
        seconds[k] = _mm256_set1_epi8(static_cast<char>(filters[k].second));
    }
    const __m256i fold = _mm256_set1_epi8(0x20);
    std::size_t remaining = count;
    std::size_t i = 0;
    for (; i + widest + 32 <= length && remaining > 0; i += 32) {
        const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i)), fold);
        const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 1)), fold);
        for (std::size_t k = 0; k < filters.size(); ++k) {
            const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(a, firsts[k]), _mm256_cmpeq_epi8(b, seconds[k]));
            const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
            if (mask == 0)
                continue;
            for (Pattern* p : filters[k].patterns) {
                if (!p->found) {
                    verify(text, i, mask, *p);
                    remaining -= p->found ? 1 : 0;
                }
            }
        }
    }
    for (const PairFilter& f : filters) {
        for (Pattern* p : f.patterns)
            searchScalar(text, i, *p);
    }
    if (!later.empty())
        searchGroupAVX2(text, later);
}

__attribute__((target("avx2"))) void searchAVX2(const unsigned char* text, std::span<Pattern> patterns) {
    std::vector<Pattern*> active;
    for (Pattern& pattern : patterns) {
        if (pattern.found || pattern.searchLength < pattern.length)
            continue;
        if (pattern.length < 2)
            searchScalar(text, 0, pattern);
        else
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

// Chunk k holds the file's bytes from k × the chunk size, preceded by the L − 1 bytes before them
// so that a marker across the edge is found. Workers take every n-th chunk and read it themselves
// with pread, so the copying out of the page cache, which bounds the scan, runs on as many cores:
// the answers are those of one pass in order, since each marker counts only when it was found in a
// chunk before the one where the file ended or a read failed.
class StripedScan {
public:
    StripedScan(int fd, std::span<const std::string_view> markers, std::span<const std::int64_t> limits,
                std::size_t carry)
        : fd_(fd), markers_(markers), limits_(limits), carry_(carry),
          readLimit_(*std::max_element(limits.begin(), limits.end())), foundIn_(markers.size()) {
        for (auto& chunk : foundIn_)
            chunk.store(noChunk, std::memory_order_relaxed);
    }

    std::set<int> run(std::size_t workers) {
        // Worker w takes chunks w, w + workers, ...
        runInParallel(workers, workers, [this, workers](std::size_t w, std::size_t, std::size_t) { work(w, workers); });
        std::set<int> found;
        const std::size_t end = endChunk_.load();
        for (std::size_t i = 0; i < foundIn_.size(); ++i) {
            if (foundIn_[i].load() < end)
                found.insert(static_cast<int>(i));
        }
        return found;
    }

private:
    static constexpr std::size_t noChunk = std::numeric_limits<std::size_t>::max();

    // A marker still worth looking for in a chunk whose text starts at `textStart`.
    bool pending(std::size_t i, std::size_t chunk, std::int64_t textStart) const {
        return foundIn_[i].load(std::memory_order_relaxed) > chunk &&
               textStart + std::int64_t(markers_[i].size()) <= limits_[i];
    }

    void work(std::size_t first, std::size_t step) {
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[carry_ + byteMarkerChunkSize]);
        std::vector<Pattern> patterns;
        std::vector<std::size_t> indices;
        for (std::size_t k = first; k < endChunk_.load(std::memory_order_relaxed); k += step) {
            const std::int64_t chunkStart = static_cast<std::int64_t>(k * byteMarkerChunkSize);
            if (chunkStart >= readLimit_)
                return;
            const std::int64_t textStart = std::max<std::int64_t>(0, chunkStart - static_cast<std::int64_t>(carry_));
            patterns.clear();
            indices.clear();
            for (std::size_t i = 0; i < markers_.size(); ++i) {
                if (pending(i, k, textStart)) {
                    patterns.emplace_back(markers_[i], limits_[i]);
                    indices.push_back(i);
                }
            }
            // Every marker is found in an earlier chunk or cannot lie in this one or any later.
            if (patterns.empty())
                return;
            const std::size_t fresh = static_cast<std::size_t>(
                std::min<std::int64_t>(readLimit_ - chunkStart, std::int64_t(byteMarkerChunkSize)));
            const std::size_t wanted = static_cast<std::size_t>(chunkStart - textStart) + fresh;
            const std::size_t got = readAt(fd_, buffer.get(), wanted, textStart);
            if (got <= static_cast<std::size_t>(chunkStart - textStart)) {
                // The file ends before this chunk, or the read failed: no later chunk counts.
                lowerEnd(k);
                return;
            }
            for (Pattern& pattern : patterns) {
                const std::int64_t withinLimit = std::max<std::int64_t>(0, pattern.limit - textStart);
                pattern.searchLength = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(got), withinLimit));
            }
            search(buffer.get(), patterns);
            for (std::size_t p = 0; p < patterns.size(); ++p) {
                if (!patterns[p].found)
                    continue;
                auto& slot = foundIn_[indices[p]];
                std::size_t seen = slot.load();
                while (k < seen && !slot.compare_exchange_weak(seen, k)) {
                }
            }
            if (got < wanted) {
                lowerEnd(k + 1);
                return;
            }
        }
    }

    void lowerEnd(std::size_t chunk) {
        std::size_t end = endChunk_.load();
        while (chunk < end && !endChunk_.compare_exchange_weak(end, chunk)) {
        }
    }

    const int fd_;
    const std::span<const std::string_view> markers_;
    const std::span<const std::int64_t> limits_;
    const std::size_t carry_;
    const std::int64_t readLimit_;
    // The first chunk each marker was found in.
    std::vector<std::atomic<std::size_t>> foundIn_;
    // The first chunk past the file's end or a failed read.
    std::atomic<std::size_t> endChunk_{noChunk};
};

// Files larger than this are scanned on several cores.
constexpr std::int64_t parallelThreshold = 4 * static_cast<std::int64_t>(byteMarkerChunkSize);

} // namespace

std::set<int> byteMarkersFound(std::span<const std::string_view> markers, const std::filesystem::path& url,
                               std::int64_t maxBytes) {
    const std::vector<std::int64_t> limits(markers.size(), maxBytes);
    return byteMarkersFound(markers, url, limits);
}

std::set<int> byteMarkersFound(std::span<const std::string_view> markers, const std::filesystem::path& url,
                               std::span<const std::int64_t> maxBytes) {
    if (markers.empty() || maxBytes.size() != markers.size())
        return {};
    std::size_t longest = 0;
    for (const auto& marker : markers) {
        if (marker.empty())
            return {};
        longest = std::max(longest, marker.size());
    }
    FileDescriptor fd = openRegularFile(url);
    if (!fd)
        return {};
    const std::int64_t readLimit = *std::max_element(maxBytes.begin(), maxBytes.end());
    if (readLimit < 1)
        return {};
    struct stat st {};
    const bool large = ::fstat(fd.get(), &st) == 0 && std::min<std::int64_t>(st.st_size, readLimit) > parallelThreshold;
    const std::size_t workers = large ? std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4) : 1;
    return StripedScan(fd.get(), markers, maxBytes, longest - 1).run(workers);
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
