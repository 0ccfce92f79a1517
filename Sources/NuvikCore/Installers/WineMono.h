// .NET support through Wine Mono: the release a Wine runtime expects, read from the runtime's own
// Add/Remove Programs applet, downloaded from WineHQ and accepted only when its SHA-256 is one the
// runtime names, then installed into an environment with Wine's msiexec.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "NuvikCore/Base/URL.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik::WineMono {

// The size shown for the download.
inline constexpr int approximateMegabytes = 86;
inline constexpr std::string_view downloadHost = "dl.winehq.org";

struct Expectation {
    // Digits and dots only, for example 9.4.0.
    std::string version;
    // A plain file name, for example wine-mono-9.4.0-x86.msi.
    std::string fileName;
    // Each 64 lower-case hexadecimal digits.
    std::set<std::string> checksums;

    // https://<download host>/wine/wine-mono/<version>/<fileName>
    URL downloadURL() const;

    bool operator==(const Expectation&) const = default;
};

// The first applet of the runtime (x86_64-windows, then i386-windows) that names a release.
std::optional<Expectation> expectation(const WineRuntime& runtime);
// Reads the UTF-16 file name after "wine-mono-" and every NUL-terminated lower-case 64-digit digest.
// A name that is not a plain file name (only letters, digits, ".", "-" and "_", no "..") gives nothing.
std::optional<Expectation> expectation(std::string_view appwizBytes);

// The installer in the folder when its SHA-256 is one of the expected ones.
std::optional<std::filesystem::path> cachedInstaller(const Expectation& expectation,
                                                     const std::filesystem::path& folder);
// Downloads the installer into <folder>/<fileName> and returns that path. Throws the downloader's
// errors and NuvikError::downloadFailed when the checksum is not one expected.
std::filesystem::path download(const Expectation& expectation, const std::filesystem::path& folder);

// Something exists at drive_c/windows/mono/mono-2.0.
bool isInstalled(const WinePrefix& prefix);

using Progress = std::function<void(const std::string& text)>;
// Installs the runtime's release into the environment with `msiexec /i ... /qn`, waiting at most
// `timeout` seconds (an msiexec still running then is left running). Throws NuvikError and the errors of
// the downloader, the backend, the launch session and the file system.
void install(const WinePrefix& prefix, const WineRuntime& runtime, const WineBackend& backend,
             const std::filesystem::path& downloads, const Progress& progress, double timeout = 900);

} // namespace nuvik::WineMono
