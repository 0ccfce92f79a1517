// Apple's command-line software installer, which installs Rosetta 2. Linux has none, so starting it
// fails there; the Rosetta code takes the runner as a value so tests can drive every outcome.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "NuvikCore/Platform/Process.h"

namespace nuvik::SoftwareUpdate {

inline const std::filesystem::path toolPath = "/usr/sbin/softwareupdate";

struct Result {
    ProcessTermination termination;
    // Standard output and standard error as the tool interleaved them.
    std::string output;
};

// Runs the tool with the arguments to completion. Throws ProcessStartError when it cannot be started.
using Runner = std::function<Result(const std::vector<std::string>& arguments)>;

// Both output streams go into one pipe, which is read to its end before the wait, so a talkative
// tool never blocks on a full pipe. No time limit. `executable` is replaced only by tests.
Result run(const std::vector<std::string>& arguments, const std::filesystem::path& executable = toolPath);

} // namespace nuvik::SoftwareUpdate
