// Finds which of a fixed set of short ASCII texts a line holds, in any letter case, in one pass over
// its bytes. Pattern tables use it to skip the regular expressions on the many lines that hold none
// of the texts a pattern's every match contains.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvik {

class LiteralScreen {
public:
    using Mask = std::uint64_t;
    static constexpr Mask everyGroup = ~Mask{0};

    // Each text with the group (0 to 63) it stands for; letters match in either case. The texts are
    // constants of their callers: a text shorter than three bytes or not ASCII, or a group past 63,
    // is a defect and throws.
    explicit LiteralScreen(const std::vector<std::pair<std::string, unsigned>>& texts);

    // Bit g is set when the line holds a text of group g. A byte outside ASCII sets every bit, since a
    // case-insensitive pattern could fold it onto part of a text.
    Mask candidates(std::string_view line) const;

private:
    // The three bytes at each position, letters lower-cased, are hashed into a small table; only
    // where some text's first three bytes have the same hash are texts compared. Each position is
    // looked at on its own, so no chain of states holds the loop back.
    static constexpr unsigned hashBits = 12;
    static std::uint32_t hashOf(std::uint32_t trigram) { return (trigram * 2654435761u) >> (32 - hashBits); }

    struct Text {
        std::string lower;
        Mask groups = 0;
    };
    Mask compareAt(std::string_view line, std::size_t at, std::uint32_t hash) const;
    Mask candidatesOneByOne(std::string_view line) const;
    Mask candidatesInBlocks(std::string_view line) const;
    Mask compareFlagged(std::string_view line, std::size_t at, std::uint32_t flagged) const;

    // Bytes past ASCII fold to themselves and never equal a text's.
    std::array<std::uint8_t, 256> fold_{};
    // A byte per hash rather than a bit: the test is one load.
    std::array<std::uint8_t, 1u << hashBits> starts_{};
    std::vector<Text> texts_;
    // texts_ ordered by hash: those of hash h are byHash_[first_[h] .. first_[h + 1]).
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> byHash_;

    // Where the processor has the vector instructions: each text is in one of eight buckets, and a
    // position passes when each of its three bytes (bit 5 set) has low and high halves that the
    // bucket's texts have there. Most positions of a line fail this, 32 at a time.
    bool inBlocks_ = false;
    std::uint8_t lowHalves_[3][16] = {};
    std::uint8_t highHalves_[3][16] = {};
};

} // namespace nuvik
