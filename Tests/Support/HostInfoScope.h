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

// The three kinds of host a test reads: this machine as it reads itself, an Intel Mac (a system named
// macOS without Apple silicon, which keeps the Mac's rules and words) and a Mac with Apple silicon.
enum class HostKind { thisHost, intelMac, appleSilicon };

inline const char* name(HostKind kind) {
    switch (kind) {
    case HostKind::thisHost:
        return "this host";
    case HostKind::intelMac:
        return "Intel Mac";
    case HostKind::appleSilicon:
        return "Apple silicon";
    }
    return "";
}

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

    HostInfoScope& simulate(HostKind kind) {
        if (kind != HostKind::thisHost)
            appleSilicon(kind == HostKind::appleSilicon).system("macOS", 14, 6, 0);
        return *this;
    }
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
