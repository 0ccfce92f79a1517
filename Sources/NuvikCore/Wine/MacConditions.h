// One line of advice when the Mac itself slows games down: heat, or Low Power Mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Platform/PowerState.h"

namespace nuvik::MacConditions {

inline constexpr std::string_view criticalText =
    "Your Mac is very hot and is slowing itself down a lot to cool. Let it rest, or use Battery Saver mode, which "
    "halves the work at 120 Hz.";
inline constexpr std::string_view seriousText =
    "Your Mac is hot and is slowing itself down to cool, so games run slower. Battery Saver mode keeps it cooler.";
inline constexpr std::string_view lowPowerModeText =
    "Low Power Mode is on, so macOS slows the Mac to save battery and games run slower. Turn it off in System "
    "Settings \u203a Battery for full speed.";

// Heat comes first: a hot Mac hides the Low Power Mode advice.
std::optional<std::string> notice(PowerState::ThermalState thermal, bool lowPowerMode);
// The notice for the current readings, read anew on each call.
std::optional<std::string> current();

} // namespace nuvik::MacConditions
