// Look-ups of named services in the bootstrap namespace, where Wine's MSync registers its service.
// There is no such namespace here: every name answers "not registered" unless a test injects an answer.
#pragma once

#include <functional>
#include <string>

namespace nuvik::BootstrapServices {

// Whether a service of that name is registered; the port right a look-up returns is released at once.
bool isRegistered(const std::string& name);

// Tests answer look-ups themselves; an empty function restores the platform's answer.
void setLookUpOverride(std::function<bool(const std::string&)> lookUp);

} // namespace nuvik::BootstrapServices
