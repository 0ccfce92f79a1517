#include "NuvikCore/Platform/VulkanLoader.h"

#include <dlfcn.h>

#include <atomic>

namespace nuvik::VulkanLoader {
namespace {

// -1 none, 0 false, 1 true.
std::atomic<int> overrideValue{-1};

bool loads() {
    void* handle = ::dlopen(libraryName, RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

} // namespace

bool isAvailable() {
    if (const int value = overrideValue.load(); value >= 0)
        return value == 1;
    // Installing a loader while the program runs is rare; loading it once is enough.
    static const bool available = loads();
    return available;
}

void setAvailabilityOverride(std::optional<bool> value) { overrideValue = value ? (*value ? 1 : 0) : -1; }

} // namespace nuvik::VulkanLoader
