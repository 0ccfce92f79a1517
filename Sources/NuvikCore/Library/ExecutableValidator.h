// Checks, before a launch, that a game's executable lies inside its folder, exists and is a Windows
// program Wine can run; and fingerprints the file so a changed program asks for consent again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "NuvikCore/Library/PEInspector.h"

namespace nuvik {

struct Game;

namespace ExecutableValidator {

// What a check found: the executable with every symbolic link resolved, as it was checked, and its header.
struct ValidatedExecutable {
    std::filesystem::path path;
    PEInfo info;
};

// The checks of `validate`, also giving the resolved path: a launch runs exactly that file, so a
// link swapped after the check cannot send it elsewhere.
ValidatedExecutable validatedExecutable(const Game& game);

// Returns what the executable's PE header says. Throws NuvikError: executableOutsideGameFolder
// (the stored relative path), executableNotFound (the resolved full path), notAWindowsExecutable
// (the file name; also for a DLL) or unsupportedExecutableArchitecture (the machine's raw value).
PEInfo validate(const Game& game);

// "<path>|<size in bytes>|<modification time in whole seconds since 1970>", or nothing when the
// attributes cannot be read. A final symbolic link is followed, so replacing its target changes
// the fingerprint.
std::optional<std::string> fingerprint(const std::filesystem::path& url);

} // namespace ExecutableValidator

} // namespace nuvik
