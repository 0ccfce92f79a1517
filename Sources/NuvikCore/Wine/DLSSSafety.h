// Whether an early failure of a game that ran with DLSS translated to MetalFX should turn that off.
#pragma once

#include "NuvikCore/Launch/LaunchSession.h"

namespace nuvik::DLSSSafety {

// Seconds: a game that ran at least this long did not fail because of the translation.
inline constexpr double window = 180;

bool shouldTurnOff(const LaunchState& finalState, double ranFor);

} // namespace nuvik::DLSSSafety
