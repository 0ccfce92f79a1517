// The dead links Wine leaves in its temporary folders.
#pragma once

#include <filesystem>

namespace nuvik::WineTemporaryFiles {

// In every "winetemp-" folder of the temporary folder, and in the "Contents/MacOS" folder of every
// ".app" bundle directly inside one, removes the symbolic links whose target does not exist, and
// returns how many it removed. Only folders and links owned by this user are touched, no symbolic
// link is ever followed on the way, and nothing but links is removed. Nothing is reported.
int removeDeadLinks(const std::filesystem::path& temporaryDirectory);

} // namespace nuvik::WineTemporaryFiles
