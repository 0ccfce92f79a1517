#include "NuvikCore/Platform/BootstrapServices.h"

#include <mutex>

namespace nuvik::BootstrapServices {

namespace {
std::mutex overrideMutex;
std::function<bool(const std::string&)>& lookUpOverride() {
    static std::function<bool(const std::string&)> lookUp;
    return lookUp;
}
} // namespace

bool isRegistered(const std::string& name) {
    std::function<bool(const std::string&)> lookUp;
    {
        std::lock_guard lock(overrideMutex);
        lookUp = lookUpOverride();
    }
    if (lookUp)
        return lookUp(name);
    // No Mach bootstrap server on this platform, so no service is ever registered.
    return false;
}

void setLookUpOverride(std::function<bool(const std::string&)> lookUp) {
    std::lock_guard lock(overrideMutex);
    lookUpOverride() = std::move(lookUp);
}

} // namespace nuvik::BootstrapServices
