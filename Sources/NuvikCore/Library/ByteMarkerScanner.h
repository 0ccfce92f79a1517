// Plain byte searches through the start of a file, for names that programs carry in their bytes
// (DLL names in an executable's imports and strings); the file is read in chunks, never whole, a
// large one's chunks on several cores at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace nuvik {

// Bytes read per chunk; a marker that straddles two chunks is still found.
inline constexpr std::size_t byteMarkerChunkSize = 1'048'576;

// Which of the byte strings occur in the first `maxBytes` bytes of the file, as their positions in
// `markers`. The markers are expected in lower case: the file's ASCII letters A to Z are lower-cased
// as they are read, nothing else. Empty when the list is empty, a marker is empty (the file is then
// not opened), the file is not a regular file or cannot be opened; a read error ends the search with
// what was found so far.
std::set<int> byteMarkersFound(std::span<const std::string_view> markers, const std::filesystem::path& url,
                               std::int64_t maxBytes);

// The same search with a byte limit per marker, in one pass over the file: two searches of one file
// with different limits give the same answers as this one.
std::set<int> byteMarkersFound(std::span<const std::string_view> markers, const std::filesystem::path& url,
                               std::span<const std::int64_t> maxBytes);

// Which of the texts occur in the first `maxBytes` bytes, ASCII letters compared without regard to
// case; the result holds the texts as given.
std::set<std::string> markersFound(std::span<const std::string> markers, const std::filesystem::path& url,
                                   std::int64_t maxBytes);

} // namespace nuvik
