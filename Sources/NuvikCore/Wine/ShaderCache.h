// Every library entry's own shader cache folder: seeded once from what DXMT compiled in the user's
// cache folder, with Metal's pipeline cache for the game's executables redirected into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Library/Game.h"

namespace nuvik::ShaderCache {

inline constexpr std::string_view folderName = "ShaderCache";

// <support folder>/ShaderCache/<game id>; touches nothing.
std::filesystem::path directory(const Uuid& gameID, const std::filesystem::path& supportDirectory);
// The per-user cache folder DXMT writes its databases under; nothing when the platform has none.
std::optional<std::filesystem::path> systemCacheDirectory();
// The game's folder, created if needed, seeded and linked; nothing only when the folder cannot be
// created. Every other failure is passed over so that a launch never fails here.
std::optional<std::filesystem::path> prepare(const Game& game, const std::filesystem::path& supportDirectory,
                                             const std::optional<std::filesystem::path>& systemCacheDirectory);
// Bytes of all files below the game's folder; 0 when it cannot be read.
std::int64_t size(const Uuid& gameID, const std::filesystem::path& supportDirectory);

} // namespace nuvik::ShaderCache
