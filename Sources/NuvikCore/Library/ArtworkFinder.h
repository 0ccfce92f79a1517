// Guesses which image near the top of a game folder chosen by the user is its cover art.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace nuvik::ArtworkFinder {

inline constexpr std::array<std::string_view, 6> imageExtensions = {"png", "jpg", "jpeg", "webp", "ico", "bmp"};
// In order of preference.
inline constexpr std::array<std::string_view, 8> nameWords = {"cover", "capsule", "header", "banner",
                                                              "hero",  "library", "logo",   "icon"};

// The image directly in `folder` or one folder below it whose name suggests cover art best; none
// when there is no such image or the folder cannot be walked.
std::optional<std::filesystem::path> find(const std::filesystem::path& folder);

} // namespace nuvik::ArtworkFinder
