// Recognises the common anti-cheat systems by the names of the files and folders they place in a
// game folder, so the user learns early that online modes may refuse to run under Wine.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvik::AntiCheat {

struct MarkerRow {
    std::string_view displayName;
    std::vector<std::string_view> markers; // lower-case names matched whole
};

// Deepest level looked at (1 is directly inside the game folder) and the most items looked at.
inline constexpr int deepestLevel = 3;
inline constexpr int itemLimit = 4000;

// The marker table, in the order answers are given; built once and only read afterwards.
std::span<const MarkerRow> markerTable();

// Display names of the systems found in `folder`, in table order; empty when none is found or the
// folder cannot be walked. Reads names only, never file contents.
std::vector<std::string> detect(const std::filesystem::path& folder);

} // namespace nuvik::AntiCheat
