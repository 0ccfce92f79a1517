// Low Power Mode on this system: the "power-saver" profile of power-profiles-daemon, read over the
// system D-Bus while that service runs; off otherwise.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace nuvik::PowerProfiles {

// The daemon's names: its current one, then the older one it still answers to.
inline constexpr const char* services[2][2] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};
inline constexpr const char* powerSaver = "power-saver";

// The daemon's ActiveProfile; nothing when no such service runs or it does not answer.
std::optional<QString> activeProfile();

// Whether the profile read by `read` (the daemon's when empty) saves power.
bool isPowerSaverOn(const std::function<std::optional<QString>()>& read = {});

// Makes the core's Low Power Mode follow the daemon.
void installLowPowerModeReader();

} // namespace nuvik::PowerProfiles
