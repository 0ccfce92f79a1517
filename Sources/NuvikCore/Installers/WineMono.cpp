/*
 * Finds out which Wine Mono release a runtime expects, obtains that installer and runs it in an
 * environment. The expectation read from the runtime's applet drives the rest: its version and
 * file name form the address and the cache path, and its checksums decide whether a cached or
 * downloaded file is accepted. install() ties the steps together: it refuses unsuitable
 * environments first, prefers the cached installer to a download, runs msiexec on a copy inside
 * the environment, and then looks for the installed folder.
 */
#include "NuvikCore/Installers/WineMono.h"

#include <algorithm>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "NuvikCore/Launch/LaunchSession.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxNameLength = 64;
constexpr std::string_view namePrefix = "wine-mono-";

bool isLowerHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The name becomes a path in the downloads folder and in the environment, and part of an address.
bool isPlainFileName(std::string_view name) {
    const bool allowed = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
    return allowed && name.find("..") == std::string_view::npos;
}

// Correct for ASCII only: each character becomes its own byte followed by a zero byte, so "wi"
// gives 77 00 69 00.
std::string utf16LE(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

} // namespace

URL WineMono::Expectation::downloadURL() const {
    // Version and name are checked plain text, so the address needs no escaping.
    return *URL::parse("https://" + std::string(downloadHost) + "/wine/wine-mono/" + version + "/" + fileName);
}

std::optional<WineMono::Expectation> WineMono::expectation(std::string_view bytes) {
    static const std::string marker = utf16LE(namePrefix);
    const std::size_t start = bytes.find(marker);
    if (start == std::string_view::npos)
        return std::nullopt;

    std::string name;
    // Takes one two-byte unit per step and stops at the first that is not printable ASCII, such as
    // a terminating zero, or after 64 characters. The bound on `at + 1` keeps a lone last byte
    // from being read as half a unit.
    for (std::size_t at = start; at + 1 < bytes.size() && name.size() < maxNameLength; at += 2) {
        const auto low = static_cast<unsigned char>(bytes[at]);
        if (bytes[at + 1] != '\0' || low < 0x20 || low > 0x7E)
            break;
        name.push_back(static_cast<char>(low));
    }
    // From here the name holds both the 10-character prefix and the 4-character ending. They
    // cannot overlap, as the prefix ends in "-", so the subtraction below cannot wrap around.
    if (!name.ends_with(".msi") || !isPlainFileName(name))
        return std::nullopt;
    // wine-mono-9.4.0-x86.msi has 23 characters, so 9 are taken from position 10, "9.4.0-x86";
    // cutting at the last dash leaves "9.4.0".
    std::string version = name.substr(namePrefix.size(), name.size() - namePrefix.size() - 4);
    if (const std::size_t dash = version.rfind('-'); dash != std::string::npos)
        version.resize(dash);
    if (version.empty() ||
        !std::all_of(version.begin(), version.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }))
        return std::nullopt;

    std::set<std::string> checksums;
    std::size_t runStart = 0;
    std::size_t runLength = 0;
    // The bytes followed by one zero byte, so a digest at the very end still counts.
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
        const unsigned char c = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
        if (isLowerHexDigit(c)) {
            if (runLength == 0)
                runStart = at;
            ++runLength;
            continue;
        }
        // Tested only when a run of digits ends, so 64 digits out of a longer run do not count,
        // nor do 64 followed by anything but a zero byte. The set drops repeats of a digest.
        if (runLength == 64 && c == 0)
            checksums.insert(std::string(bytes.substr(runStart, 64)));
        runLength = 0;
    }
    if (checksums.empty())
        return std::nullopt;
    return Expectation{std::move(version), std::move(name), std::move(checksums)};
}

std::optional<WineMono::Expectation> WineMono::expectation(const WineRuntime& runtime) {
    for (const std::string_view path : WineBehaviour::appwizPaths) {
        const auto bytes = readWholeFile(runtime.root / path);
        if (!bytes)
            continue;
        // An applet that can be read but names no usable release is passed over like an unreadable
        // one, and the next path is tried.
        if (auto found = expectation(*bytes))
            return found;
    }
    return std::nullopt;
}

std::optional<fs::path> WineMono::cachedInstaller(const Expectation& expectation, const fs::path& folder) {
    const fs::path installer = folder / expectation.fileName;
    // The digest is taken from the file's present content on each call, so a damaged or outdated
    // installer counts as absent and install() downloads it again.
    const auto checksum = RuntimeInstaller::sha256Hex(installer);
    if (!checksum || !expectation.checksums.contains(*checksum))
        return std::nullopt;
    return installer;
}

fs::path WineMono::download(const Expectation& expectation, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path installer = folder / expectation.fileName;
    std::error_code ignored;
    // Clears an earlier copy, for instance one that cachedInstaller() refused; a failure to remove
    // it is not reported here.
    fs::remove(installer, ignored);

    Downloader::Options options;
    // Throwing is how this check refuses a file. It captures `expectation` by reference, so the
    // options must not outlive this call.
    options.verify = [&](const DownloadedFile& file) {
        if (!expectation.checksums.contains(file.sha256)) {
            throw NuvikError::downloadFailed("The downloaded Wine Mono " + expectation.version +
                                             " does not match the checksum the game engine pins, so it was not used.");
        }
    };
    options.destination = installer;
    Downloader::download(expectation.downloadURL(), options);
    return installer;
}

bool WineMono::isInstalled(const WinePrefix& prefix) {
    std::error_code ec;
    // An error while looking counts as not installed.
    return fs::exists(prefix.path / WineBehaviour::monoFolder, ec);
}

void WineMono::install(const WinePrefix& prefix, const WineRuntime& runtime, const WineBackend& backend,
                       const fs::path& downloads, const Progress& progress, double timeout) {
    const auto report = [&](const std::string& text) {
        // Callers may pass an empty function; calling one would throw std::bad_function_call.
        if (progress)
            progress(text);
    };
    // This and the next two checks come before the download, so an environment or runtime that
    // cannot be served costs no transfer and leaves the environment untouched.
    if (prefix.origin == PrefixOrigin::crossover)
        throw NuvikError::prefixReadOnly(prefix.name);
    std::error_code ec;
    if (!fs::exists(prefix.path / WineBehaviour::systemRegistryFile, ec))
        throw NuvikError::prefixNotInitialized(prefix.name);
    const auto expected = expectation(runtime);
    if (!expected) {
        throw NuvikError::downloadFailed(runtime.displayName() +
                                         " does not say which Wine Mono version it needs, so .NET support cannot be "
                                         "installed automatically.");
    }
    std::optional<fs::path> installer = cachedInstaller(*expected, downloads);
    if (!installer) {
        report("Downloading Wine Mono " + expected->version + " from WineHQ\u2026");
        installer = download(*expected, downloads);
    }
    report("Installing .NET support (Wine Mono " + expected->version + ") in " + prefix.name + "\u2026");

    const fs::path copy =
        copyFileBelow(*installer, prefix.path, fs::path("drive_c") / "windows" / "temp" / expected->fileName, true);
    // Declared before the session, so it is destroyed after it, on a normal return and on an
    // exception alike.
    const RemoveOnExit removeCopy(copy);

    const LaunchCommand command =
        backend.wineToolCommand({"msiexec", "/i", "C:\\windows\\temp\\" + expected->fileName, "/qn"}, prefix, runtime);
    const auto session = LaunchSession::create(command);
    session->start();
    // An msiexec still running after the wait is left to finish; the environment's Stop ends it.
    const LaunchState state = session->waitUntilExit(timeout);
    // Success is judged by the installed folder, not by how msiexec ended; the exit state only
    // supplies the wording of the error.
    if (!isInstalled(prefix)) {
        throw NuvikError::downloadFailed("Wine Mono's installer ended (" + UnicodeText::lowercased(state.summary()) +
                                         "), but .NET support is not in " + prefix.name + ".");
    }
}

} // namespace nuvik
