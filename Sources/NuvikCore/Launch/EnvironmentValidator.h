// Guards the names of a game's own environment variables before they reach Wine; the values are
// never examined.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace nuvik::EnvironmentValidator {

// Names starting with these (in any letter case) could steer the platform's dynamic loader.
inline constexpr std::array<std::string_view, 2> blockedPrefixes = {"DYLD_", "LD_"};
// Variables the launch command builder sets itself; matched case-sensitively.
inline constexpr std::array<std::string_view, 2> managedKeys = {"WINEPREFIX", "WINEDEBUG"};

// True when the whole name is a letter or underscore followed by letters, digits and underscores (ASCII).
bool isValidName(std::string_view name);

// Returns when every name is acceptable; otherwise throws NuvikError::invalidEnvironmentKey or
// NuvikError::blockedEnvironmentKey for the first unacceptable name, in the map's order.
void validate(const std::map<std::string, std::string>& environment);

} // namespace nuvik::EnvironmentValidator
