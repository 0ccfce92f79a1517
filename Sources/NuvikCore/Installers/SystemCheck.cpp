/*
 * Answers the setup's questions about the machine through HostInfo, adding only the climb to an
 * existing folder and the number formatting.
 */
#include "NuvikCore/Installers/SystemCheck.h"

#include <charconv>
#include <iterator>
#include <system_error>

#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik::SystemCheck {

namespace fs = std::filesystem;

bool isAppleSilicon() { return HostInfo::hasAppleSilicon(); }

std::string macOSVersion() {
    const auto version = HostInfo::operatingSystemVersion();
    return version.name + " " + std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::optional<std::int64_t> freeBytes(const fs::path& folder) {
    fs::path path = folder;
    // "/a/b/" names the same folder as "/a/b".
    while (path.has_relative_path() && path.filename().empty())
        path = path.parent_path();
    for (;;) {
        std::error_code ec;
        // With only "/a" present, "/a/b/c" climbs to "/a". The length test stops at "/" or a lone
        // relative name, whose parents would keep the loop going forever.
        if (fs::exists(path, ec) || std::distance(path.begin(), path.end()) < 2)
            break;
        path = path.parent_path();
    }
    return HostInfo::availableCapacity(path);
}

std::string gigabytes(std::int64_t bytes) {
    char text[64];
    // to_chars ignores the locale, so the decimal separator stays a point. It rounds:
    // 2,960,000,000 bytes read "3.0 GB".
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1e9, std::chars_format::fixed, 1);
    if (ec != std::errc())
        return "0.0 GB";
    return std::string(text, end) + " GB";
}

} // namespace nuvik::SystemCheck
