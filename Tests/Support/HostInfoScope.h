// Injects the host's readings (processor, system version, free space, the Vulkan loader, MangoHud)
// for one test and restores the real readings afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/MangoHud.h"
#include "NuvikCore/Platform/VulkanLoader.h"

namespace nuvik::test {

class HostInfoScope {
public:
    HostInfoScope() = default;
    ~HostInfoScope() {
        HostInfo::setAppleSiliconOverride(std::nullopt);
        HostInfo::setOperatingSystemVersionOverride(std::nullopt);
        HostInfo::setAvailableCapacityOverride(nullptr);
        VulkanLoader::setAvailabilityOverride(std::nullopt);
        MangoHud::setLibraryFolderReader(nullptr);
    }
    HostInfoScope(const HostInfoScope&) = delete;
    HostInfoScope& operator=(const HostInfoScope&) = delete;

    HostInfoScope& appleSilicon(bool value) {
        HostInfo::setAppleSiliconOverride(value);
        return *this;
    }
    HostInfoScope& system(std::string name, int major, int minor, int patch) {
        HostInfo::setOperatingSystemVersionOverride(
            HostInfo::OperatingSystemVersion{std::move(name), major, minor, patch});
        return *this;
    }
    // Every volume reports this many free bytes, or cannot be queried when nothing is given.
    HostInfoScope& freeBytes(std::optional<std::int64_t> bytes) {
        HostInfo::setAvailableCapacityOverride([bytes](const std::filesystem::path&) { return bytes; });
        return *this;
    }
    HostInfoScope& vulkanLoader(bool available) {
        VulkanLoader::setAvailabilityOverride(available);
        return *this;
    }
    // MangoHud installed in the folder, or not installed at all.
    HostInfoScope& mangoHud(std::optional<std::filesystem::path> folder) {
        MangoHud::setLibraryFolderReader([folder] { return folder; });
        return *this;
    }
    HostInfoScope& capacityReader(std::function<std::optional<std::int64_t>(const std::filesystem::path&)> reader) {
        HostInfo::setAvailableCapacityOverride(std::move(reader));
        return *this;
    }
};

} // namespace nuvik::test
