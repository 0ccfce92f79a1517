/*
 * Screens a line in two stages: a cheap test on the three bytes at each position, then an exact
 * comparison at the few positions that pass. The constructor builds the tables for both stages,
 * and the scans only read them. The scan runs either over blocks of 32 positions or over six
 * positions per load, and both routes end in compareAt, which turns a matching text into its group
 * bits. A byte past ASCII overrides whatever was found and gives everyGroup.
 */
#include "NuvikCore/Base/LiteralScreen.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NUVIK_SCREEN_AVX2 1
#endif

#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace {
// Three bytes with bit 5 set in each, which lower-cases the letters; other bytes may meet then too,
// which only lets a few more positions through to the exact comparison.
std::uint32_t trigramOf(const std::uint8_t* bytes) {
    // The first byte goes lowest, the order a little-endian load gives, so "Abc" becomes 0x636261.
    // The one-by-one scan cuts its values from a loaded word and relies on getting the same
    // number.
    return (static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16) |
           0x20'2020u;
}
} // namespace

LiteralScreen::LiteralScreen(const std::vector<std::pair<std::string, unsigned>>& givenTexts) {
    // Bytes from 128 up must stay as they are: the texts are ASCII, so such a byte cannot equal
    // any of theirs.
    for (unsigned c = 0; c < fold_.size(); ++c)
        fold_[c] = static_cast<std::uint8_t>(c < 128 ? UnicodeText::asciiLowercased(static_cast<char>(c)) : c);
    for (const auto& [text, group] : givenTexts) {
        // The first stage reads three bytes of a text without looking at its length, and a shift
        // of a 64-bit mask by 64 or more is undefined, so both are ruled out here.
        if (text.size() < 3 || !UnicodeText::isASCII(text) || group >= 64)
            throw std::logic_error("screen texts must be ASCII, at least three bytes long and in one of 64 groups");
        std::string lower = UnicodeText::asciiLowercased(text);
        // A text given again, in whatever case, adds its group to the existing entry. The same
        // word in groups 2 and 5 is stored once with mask 0x24 and compared once.
        const auto same = std::find_if(texts_.begin(), texts_.end(), [&](const Text& t) { return t.lower == lower; });
        if (same != texts_.end())
            same->groups |= Mask{1} << group;
        else
            texts_.push_back({std::move(lower), Mask{1} << group});
    }
    std::vector<std::uint32_t> hashes(texts_.size());
    // One entry more than there are hashes, so that first_[hash + 1] exists for the last hash too.
    first_.assign((1u << hashBits) + 1, 0);
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        const auto& lower = texts_[i].lower;
        hashes[i] = hashOf(trigramOf(reinterpret_cast<const std::uint8_t*>(lower.data())));
        starts_[hashes[i]] = 1;
        // Counted one slot up, so that the running sum below leaves in first_[h] the number of
        // texts with a smaller hash. With two texts at hash 5 and one at hash 9, first_[5] is 0,
        // first_[6] to first_[9] are 2 and first_[10] is 3.
        ++first_[hashes[i] + 1];
    }
    for (std::size_t h = 1; h < first_.size(); ++h)
        first_[h] += first_[h - 1];
    byHash_.resize(texts_.size());
    // A copy serves as the write positions, since filling byHash_ advances them and first_ must
    // keep the starts.
    std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
    for (std::size_t i = 0; i < texts_.size(); ++i)
        byHash_[next[hashes[i]]++] = static_cast<std::uint32_t>(i);

    // Texts that start alike share a bucket, so that a bucket lets few other byte triples pass.
    std::vector<std::size_t> order(texts_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return texts_[a].lower.compare(0, 3, texts_[b].lower, 0, 3) < 0; });
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        // Spreads the sorted texts evenly over eight bits: of 20 texts, ranks 0 to 2 get bit 0,
        // rank 3 gets bit 1 and rank 19 gets bit 7.
        const std::uint8_t bucket = static_cast<std::uint8_t>(1u << (rank * 8 / order.size()));
        for (std::size_t k = 0; k < 3; ++k) {
            const auto c = static_cast<std::uint8_t>(texts_[order[rank]].lower[k] | 0x20);
            // A 'k' (0x6B) marks entry 0xB of the low table and entry 6 of the high one. The scan
            // must set bit 5 just as the line above does, or it would look up other entries and
            // miss texts.
            lowHalves_[k][c & 0x0F] |= bucket;
            highHalves_[k][c >> 4] |= bucket;
        }
    }
#ifdef NUVIK_SCREEN_AVX2
    inBlocks_ = __builtin_cpu_supports("avx2");
#endif
}

LiteralScreen::Mask LiteralScreen::candidates(std::string_view line) const {
    // No text is this short, so only a byte past ASCII can matter here.
    if (line.size() < 3)
        return UnicodeText::isASCII(line) ? 0 : everyGroup;
#ifdef NUVIK_SCREEN_AVX2
    if (inBlocks_)
        return candidatesInBlocks(line);
#endif
    return candidatesOneByOne(line);
}

LiteralScreen::Mask LiteralScreen::compareFlagged(std::string_view line, std::size_t at, std::uint32_t flagged) const {
    Mask mask = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    while (flagged != 0) {
        // The loop condition keeps zero away from __builtin_ctz, whose result is undefined for it.
        // Bit b stands for position at + b, which must have two more bytes of the line after it.
        const std::size_t position = at + static_cast<std::size_t>(__builtin_ctz(flagged));
        flagged &= flagged - 1;
        const std::uint32_t hash = hashOf(trigramOf(bytes + position));
        // The halves of different texts in one bucket can combine into bytes that begin none of
        // them; the hash table drops most of these before any text is compared.
        if (starts_[hash])
            mask |= compareAt(line, position, hash);
    }
    return mask;
}

#ifdef NUVIK_SCREEN_AVX2
namespace {
// The shuffle looks up within each 128-bit half of a register, so each 16-byte table is held
// twice, once per half.
struct HalfTables {
    __m256i low[3];
    __m256i high[3];
};

// The positions of 32 bytes from `bytes` (reading two more) that pass the buckets, one bit each;
// `seen` gathers the bytes for the test for bytes past ASCII.
__attribute__((target("avx2"))) inline std::uint32_t passingPositions(const std::uint8_t* bytes,
                                                                      const HalfTables& tables, __m256i& seen) {
    const __m256i halfMask = _mm256_set1_epi8(0x0F);
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    __m256i buckets = _mm256_set1_epi8(-1);
    for (int k = 0; k < 3; ++k) {
        // Loading from bytes + k puts byte k of the triple at position i into lane i, so the three
        // rounds line up and can be combined with a plain AND.
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
        seen = _mm256_or_si256(seen, raw);
        const __m256i folded = _mm256_or_si256(raw, caseBit);
        const __m256i low = _mm256_shuffle_epi8(tables.low[k], _mm256_and_si256(folded, halfMask));
        // There is no shift for single bytes; the 16-bit shift drags in bits of the neighbouring
        // byte, and the mask removes them.
        const __m256i high =
            _mm256_shuffle_epi8(tables.high[k], _mm256_and_si256(_mm256_srli_epi16(folded, 4), halfMask));
        buckets = _mm256_and_si256(buckets, _mm256_and_si256(low, high));
    }
    const __m256i none = _mm256_cmpeq_epi8(buckets, _mm256_setzero_si256());
    // The comparison marks the lanes with no bucket left, so the inverted bits are the positions
    // that pass.
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}
} // namespace

__attribute__((target("avx2"))) LiteralScreen::Mask LiteralScreen::candidatesInBlocks(std::string_view line) const {
    HalfTables tables;
    for (int k = 0; k < 3; ++k) {
        tables.low[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lowHalves_[k])));
        tables.high[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(highHalves_[k])));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::size_t size = line.size();
    __m256i seen = _mm256_setzero_si256();
    Mask mask = 0;
    std::size_t at = 0;
    // 32 positions need 34 bytes, as the last one reads two further. A line of 100 bytes has
    // blocks at 0, 32 and 64, which leaves positions 96 and 97.
    for (; at + 34 <= size; at += 32) {
        if (const std::uint32_t flagged = passingPositions(bytes + at, tables, seen)) [[unlikely]]
            mask |= compareFlagged(line, at, flagged);
    }
    std::uint32_t flagged = 0;
    if (at + 2 < size && size >= 34) {
        // The last positions from a block that ends with the line, without those already looked at.
        const std::size_t last = size - 34;
        // For those 100 bytes the block starts at 66 and the shift by 30 drops positions 66 to 95,
        // so bit 0 means position `at` again. The shift stays between 1 and 31, because the loop
        // has ended and a position is still left.
        flagged = passingPositions(bytes + last, tables, seen) >> (at - last);
    } else if (at + 2 < size) {
        // A short line from a copy with room behind it; the zeros read past its end are ASCII, and
        // positions whose three bytes run past the end are left out.
        std::uint8_t tail[64] = {};
        std::memcpy(tail, bytes + at, size - at);
        // A line of 10 bytes has 8 positions and keeps the mask 0xFF. At most 33 bytes get here,
        // so the shift is at most 31.
        flagged = passingPositions(tail, tables, seen) & ((std::uint32_t{1} << (size - at - 2)) - 1);
    }
    // Tested once for the whole line, after the last block has added its bytes; matches gathered
    // before are dropped with it.
    if (_mm256_movemask_epi8(seen) != 0)
        return everyGroup;
    if (flagged != 0)
        mask |= compareFlagged(line, at, flagged);
    return mask;
}
#else
LiteralScreen::Mask LiteralScreen::candidatesInBlocks(std::string_view line) const { return candidatesOneByOne(line); }
#endif

LiteralScreen::Mask LiteralScreen::candidatesOneByOne(std::string_view line) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::size_t size = line.size();
    Mask mask = 0;
    // Whether a byte past ASCII was seen, gathered along the way rather than in a pass of its own.
    std::uint64_t high = 0;
    // Six positions from one load, each on its own: no chain of states holds the loop back, and
    // the rare hit is sorted out afterwards.
    std::size_t i = 0;
    // Eight bytes hold the triples that start at offsets 0 to 5, so a step of six leaves no
    // position out and reads two bytes again.
    for (; i + 8 <= size; i += 6) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        high |= word;
        word |= 0x2020'2020'2020'2020u;
        const std::uint32_t h0 = hashOf(static_cast<std::uint32_t>(word) & 0xFF'FFFFu);
        const std::uint32_t h1 = hashOf(static_cast<std::uint32_t>(word >> 8) & 0xFF'FFFFu);
        const std::uint32_t h2 = hashOf(static_cast<std::uint32_t>(word >> 16) & 0xFF'FFFFu);
        const std::uint32_t h3 = hashOf(static_cast<std::uint32_t>(word >> 24) & 0xFF'FFFFu);
        const std::uint32_t h4 = hashOf(static_cast<std::uint32_t>(word >> 32) & 0xFF'FFFFu);
        const std::uint32_t h5 = hashOf(static_cast<std::uint32_t>(word >> 40) & 0xFF'FFFFu);
        // One test for six positions keeps the usual case to a single branch.
        if ((starts_[h0] | starts_[h1] | starts_[h2] | starts_[h3] | starts_[h4] | starts_[h5]) != 0) [[unlikely]] {
            const std::uint32_t hashes[6] = {h0, h1, h2, h3, h4, h5};
            for (unsigned k = 0; k < 6; ++k) {
                if (starts_[hashes[k]])
                    mask |= compareAt(line, i + k, hashes[k]);
            }
        }
    }
    // The loop stops with fewer than eight bytes left, and these have to join the ASCII test
    // before the mask is trusted.
    for (std::size_t j = i; j < size; ++j)
        high |= bytes[j];
    if (high & 0x8080'8080'8080'8080u)
        return everyGroup;
    for (; i + 3 <= size; ++i) {
        const std::uint32_t hash = hashOf(trigramOf(bytes + i));
        if (starts_[hash])
            mask |= compareAt(line, i, hash);
    }
    return mask;
}

LiteralScreen::Mask LiteralScreen::compareAt(std::string_view line, std::size_t at, std::uint32_t hash) const {
    Mask mask = 0;
    for (std::uint32_t k = first_[hash]; k < first_[hash + 1]; ++k) {
        const Text& text = texts_[byHash_[k]];
        if (line.size() - at < text.lower.size())
            continue;
        std::size_t j = 0;
        // The first three bytes are compared again too: different triples can share a hash, and
        // setting bit 5 makes '@' look like a backquote.
        while (j < text.lower.size() && fold_[static_cast<std::uint8_t>(line[at + j])] == text.lower[j])
            ++j;
        if (j == text.lower.size())
            mask |= text.groups;
    }
    return mask;
}

} // namespace nuvik
