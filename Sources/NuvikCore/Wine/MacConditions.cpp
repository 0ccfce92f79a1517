/*
 * Turns heat and Low Power Mode into at most one sentence of advice. notice() decides from the
 * values given, and current() passes it the live readings.
 */
#include "NuvikCore/Wine/MacConditions.h"

#include "NuvikCore/Platform/HostWords.h"

namespace nuvik::MacConditions {

std::optional<std::string> notice(PowerState::ThermalState thermal, bool lowPowerMode) {
    if (thermal == PowerState::ThermalState::critical)
        return HostWords::string(criticalText);
    if (thermal == PowerState::ThermalState::serious)
        return HostWords::string(seriousText);
    if (lowPowerMode)
        return HostWords::string(lowPowerModeText);
    // Milder thermal states also end here and give no advice.
    return std::nullopt;
}

std::optional<std::string> current() { return notice(PowerState::thermalState(), PowerState::isLowPowerModeEnabled()); }

} // namespace nuvik::MacConditions
