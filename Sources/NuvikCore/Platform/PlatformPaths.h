// Where the current user's folders are on this platform, read from the environment on each call.
#pragma once

#include <filesystem>

namespace nuvik::PlatformPaths {

std::filesystem::path homeDirectory();
// The user's application data folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupportDirectory();
// The user's caches folder: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path userCachesDirectory();
// $TMPDIR when set, else /tmp.
std::filesystem::path temporaryDirectory();

} // namespace nuvik::PlatformPaths
