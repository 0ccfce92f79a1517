// Installs the game engine: the packages of the components manifest, brought in by download, copy or
// reuse of an earlier archive, checked against their SHA-256 and unpacked into the runtimes folder,
// with the package marker (nuvik-package.json) beside each installed engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/URL.h"
#include "NuvikCore/Installers/ComponentManifest.h"
#include "NuvikCore/Installers/ManagedRuntimeManifest.h"

namespace nuvik {

namespace RuntimeInstaller {

// A fraction from 0 to 1 and a status text; called from any thread.
using Progress = std::function<void(double fraction, const std::string& text)>;

// The file's SHA-256 as 64 lower-case hexadecimal digits, read 4 MiB at a time; nothing when the file
// cannot be opened or read to its end.
std::optional<std::string> sha256Hex(const std::filesystem::path& file);

// "<n> MB" (whole decimal megabytes, truncated) below 10^9 bytes, else "<x.y> GB".
std::string megabytes(std::int64_t bytes);

// Written beside an installed engine; its date is ISO 8601, so it does not go through the JSON file store.
struct Marker {
    std::string id;
    std::string version;
    std::string sha256;
    Date installedAt;

    static constexpr const char* fileName = "nuvik-package.json";

    Json encode() const;
    static Marker decode(const JSONValue& json);

    // Nothing when the file is missing or undecodable.
    static std::optional<Marker> read(const std::filesystem::path& file);
    // Atomic write; throws NuvikError::persistenceFailed.
    void write(const std::filesystem::path& file) const;

    bool operator==(const Marker&) const = default;
};

// https with a host; http only to localhost, 127.0.0.1 or ::1; any file address.
bool isAllowedSource(const URL& address);

// Reads components.json from the address (a file, or one GET over HTTP(S) whose every redirect is
// held to the same rule) and returns it with every package address made absolute.
ComponentManifest fetchManifest(const URL& address);

// Brings the package's archive into `downloads` (reusing a verified earlier copy), checks its SHA-256,
// unpacks it into `runtimes`, writes the marker and returns the engine folder.
std::filesystem::path install(const RuntimePackage& package, const std::filesystem::path& runtimes,
                              const std::filesystem::path& downloads, const Progress& progress);

// Unpacks an engine package with the system tar into a staging folder, checks it and moves its one
// top folder into `runtimes`; returns that folder. Nothing is left behind on failure.
std::filesystem::path unpack(const std::filesystem::path& archive, const std::filesystem::path& runtimes);

// Installed packages by id, read from the markers in the runtimes folder's entries; never fails.
std::map<std::string, Marker> installedMarkers(const std::filesystem::path& runtimes);

// The id with every character that is not a letter, a number, "-", "_" or "." replaced by "-".
std::string fileSafeName(std::string_view id);

// "<link name> → <stored target>" of the first symbolic link below `root` that leads outside it when
// followed as the file system follows it (through the other links below `root`), or nothing.
std::optional<std::string> firstEscapingLink(const std::filesystem::path& root);

// How many bytes an archive of this size may unpack to: generous for any real package, far below a
// bomb's. Each entry costs `unpackedEntryCost` of its size.
std::uintmax_t unpackedByteCeiling(std::uintmax_t archiveBytes);
std::uintmax_t unpackedEntryCost(std::int64_t size);

} // namespace RuntimeInstaller

} // namespace nuvik
