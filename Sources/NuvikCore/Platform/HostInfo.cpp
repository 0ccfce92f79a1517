#include "NuvikCore/Platform/HostInfo.h"

#include <atomic>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace nuvik::HostInfo {

namespace {
// -1: read the host; 0 or 1: injected.
std::atomic<int> appleSiliconOverride{-1};
} // namespace

bool hasAppleSilicon() {
    int v = appleSiliconOverride.load();
    if (v >= 0)
        return v == 1;
    // Linux hosts are not Macs: there is no Apple-silicon reading to take.
    return false;
}

void setAppleSiliconOverride(std::optional<bool> value) { appleSiliconOverride = value ? (*value ? 1 : 0) : -1; }

} // namespace nuvik::HostInfo

namespace nuvik::PlatformPaths {

namespace fs = std::filesystem;

namespace {
std::optional<fs::path> absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v == '/')
        return fs::path(v);
    return std::nullopt;
}
} // namespace

fs::path homeDirectory() {
    if (auto h = absoluteEnv("HOME"))
        return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

fs::path applicationSupportDirectory() {
    if (auto d = absoluteEnv("XDG_DATA_HOME"))
        return *d;
    return homeDirectory() / ".local" / "share";
}

fs::path userCachesDirectory() {
    if (auto d = absoluteEnv("XDG_CACHE_HOME"))
        return *d;
    return homeDirectory() / ".cache";
}

fs::path temporaryDirectory() {
    if (auto d = absoluteEnv("TMPDIR"))
        return *d;
    return "/tmp";
}

} // namespace nuvik::PlatformPaths
