/*
 * Each folder comes from its environment variable when that holds an absolute path, and otherwise
 * from a fixed default, with the data and cache defaults built on the home folder.
 */
#include "NuvikCore/Platform/PlatformPaths.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace nuvik::PlatformPaths {

namespace fs = std::filesystem;

namespace {
// An empty or relative value counts as unset: XDG_CACHE_HOME=cache still gives ~/.cache.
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
    // Without a usable HOME, the password database answers for the real user id.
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
