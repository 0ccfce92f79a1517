// Installs the game engine: the packages of the components manifest, brought in by download, copy or
// reuse of an earlier archive, checked against their SHA-256 and unpacked into the runtimes folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nuvik {

namespace RuntimeInstaller {

// The file's SHA-256 as 64 lower-case hexadecimal digits, read 4 MiB at a time; nothing when the file
// cannot be opened or read to its end.
std::optional<std::string> sha256Hex(const std::filesystem::path& file);

// "<n> MB" (whole decimal megabytes, truncated) below 10^9 bytes, else "<x.y> GB".
std::string megabytes(std::int64_t bytes);

} // namespace RuntimeInstaller

} // namespace nuvik
