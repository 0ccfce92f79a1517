// Reading the top level of a property list (XML or binary), as bundles and redistributables carry them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nuvik {

class PropertyList {
public:
    // Bounds checked before the bytes reach the parser, which recurses once per level of nesting
    // and slows down badly with very many values: an Info.plist needs a tiny part of each.
    static constexpr std::size_t maxBytes = 16u << 20;
    static constexpr int maxDepth = 128;
    static constexpr std::size_t maxValues = 50'000;

    // Nothing unless the bytes hold a dictionary; refused bytes (see `refusal`) give nothing too.
    static std::optional<PropertyList> parseDictionary(std::string_view bytes);

    // Why the bytes are not handed to the parser (too large, nested too deeply, too many values, a
    // binary list whose structure is damaged), or nothing when they may be parsed. Never recurses.
    static std::optional<std::string> refusal(std::string_view bytes);

    // The dictionary's string value for the key, up to a NUL character it may hold.
    std::optional<std::string> string(const char* key) const;

private:
    std::shared_ptr<void> root_;
};

} // namespace nuvik
