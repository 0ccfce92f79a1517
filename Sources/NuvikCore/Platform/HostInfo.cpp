/*
 * Reads facts about the host: system name and version, processor family and free disk space. Each
 * reading first consults an injected value, which setters can install or clear at any time; the
 * processor override is an atomic, the other two share one mutex.
 */
#include "NuvikCore/Platform/HostInfo.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <string_view>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

namespace nuvik::HostInfo {

namespace {
// -1: read the host; 0 or 1: injected.
std::atomic<int> appleSiliconOverride{-1};

std::mutex overrideLock;
std::optional<OperatingSystemVersion> versionOverride;
std::function<std::optional<std::int64_t>(const std::filesystem::path&)> capacityOverride;

// The leading decimal digits of the text, 0 when there are none; `text` moves past them and one
// following ".".
int leadingNumber(std::string_view& text) {
    int value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The bound is 214748363, and 214748363 * 10 + 9 still fits an int. Digits that would go
        // past it are skipped but still consumed.
        if (value <= (std::numeric_limits<int>::max() - 9) / 10)
            value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(i);
    // Without a dot the rest is dropped, so later calls give 0: "6.8.0-45" reads as 6, 8, 0 and
    // "6-rc1" as 6, 0, 0.
    if (i > 0 && !text.empty() && text.front() == '.')
        text.remove_prefix(1);
    else
        text = {};
    return value;
}
} // namespace

bool hasAppleSilicon() {
    int v = appleSiliconOverride.load();
    if (v >= 0)
        return v == 1;
    // Linux hosts are not Macs: there is no Apple-silicon reading to take.
    return false;
}

void setAppleSiliconOverride(std::optional<bool> value) { appleSiliconOverride = value ? (*value ? 1 : 0) : -1; }

OperatingSystemVersion operatingSystemVersion() {
    {
        std::lock_guard guard(overrideLock);
        if (versionOverride)
            return *versionOverride;
    }
    OperatingSystemVersion version;
    utsname names{};
    if (::uname(&names) != 0)
        return version;
    version.name = names.sysname;
    std::string_view release = names.release;
    // Each call consumes its part of the release text, so the order major, minor, patch matters.
    version.major = leadingNumber(release);
    version.minor = leadingNumber(release);
    version.patch = leadingNumber(release);
    return version;
}

void setOperatingSystemVersionOverride(std::optional<OperatingSystemVersion> value) {
    std::lock_guard guard(overrideLock);
    versionOverride = std::move(value);
}

// uname gives "Linux" on a Linux host, so there an injected processor or version value is what can
// make this true.
bool isMac() { return hasAppleSilicon() || operatingSystemVersion().name == "macOS"; }

std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path) {
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> reader;
    {
        std::lock_guard guard(overrideLock);
        // Copied so that the reader runs without the lock and may take its time or call a setter.
        reader = capacityOverride;
    }
    if (reader)
        return reader(path);
    std::error_code ec;
    const auto space = std::filesystem::space(path, ec);
    // The largest uintmax_t is how std::filesystem::space marks a figure it could not determine.
    if (ec || space.available == static_cast<std::uintmax_t>(-1))
        return std::nullopt;
    // Clamped before the cast, so a huge volume cannot turn into a negative capacity.
    return static_cast<std::int64_t>(std::min<std::uintmax_t>(
        space.available, static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())));
}

void setAvailableCapacityOverride(std::function<std::optional<std::int64_t>(const std::filesystem::path&)> reader) {
    std::lock_guard guard(overrideLock);
    capacityOverride = std::move(reader);
}

} // namespace nuvik::HostInfo
