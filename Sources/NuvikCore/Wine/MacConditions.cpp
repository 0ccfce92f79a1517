#include "NuvikCore/Wine/MacConditions.h"

namespace nuvik::MacConditions {

std::optional<std::string> notice(PowerState::ThermalState thermal, bool lowPowerMode) {
    if (thermal == PowerState::ThermalState::critical)
        return std::string(criticalText);
    if (thermal == PowerState::ThermalState::serious)
        return std::string(seriousText);
    if (lowPowerMode)
        return std::string(lowPowerModeText);
    return std::nullopt;
}

std::optional<std::string> current() { return notice(PowerState::thermalState(), PowerState::isLowPowerModeEnabled()); }

} // namespace nuvik::MacConditions
