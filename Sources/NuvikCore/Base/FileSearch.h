// Byte searches over whole files of any size, in bounded memory.
#pragma once

#include <filesystem>
#include <string_view>

namespace nuvik {

// Whether the file holds the bytes anywhere. A file that cannot be opened or read, or is not a
// regular file (a FIFO never blocks here), holds nothing. Reads in chunks, so a file that changes
// under the search never crashes it, and memory stays small whatever the file's size.
bool fileContains(const std::filesystem::path& path, std::string_view needle);

} // namespace nuvik
