// Whether this system can run Vulkan programs: its Vulkan loader can be loaded. Tests inject the answer.
#pragma once

#include <optional>

namespace nuvik::VulkanLoader {

// The loader's file name as the dynamic linker looks it up.
inline constexpr const char* libraryName = "libvulkan.so.1";

// Asked of the dynamic linker once per process; an override answers instead.
bool isAvailable();
// Nothing restores the real answer.
void setAvailabilityOverride(std::optional<bool> value);

} // namespace nuvik::VulkanLoader
