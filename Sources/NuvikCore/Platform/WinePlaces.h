// Where this platform's packages put Wine, beside the install roots the program knows from macOS.
#pragma once

#include <filesystem>
#include <vector>

namespace nuvik::WinePlaces {

// "/usr" (the distribution's /usr/bin/wine), then "/opt/wine-stable", "/opt/wine-devel",
// "/opt/wine-staging", then any other "/opt/wine-*" folder in name order.
std::vector<std::filesystem::path> installRoots();

} // namespace nuvik::WinePlaces
