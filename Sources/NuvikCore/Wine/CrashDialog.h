// Wine's crash dialog, which the program turns off in an environment before a launch.
#pragma once

#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik::CrashDialog {

// Whether the environment's user.reg sets ShowCrashDialog to 0 under WineDbg; false when unreadable.
bool isOff(const WinePrefix& prefix);
// `wine reg add` of that setting, with the given command's executable and variables.
LaunchCommand turnOffCommand(const LaunchCommand& like);

} // namespace nuvik::CrashDialog
