// What the host machine is; tests inject values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nuvik::HostInfo {

// Apple silicon: never on an x86-64 Linux host; read afresh on each call.
bool hasAppleSilicon();
// Tests set a value to cover both kinds of host; nothing restores the real reading.
void setAppleSiliconOverride(std::optional<bool> value);

struct OperatingSystemVersion {
    // "macOS" on a Mac; the kernel's name (for example "Linux") elsewhere.
    std::string name;
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool operator==(const OperatingSystemVersion&) const = default;
};

// The running system's version; on Linux the kernel release, whose leading numbers are taken.
OperatingSystemVersion operatingSystemVersion();
void setOperatingSystemVersionOverride(std::optional<OperatingSystemVersion> value);

// A Mac: Apple silicon, or a system that calls itself macOS. Where this is false, the roads the Mac
// gates on things only it has (the engine with DXMT, the engine package, the app bundle) take their
// Linux counterparts. Tests simulate a Mac through either override.
bool isMac();

// Bytes this user may still write on the volume that holds the existing path; nothing when the
// volume cannot be queried.
std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path);
// Tests read capacities through their own function; an empty one restores the real reading.
void setAvailableCapacityOverride(std::function<std::optional<std::int64_t>(const std::filesystem::path&)> reader);

} // namespace nuvik::HostInfo
