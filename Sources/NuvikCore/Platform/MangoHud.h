// MangoHud, the metrics overlay on this system: whether it is installed, the variables that load it
// into a game, and its control sockets, through which its overlay is shown or hidden.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvik::MangoHud {

// MangoHud's own toggle key, so the game sees the key and no program has to grab it: Ctrl+Alt+M.
inline constexpr std::string_view toggleKey = "Control_L+Alt_L+m";
// Each overlay listens on the abstract socket of this name followed by its process id.
inline constexpr std::string_view socketPrefix = "nuvik-hud-";
inline constexpr std::string_view libraryName = "libMangoHud.so";
inline constexpr std::string_view dlsymLibraryName = "libMangoHud_dlsym.so";

// The folder holding its OpenGL library; nothing when MangoHud is not installed.
std::optional<std::filesystem::path> libraryFolder();
bool isInstalled();
// Tests answer for the system; an empty reader restores the real look-up.
void setLibraryFolderReader(std::function<std::optional<std::filesystem::path>()> reader);

// Loads the overlay into a process started with these variables; a hidden one shows on the
// toggle key or `toggle()`. WineD3D draws through OpenGL, which Wine looks up with dlsym, so the
// dlsym library is preloaded as well.
std::map<std::string, std::string> environment(const std::filesystem::path& folder, bool visible);

// The ids of processes whose overlay listens, from the text of /proc/net/unix: abstract names of
// exactly the prefix and a process id, never a path that merely contains one.
std::vector<std::int32_t> listeningProcesses(std::string_view procNetUnix);

// Shows or hides the overlay of one process; true when it answered. The command is sent only when
// the socket's listener is that very process, run by this user: anyone can bind an abstract name.
bool toggle(std::int32_t pid);
// The same for each of this user's processes that loaded it; returns how many answered.
int toggle();

} // namespace nuvik::MangoHud
