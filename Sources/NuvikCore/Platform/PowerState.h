// How hard the machine may work: its thermal state and Low Power Mode. Without a reading of the
// platform's own they are nominal and off; tests and the application may install readers.
#pragma once

#include <functional>

namespace nuvik::PowerState {

enum class ThermalState { nominal, fair, serious, critical };

ThermalState thermalState();
bool isLowPowerModeEnabled();

// Empty readers restore the platform's.
void setThermalStateReader(std::function<ThermalState()> reader);
void setLowPowerModeReader(std::function<bool()> reader);

} // namespace nuvik::PowerState
