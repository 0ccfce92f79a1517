// The runtime and graphics backend proposed for a game, with the sentence that explains why, and
// when "-dx11", DLSS to MetalFX and frame generation go with it. Pure: stores and changes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Wine/CompatibilityBackend.h"
#include "NuvikCore/Wine/GraphicsBackend.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik::GraphicsDefaults {

inline constexpr std::string_view dxmtReason = "Uses Direct3D 10/11: DXMT measured fastest for DX11 on this Mac.";
inline constexpr std::string_view d3dMetalForDX11Reason =
    "Uses Direct3D 10/11: no DXMT runtime installed, so D3DMetal.";
inline constexpr std::string_view d3dMetalForDX12Reason = "Uses Direct3D 12: D3DMetal is the only DX12 path here.";
inline constexpr std::string_view noSuitableRuntimeReason =
    "No DXMT or D3DMetal runtime suits this program: WineD3D (OpenGL).";
inline constexpr std::string_view noUsageReason = "No Direct3D 10\u201312 usage detected: WineD3D (OpenGL).";
inline constexpr std::string_view frameGenerationReason =
    "Ships DLSS Frame Generation: D3DMetal 4 runs it as MetalFX frame generation, using the game's own motion data.";
inline constexpr std::string_view dlssSuffix = " DLSS \u2192 MetalFX on: the game ships DLSS.";

struct Choice {
    std::optional<WineRuntime> runtime;
    GraphicsBackendKind backend = GraphicsBackendKind::wined3dOpenGL;
    std::string reason;
    bool forceDX11 = false;
    bool dlss = false;
    bool frameGeneration = false;

    bool operator==(const Choice&) const = default;
};

// The whole decision for a game. `runtimes` are in the caller's order, which breaks ties;
// `preferredRuntime` only matters when the choice falls back to WineD3D (OpenGL).
Choice choose(const GameTraits& traits, const std::vector<WineRuntime>& runtimes,
              const std::optional<WineRuntime>& preferredRuntime, const CompatibilityBackend& backend);

// Runtime and backend alone; `forceDX11`, `dlss` and `frameGeneration` are always false.
Choice choose(DirectXUsage usage, PEMachine machine, const std::vector<WineRuntime>& runtimes,
              const std::optional<WineRuntime>& preferredRuntime, const CompatibilityBackend& backend);

// Direct3D 12 without 10 or 11 (9 does not matter): only D3DMetal can run it.
bool needsD3DMetal(DirectXUsage usage);

} // namespace nuvik::GraphicsDefaults
