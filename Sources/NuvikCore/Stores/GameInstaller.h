// Installs a game that comes as its own Windows setup program: runs the program in an environment and
// works out the library entry from the executables that appeared in drive C, without reading any
// installer format and without asking the user where the game went.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Library/ExecutableScanner.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik::GameInstaller {

// Paths of .exe files relative to drive C, "/"-separated, no leading "/", letter case as on disk.
using Snapshot = std::set<std::string>;

// Lower-cased names of top-level folders of drive C that a snapshot never enters.
inline constexpr std::array<std::string_view, 1> ignoredFolders = {"windows"};
// File-name fragments of executables that are not the game; the scanner ranks by the same list.
inline constexpr const auto& nonGameWords = ExecutableScanner::excludedWords;
// Lower-cased top-level folders of drive C under which each program gets a folder of its own.
inline constexpr std::array<std::string_view, 6> containerFolders = {
    "program files", "program files (x86)", "gog games", "games", "users", "programdata"};
// Removed from a setup file's name, in this order, ignoring letter case.
inline constexpr std::array<std::string_view, 7> setupWords = {"setup_", "setup-", "install_", "_setup",
                                                               "-setup", "setup",  "installer"};

// The snapshot limit the application passes.
inline constexpr std::size_t standardLimit = 50'000;
// How deep the installed folder is scanned for the game's executable.
inline constexpr int scanDepth = 6;

// The .exe files in the environment's drive C, links, hidden entries, packages and the top-level
// windows folder left out. Folders are read level by level, the container folders first, so the
// programs of a large install are found; at most `limit` entries are examined, then the walk ends
// quietly. Never fails: an unreadable drive C gives an empty snapshot.
Snapshot executables(const WinePrefix& prefix, std::size_t limit);

// The folder, relative to drive C, that holds most of the new executables that look like the game
// (all of them when none does); ties go to the path that sorts first. None when no executable lies in
// a folder.
std::optional<std::string> installFolder(const Snapshot& newExecutables);

// A new library entry for the game in the install folder of the new executables, started by its
// best-ranked 32-bit or 64-bit x86 program; none when there is no folder or no such program.
std::optional<Game> installedGame(const std::string& name, const Snapshot& newExecutables, const WinePrefix& prefix);

// The file's path as Wine shows it on drive Z: "Z:" and the standardised path with "\" separators.
std::string windowsPath(const std::filesystem::path& file);

// The command that runs the setup file in the environment: an .msi through msiexec, anything else as
// a program. Throws what the backend throws (NuvikError).
LaunchCommand setupCommand(const std::filesystem::path& installer, const WinePrefix& prefix, const WineRuntime& runtime,
                           const WineBackend& backend);

// A game name proposed from the setup file's name; never empty ("New Game" when nothing is left).
std::string suggestedName(const std::filesystem::path& installer);

} // namespace nuvik::GameInstaller
