// The one way to read a file whole and to replace a file atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nuvik {

// The whole file, or nothing when it cannot be read (missing, no permission, a folder).
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes a temporary file in the same folder, flushes and syncs it, then renames it over `path`,
// so that a reader sees the old file or the new one, never a part. Throws std::system_error.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Copies `from` to `to` through a temporary name in the destination folder and a rename, so a
// failed copy never leaves a partial `to`. Throws std::system_error.
void copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether two files hold the same bytes; false when either cannot be read as a file.
bool contentsEqual(const std::filesystem::path& a, const std::filesystem::path& b);

// The platform's description of an error number or error code, for persistenceFailed texts.
std::string describeError(const std::error_code& ec);

} // namespace nuvik
