#include "NuvikCore/Base/LiteralScreen.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace {
// Three bytes with bit 5 set in each, which lower-cases the letters; other bytes may meet then too,
// which only lets a few more positions through to the exact comparison.
std::uint32_t trigramOf(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16) |
           0x20'2020u;
}
} // namespace

LiteralScreen::LiteralScreen(const std::vector<std::pair<std::string, unsigned>>& givenTexts) {
    for (unsigned c = 0; c < fold_.size(); ++c)
        fold_[c] = static_cast<std::uint8_t>(c < 128 ? UnicodeText::asciiLowercased(static_cast<char>(c)) : c);
    for (const auto& [text, group] : givenTexts) {
        if (text.size() < 3 || !UnicodeText::isASCII(text) || group >= 64)
            throw std::logic_error("screen texts must be ASCII, at least three bytes long and in one of 64 groups");
        std::string lower = UnicodeText::asciiLowercased(text);
        const auto same = std::find_if(texts_.begin(), texts_.end(), [&](const Text& t) { return t.lower == lower; });
        if (same != texts_.end())
            same->groups |= Mask{1} << group;
        else
            texts_.push_back({std::move(lower), Mask{1} << group});
    }
    std::vector<std::uint32_t> hashes(texts_.size());
    first_.assign((1u << hashBits) + 1, 0);
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        const auto& lower = texts_[i].lower;
        hashes[i] = hashOf(trigramOf(reinterpret_cast<const std::uint8_t*>(lower.data())));
        starts_[hashes[i]] = 1;
        ++first_[hashes[i] + 1];
    }
    for (std::size_t h = 1; h < first_.size(); ++h)
        first_[h] += first_[h - 1];
    byHash_.resize(texts_.size());
    std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
    for (std::size_t i = 0; i < texts_.size(); ++i)
        byHash_[next[hashes[i]]++] = static_cast<std::uint32_t>(i);
}

LiteralScreen::Mask LiteralScreen::candidates(std::string_view line) const {
    if (line.size() < 3)
        return UnicodeText::isASCII(line) ? 0 : everyGroup;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::size_t size = line.size();
    Mask mask = 0;
    // Whether a byte past ASCII was seen, gathered along the way rather than in a pass of its own.
    std::uint64_t high = 0;
    // Six positions from one load, each on its own: no chain of states holds the loop back, and
    // the rare hit is sorted out afterwards.
    std::size_t i = 0;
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
        if ((starts_[h0] | starts_[h1] | starts_[h2] | starts_[h3] | starts_[h4] | starts_[h5]) != 0) [[unlikely]] {
            const std::uint32_t hashes[6] = {h0, h1, h2, h3, h4, h5};
            for (unsigned k = 0; k < 6; ++k) {
                if (starts_[hashes[k]])
                    mask |= compareAt(line, i + k, hashes[k]);
            }
        }
    }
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
        while (j < text.lower.size() && fold_[static_cast<std::uint8_t>(line[at + j])] == text.lower[j])
            ++j;
        if (j == text.lower.size())
            mask |= text.groups;
    }
    return mask;
}

} // namespace nuvik
