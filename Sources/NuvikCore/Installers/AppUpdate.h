// Self-update: the maker's feed of the newest release, the check against it, and the download,
// verification, swap and relaunch of a newer copy of the application folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/URL.h"
#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik {

// The feed document: the newest release.
struct AppRelease {
    std::string version;
    std::optional<long long> build;
    URL url;
    std::string sha256;
    std::optional<long long> size;
    std::optional<std::vector<std::string>> notes;
    std::optional<std::string> minimumSystemVersion;

    bool operator==(const AppRelease&) const = default;

    // Absent optional fields are left out.
    Json encode() const;
    // Throws DecodingError for a missing required key or a value of the wrong type.
    static AppRelease decode(const JSONValue& json);
};

namespace AppUpdate {

struct UpToDate {
    std::string latest;
    bool operator==(const UpToDate&) const = default;
};
struct Available {
    AppRelease release;
    bool operator==(const Available&) const = default;
};
struct NeedsNewerMacOS {
    AppRelease release;
    bool operator==(const NeedsNewerMacOS&) const = default;
};
using Result = std::variant<UpToDate, Available, NeedsNewerMacOS>;

inline constexpr const char* feedEnvironmentVariable = "NUVIK_UPDATE_FEED";
inline constexpr const char* appFolderName = "Nuvik.app";
inline constexpr const char* localBuildIdentifier = "local.nuvik.Nuvik";
inline constexpr std::chrono::seconds interval{86400};
// The feed request's limit for the whole exchange.
inline constexpr std::chrono::seconds feedTimeout{20};

// The update host of this build, lower case.
std::string updateHost();
// https://<update host>/nuvik/latest.json
URL feed();
// The release identifier and the local builds' one.
const std::set<std::string>& bundleIdentifiers();
// The update host and its "www." form.
const std::set<std::string>& trustedHosts();
const std::set<std::string>& loopbackHosts();

// https on a trusted host, or http(s) on a loopback host; the scheme as written, port and path aside.
bool isTrusted(const URL& url);
// NUVIK_UPDATE_FEED when it is a trusted address, else the built-in feed.
URL feedURL(const std::map<std::string, std::string>& environment);

// The leading decimal number of each non-empty dot-separated piece (0 where there is none).
std::vector<long long> versionParts(std::string_view version);
bool isNewer(std::string_view candidate, std::string_view current);

// Throws NuvikError.downloadFailed when the bytes are not a feed document.
AppRelease decode(std::string_view data);
// A minimum system version is a macOS one: it is compared only when the system is macOS.
Result result(const AppRelease& release, std::string_view currentVersion,
              const HostInfo::OperatingSystemVersion& systemVersion);
// Fetches the feed (every address of its redirects held to isTrusted), reads it and decides.
Result check(std::string_view currentVersion, const URL& feed);

// Downloads the release's archive, prepares it and returns the prepared application folder; the
// archive is always deleted. `progress` gets fractions from 0 to 1 from any thread.
std::filesystem::path download(const AppRelease& release, std::string_view currentVersion,
                               const std::function<void(double)>& progress);
// Off the Mac there is no application folder to swap, so the update stops here: downloads the
// release's archive into `folder` (made when missing), keeps it only when it matches the published
// checksum, and returns where it is. An earlier file of that name is replaced. `progress` gets
// fractions from 0 to 1 from any thread.
std::filesystem::path downloadArchive(const AppRelease& release, const std::filesystem::path& folder,
                                      const std::function<void(double)>& progress);
// The archive's file name: the last piece of the address's path, made file-safe; "Nuvik-<version>.zip"
// when that gives no usable name.
std::string archiveFileName(const AppRelease& release);
// Verifies and unpacks an archive already on disk into a new temporary folder; that folder is removed
// again when the update is refused.
std::filesystem::path prepare(const std::filesystem::path& zip, const AppRelease& release,
                              std::string_view currentVersion);
// Whether the folder is named *.app and it and its parent folder are writable.
bool canReplace(const std::filesystem::path& app);
// Moves the current copy to the Trash and the new one into its place; on failure the old copy comes
// back. Returns where the old copy went.
std::optional<std::filesystem::path> install(const std::filesystem::path& newApp, const std::filesystem::path& current);
// Starts a shell that waits for the process to end and then starts the application; returns at once.
void relaunch(const std::filesystem::path& app, pid_t processID);

// The program the relaunch starts inside the application folder.
inline constexpr const char* programName = "nuvik";
// The relaunch script; its arguments are the process id and the application folder.
inline constexpr const char* relaunchScript = "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2/nuvik\"";

} // namespace AppUpdate

} // namespace nuvik
