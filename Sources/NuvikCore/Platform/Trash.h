// Moving files and folders to the user's Trash, as the freedesktop Trash specification lays it
// out: the home trash under $XDG_DATA_HOME/Trash with a ".trashinfo" per item.
#pragma once

#include <filesystem>

namespace nuvik::Trash {

// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash).
std::filesystem::path homeTrashDirectory();

// Moves `item` (a file, folder or symbolic link, which is moved itself) into the home trash's
// "files" folder under a name not yet used there, with its ".trashinfo" in "info", and returns
// where it landed. Nothing is deleted: an item on another file system than the home trash is
// refused with EXDEV and left where it is. Throws std::system_error; after a failure the item is
// untouched and no ".trashinfo" of it is left behind.
std::filesystem::path moveToTrash(const std::filesystem::path& item);

} // namespace nuvik::Trash
