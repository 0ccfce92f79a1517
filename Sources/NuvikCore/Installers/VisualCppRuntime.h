// Microsoft's Visual C++ 2015-2022 runtime: its two redistributable installers fetched from
// Microsoft and proved by the checksum in Microsoft's own download address, kept with a checksum file
// beside each, and installed into an environment, with the version read back from its registry and
// Wine told to prefer Microsoft's DLLs.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/URL.h"
#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Platform/FileManager.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

namespace VisualCppRuntime {

enum class Architecture { x64, x86 };

// "VC_redist.<raw value>.exe": the stored name, whatever the server calls the file.
std::string fileName(Architecture architecture);
// The permanent short link: https on `shortLinkHost`, "/vs/17/release/vc_redist.<raw value>.exe".
URL downloadURL(Architecture architecture);
// A display figure only: 26 and 14.
int approximateMegabytes(Architecture architecture);

inline constexpr std::string_view shortLinkHost = "aka.ms";
// Microsoft's download server, where the short links end; lower case.
inline constexpr std::string_view trustedHost = "download.visualstudio.microsoft.com";

// Downloads the installer from the short link, accepts it only when the final address is https on
// `trustedHost` and names the file's SHA-256 as a path component, and the file is a Windows program;
// stores it as <folder>/<fileName> with "<fileName>.sha256" beside it and returns its path. Throws
// NuvikError::downloadFailed for a refusal, TransferError for a failed transfer and the file
// system's error when the file cannot be stored.
std::filesystem::path download(Architecture architecture, const std::filesystem::path& folder);
// download(), with an error that is not a NuvikError turned into downloadFailed "Could not download
// Visual C++ (<architecture>): <reason>", as the installers show it.
std::filesystem::path fetchInstaller(Architecture architecture, const std::filesystem::path& folder);
// The cached installer when its SHA-256 equals the text of its checksum file (trimmed), else nothing.
std::optional<std::filesystem::path> verifiedInstaller(Architecture architecture, const std::filesystem::path& folder);
// The first path component of 64 hexadecimal digits, lower-cased, of an https address on
// `trustedHost`; nothing for any other address.
std::optional<std::string> expectedHash(const URL& address);
// 64 lower-case hexadecimal digits; nothing when the file cannot be read.
std::optional<std::string> sha256Hex(const std::filesystem::path& file);

// The eleven DLLs whose override becomes "native,builtin" after an install.
const std::vector<std::string>& nativeDLLs();

// The folder inside the environment, the DLLs tested in it, and the registry key of the version.
std::string_view dllFolder(Architecture architecture);
const std::vector<std::string>& testedDLLs(Architecture architecture);
// With single backslashes, as `reg query` takes it after "HKLM\".
std::string_view registryKey(Architecture architecture);

// Limits of the waits for Wine processes; a process that outlives its wait is left running (the
// environment's Stop ends it) and judged by what it left behind.
struct Timeouts {
    double installer = 900;
    double registry = 120;
};

// The versions `reg query` reported for each architecture, or "installed".
using Versions = std::map<Architecture, std::string>;
using Progress = std::function<void(const std::string& text)>;

// Runs both installers (x64, then x86) in the environment, checks that Microsoft's DLLs arrived, reads
// the versions and imports the DLL overrides. Throws NuvikError (prefixReadOnly, prefixNotInitialized,
// launchFailed, downloadFailed) and the errors of the backend, the launch sessions and the file system.
Versions install(const WinePrefix& prefix, const WineRuntime& runtime, const WineBackend& backend,
                 const std::filesystem::path& downloads, const Progress& progress, const Timeouts& timeouts = {});

// Whether the environment can run 32-bit programs, as Microsoft's installers are.
bool canInstall(const WinePrefix& prefix, const FileManager& fileManager = FileManager::defaultManager());
// Whether every DLL of the architecture is Microsoft's copy in the environment.
bool hasMicrosoftDLLs(Architecture architecture, const WinePrefix& prefix);
// A readable Windows DLL (a PE header in its first bytes) without Wine's builtin mark. A file that
// cannot be read or is too short for a PE header is not Microsoft's, so a truncated copy never makes
// a failed install look installed.
bool isMicrosoftDLL(const std::filesystem::path& file);
// Nothing while the DLLs are not Microsoft's; else the version in system.reg, or "installed".
std::optional<std::string> installedVersion(Architecture architecture, const WinePrefix& prefix);
// Microsoft's DLLs for both architectures.
bool isInstalled(const WinePrefix& prefix);

// The unsaved library entry that runs an installer quietly in the environment.
Game installerGame(const std::filesystem::path& installer, const WinePrefix& prefix);
// `reg query HKLM\<key> /v Version` and `reg import <file>` with the executable and variables of `like`.
LaunchCommand queryCommand(Architecture architecture, const LaunchCommand& like);
LaunchCommand importCommand(const std::string& windowsFile, const LaunchCommand& like);
// The third word of the first line "Version REG_SZ <value>" of `reg query`'s output.
std::optional<std::string> parseQuery(std::string_view output);
// The version recorded in a system.reg text for the architecture: nothing unless "Installed" is 1,
// else the "Version" value or "installed".
std::optional<std::string> registryVersion(Architecture architecture, std::string_view systemRegistry);
// The text of nuvik-vcruntime.reg, lines ended by CR LF.
std::string overridesRegistryFile();

} // namespace VisualCppRuntime

template <> struct EnumTraits<VisualCppRuntime::Architecture> {
    static constexpr std::pair<VisualCppRuntime::Architecture, std::string_view> raw[] = {
        {VisualCppRuntime::Architecture::x64, "x64"},
        {VisualCppRuntime::Architecture::x86, "x86"},
    };
};

} // namespace nuvik
