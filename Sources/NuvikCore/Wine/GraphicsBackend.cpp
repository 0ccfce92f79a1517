/*
 * Holds the display texts for graphics backends and sync modes in tables indexed by enum value,
 * and answers whether a runtime can use a backend. Names and licences pass through HostWords,
 * which adapts them to the host, while the DirectX ranges and sync mode names are returned as they
 * stand.
 */
#include "NuvikCore/Wine/GraphicsBackend.h"

#include "NuvikCore/Platform/HostWords.h"

namespace nuvik {

namespace {
struct BackendRow {
    std::string_view displayName;
    std::string_view directXVersions;
    std::string_view licence;
};
// Indexed by case, in declaration order.
constexpr BackendRow backendTable[] = {
    {"WineD3D (OpenGL)", "DirectX 1\u201311", "LGPL-2.1+ (Wine)"},
    {"WineD3D (Vulkan via MoltenVK)", "DirectX 1\u201311", "LGPL-2.1+ (Wine)"},
    {"Wine vkd3d (D3D12 via MoltenVK)", "DirectX 12", "LGPL-2.1+ (Wine)"},
    {"DXVK-macOS (D3D10/11 via MoltenVK)", "DirectX 10\u201311", "zlib (DXVK) + Apache-2.0 (MoltenVK)"},
    {"D3DMetal (Apple GPTK)", "DirectX 11\u201312", "Proprietary Apple licence \u2014 user-supplied, never bundled"},
    {"DXMT (D3D10/11 \u2192 Metal)", "DirectX 10\u201311", "zlib (DXMT, Orvell/dxmt)"},
};
// The index is not checked: dxvk has value 3 and so takes the fourth row. A new or moved enum case
// needs the same change in the table, or texts shift or the read runs past the end.
const BackendRow& row(GraphicsBackendKind kind) { return backendTable[static_cast<int>(kind)]; }

// Also indexed by enum value, so it must follow the order of SyncMode: esync is 2 and gives
// "ESync".
constexpr std::string_view syncModeNames[] = {
    "Automatic (MSync when available)",
    "Off (Wine default)",
    "ESync",
    "MSync",
};
} // namespace

// MoltenVK is the Mac's Vulkan: off a Mac the names say plain Vulkan.
std::string_view displayName(GraphicsBackendKind kind) { return HostWords::textIfListed(row(kind).displayName); }
std::string_view directXVersions(GraphicsBackendKind kind) { return row(kind).directXVersions; }
std::string_view licence(GraphicsBackendKind kind) { return HostWords::textIfListed(row(kind).licence); }

std::string_view displayName(SyncMode mode) { return syncModeNames[static_cast<int>(mode)]; }

CapabilityStatus BackendCapabilities::status(GraphicsBackendKind kind) const {
    // Uses find() because the map is const, and so that asking about a backend adds no entry to
    // it.
    auto it = graphics.find(kind);
    if (it != graphics.end())
        return it->second;
    return CapabilityStatus::unavailable(std::string(notSupportedReason));
}

} // namespace nuvik
