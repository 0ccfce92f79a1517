// The record that the runtime installers leave in a managed runtime's folder: the manifest
// (nuvik-runtime.json, kept through the JSON file store).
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
    static ManagedRuntimeManifest decode(const JSONValue& json);

    bool operator==(const ManagedRuntimeManifest&) const = default;
};

// The manifest as readers load it through the file store: a missing or damaged file gives none, and
// a translation layer this version does not know reads as absent rather than making it undecodable.
struct StoredRuntimeManifest {
    std::optional<ManagedRuntimeManifest> manifest;

    Json encode() const;
    static StoredRuntimeManifest decode(const JSONValue& json);
};

} // namespace nuvik
