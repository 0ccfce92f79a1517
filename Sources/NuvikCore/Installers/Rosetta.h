// Rosetta 2, Apple's translator for Intel code, which the game engine needs on Apple silicon:
// whether it is present, and its installation through Apple's software installer.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Platform/SoftwareUpdate.h"

namespace nuvik::Rosetta {

// The file whose presence means Rosetta 2 is installed.
inline constexpr std::string_view runtimePath = "/Library/Apple/usr/libexec/oah/libRosettaRuntime";

// Apple's software licence agreements page.
const std::string& licenceURL();

// "--install-rosetta", then "--agree-to-license", which accepts Apple's licence without asking.
const std::vector<std::string>& installArguments();

// Where Rosetta 2's presence is read and how Apple's installer runs; tests supply their own.
struct System {
    // Whether a file or folder exists at the path.
    std::function<bool(const std::filesystem::path&)> fileExists;
    SoftwareUpdate::Runner softwareUpdate;

    // This machine's file system and its softwareupdate.
    static const System& host();
};

// True on a host without Apple silicon, which needs no translator; otherwise whether the runtime file exists.
bool isInstalled(const System& system = System::host());

// Runs softwareupdate and returns once Rosetta 2 is installed. Throws NuvikError::launchFailed when the
// tool cannot be started, and NuvikError::runtimeUnavailable, quoting the tool's output, when it fails or
// leaves no runtime file behind. Blocks until the tool exits.
void install(const System& system = System::host());

} // namespace nuvik::Rosetta
