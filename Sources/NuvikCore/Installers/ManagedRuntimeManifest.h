// Records that the runtime installers leave in a managed runtime's folder: the manifest
// (nuvik-runtime.json, kept through the JSON file store) and the package marker (nuvik-package.json).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/Foundation.h"

namespace nuvik {

enum class TranslationLayer { d3dMetal, dxmt, none };

template <> struct EnumTraits<TranslationLayer> {
    static constexpr std::pair<TranslationLayer, std::string_view> raw[] = {
        {TranslationLayer::d3dMetal, "d3dMetal"}, {TranslationLayer::dxmt, "dxmt"}, {TranslationLayer::none, "none"}};
};

struct ManagedRuntimeManifest {
    std::string name;
    std::optional<std::string> baseRuntimePath;
    std::optional<std::string> baseRuntimeVersion;
    std::optional<std::string> d3dMetalVersion;
    std::optional<std::string> d3dMetalSource;
    Date createdAt;
    std::optional<TranslationLayer> translationLayer;

    static constexpr const char* fileName = "nuvik-runtime.json";

    Json encode() const;
    // "name" and "createdAt" are required; an unknown translation layer fails too.
    static ManagedRuntimeManifest decode(const Json& json);

    bool operator==(const ManagedRuntimeManifest&) const = default;
};

namespace RuntimeInstaller {

// Written beside an installed engine; its date is ISO 8601, so it does not go through the JSON file store.
struct Marker {
    std::string id;
    std::string version;
    std::string sha256;
    Date installedAt;

    static constexpr const char* fileName = "nuvik-package.json";

    Json encode() const;
    static Marker decode(const Json& json);

    // Nothing when the file is missing or undecodable.
    static std::optional<Marker> read(const std::filesystem::path& file);
    // Atomic write; throws NuvikError::persistenceFailed.
    void write(const std::filesystem::path& file) const;

    bool operator==(const Marker&) const = default;
};

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, whole seconds.
std::string iso8601(Date date);
// Internet date-time: "Z" or a "+hh:mm"/"-hh:mm" offset, optional fraction; nothing for any other text.
std::optional<Date> parseISO8601(std::string_view text);

} // namespace RuntimeInstaller

} // namespace nuvik
