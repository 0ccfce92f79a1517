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
        fold_[c] = static_cast<std::uint8_t>(UnicodeText::asciiLowercased(static_cast<char>(c)));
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
        starts_[hashes[i] / 64] |= std::uint64_t{1} << (hashes[i] % 64);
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
    if (!UnicodeText::isASCII(line))
        return everyGroup;
    if (line.size() < 3)
        return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::size_t size = line.size();
    Mask mask = 0;
    const auto marked = [&](std::uint32_t hash) { return (starts_[hash / 64] >> (hash % 64)) & 1; };
    // Four positions from one load, each on its own: no chain of states holds the loop back, and
    // the rare hit is sorted out afterwards.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        word |= 0x2020'2020'2020'2020u;
        std::uint32_t hashes[4];
        for (unsigned k = 0; k < 4; ++k)
            hashes[k] = hashOf(static_cast<std::uint32_t>(word >> (8 * k)) & 0xFF'FFFFu);
        if ((marked(hashes[0]) | marked(hashes[1]) | marked(hashes[2]) | marked(hashes[3])) != 0) [[unlikely]] {
            for (unsigned k = 0; k < 4; ++k) {
                if (marked(hashes[k]))
                    mask |= compareAt(line, i + k, hashes[k]);
            }
        }
    }
    for (; i + 3 <= size; ++i) {
        const std::uint32_t hash = hashOf(trigramOf(bytes + i));
        if (marked(hash))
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
