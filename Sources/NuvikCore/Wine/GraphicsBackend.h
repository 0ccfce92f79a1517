// The graphics translation paths a game can draw through, Wine's synchronisation modes, and what
// one Wine runtime offers for each (never stored; computed from the runtime when asked).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"

namespace nuvik {

// Case order is the order of lists and pickers; the raw value is also the identity.
enum class GraphicsBackendKind { wined3dOpenGL, wined3dVulkan, vkd3d, dxvk, d3dMetal, dxmt };

template <> struct EnumTraits<GraphicsBackendKind> {
    static constexpr std::pair<GraphicsBackendKind, std::string_view> raw[] = {
        {GraphicsBackendKind::wined3dOpenGL, "wined3dOpenGL"},
        {GraphicsBackendKind::wined3dVulkan, "wined3dVulkan"},
        {GraphicsBackendKind::vkd3d, "vkd3d"},
        {GraphicsBackendKind::dxvk, "dxvk"},
        {GraphicsBackendKind::d3dMetal, "d3dMetal"},
        {GraphicsBackendKind::dxmt, "dxmt"},
    };
};

std::string_view displayName(GraphicsBackendKind kind);
std::string_view directXVersions(GraphicsBackendKind kind);
std::string_view licence(GraphicsBackendKind kind);

enum class SyncMode { default_, off, esync, msync };

template <> struct EnumTraits<SyncMode> {
    static constexpr std::pair<SyncMode, std::string_view> raw[] = {
        {SyncMode::default_, "default"},
        {SyncMode::off, "off"},
        {SyncMode::esync, "esync"},
        {SyncMode::msync, "msync"},
    };
};

std::string_view displayName(SyncMode mode);

// The verdict on one backend for one runtime.
struct CapabilityStatus {
    enum class Kind { available, experimental, unavailable };

    Kind kind = Kind::available;
    // What is uncertain (experimental) or why it cannot be used (unavailable); empty when available.
    std::string reason;

    static CapabilityStatus available() { return {Kind::available, {}}; }
    static CapabilityStatus experimental(std::string reason) { return {Kind::experimental, std::move(reason)}; }
    static CapabilityStatus unavailable(std::string reason) { return {Kind::unavailable, std::move(reason)}; }

    bool isUsable() const { return kind != Kind::unavailable; }

    bool operator==(const CapabilityStatus&) const = default;
};

// Everything one runtime offers.
struct BackendCapabilities {
    std::map<GraphicsBackendKind, CapabilityStatus> graphics;
    std::vector<SyncMode> syncModes;
    bool supportsMetalHUD = false;
    bool supportsAVXAdvertisement = false;
    std::vector<std::string> notes;
    std::set<GraphicsBackendKind> metalFXUpscaling;
    std::set<GraphicsBackendKind> metalFXFrameGeneration;
    std::set<GraphicsBackendKind> metalFXSpatialUpscaling;

    BackendCapabilities() = default;
    // The three MetalFX sets may be left out; they are then empty.
    BackendCapabilities(std::map<GraphicsBackendKind, CapabilityStatus> graphics, std::vector<SyncMode> syncModes,
                        bool supportsMetalHUD, bool supportsAVXAdvertisement, std::vector<std::string> notes,
                        std::set<GraphicsBackendKind> metalFXUpscaling = {},
                        std::set<GraphicsBackendKind> metalFXFrameGeneration = {},
                        std::set<GraphicsBackendKind> metalFXSpatialUpscaling = {})
        : graphics(std::move(graphics)), syncModes(std::move(syncModes)), supportsMetalHUD(supportsMetalHUD),
          supportsAVXAdvertisement(supportsAVXAdvertisement), notes(std::move(notes)),
          metalFXUpscaling(std::move(metalFXUpscaling)), metalFXFrameGeneration(std::move(metalFXFrameGeneration)),
          metalFXSpatialUpscaling(std::move(metalFXSpatialUpscaling)) {}

    // Reason given for a backend the computation did not cover.
    static constexpr std::string_view notSupportedReason = "Not supported by this runtime.";

    // Ask through this rather than reading `graphics`: a missing entry counts as unavailable.
    CapabilityStatus status(GraphicsBackendKind kind) const;

    bool operator==(const BackendCapabilities&) const = default;
};

} // namespace nuvik
