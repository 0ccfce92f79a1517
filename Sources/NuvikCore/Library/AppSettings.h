// The application-wide settings kept in settings.json, the support folder every stored path starts
// from, and the address of the components manifest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Base/URL.h"
#include "NuvikCore/Launch/LaunchRecords.h"

namespace nuvik {

struct AppSettings {
    // Nothing means the first available runtime.
    std::optional<std::string> defaultRuntimeID;
    std::filesystem::path libraryLocation;
    std::filesystem::path prefixStorageLocation;
    LogLevel logLevel = LogLevel::standard;
    std::vector<std::filesystem::path> customRuntimeRoots;
    std::optional<std::filesystem::path> dxvkLocation;
    bool autoInstallComponents = true;
    // An absolute URL text (any scheme) that replaces the built-in manifest address.
    std::optional<std::string> componentsURLOverride;
    std::optional<long long> acceptedTermsVersion;
    bool metricsShortcut = true;
    bool checkForUpdates = true;

    // The defaults, with the library file and the environments inside `supportDirectory`.
    explicit AppSettings(const std::filesystem::path& supportDirectory);

    // The application data folder with "Nuvik" appended; computed on each call, creates nothing.
    static std::filesystem::path supportDirectory();

    // The override when set, else the address built into this release; nothing when neither is usable.
    std::optional<std::string> componentsURL() const;
    // The same rule with the built-in value given, so it can be checked against any build.
    static std::optional<std::string> resolveComponentsURL(const std::optional<std::string>& override,
                                                           std::string_view builtIn);

    static constexpr const char* fileName = "settings.json";

    Json encode() const;
    // Lenient: absent or null keys take their defaults; a value of the wrong kind fails the whole record.
    static AppSettings decode(const JSONValue& json);

    bool operator==(const AppSettings&) const = default;
};

} // namespace nuvik
