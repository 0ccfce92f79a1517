// What the host machine is and where its per-user folders are; tests inject values.
#pragma once

#include <filesystem>
#include <optional>

namespace nuvik::HostInfo {

// Apple silicon: never on an x86-64 Linux host; read afresh on each call.
bool hasAppleSilicon();
// Tests set a value to cover both kinds of host; nothing restores the real reading.
void setAppleSiliconOverride(std::optional<bool> value);

} // namespace nuvik::HostInfo

namespace nuvik::PlatformPaths {

std::filesystem::path homeDirectory();
// The user's application data folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupportDirectory();
// The user's caches folder: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path userCachesDirectory();
// $TMPDIR when set, else /tmp.
std::filesystem::path temporaryDirectory();

} // namespace nuvik::PlatformPaths
