// One-click presets of the frame-rate cap and the MetalFX spatial factor. Never stored: a game's
// mode is recognised from its graphics settings each time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Library/GraphicsConfiguration.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

namespace nuvik {

enum class PlayMode { batterySaver, balanced, sharp };

template <> struct EnumTraits<PlayMode> {
    static constexpr std::pair<PlayMode, std::string_view> raw[] = {
        {PlayMode::batterySaver, "batterySaver"},
        {PlayMode::balanced, "balanced"},
        {PlayMode::sharp, "sharp"},
    };
};

// WineD3D on OpenGL is what the pages call the compatibility mode.
constexpr bool isCompatibilityMode(GraphicsBackendKind kind) { return kind == GraphicsBackendKind::wined3dOpenGL; }

namespace PlayModes {

std::string_view displayName(PlayMode mode);
// An SF Symbols name.
std::string_view symbol(PlayMode mode);
// The refresh rate shows only in `balanced`.
std::string summary(PlayMode mode, int displayRefreshRate);

// The mode whose cap and spatial factor the configuration has, if any.
std::optional<PlayMode> current(const GraphicsConfiguration& graphics);
// Sets the cap and the spatial factor; every other field stays.
void apply(PlayMode mode, GraphicsConfiguration& graphics);
// In the order batterySaver, balanced, sharp, the modes that change something for this backend.
std::vector<PlayMode> available(GraphicsBackendKind backend, const BackendCapabilities& capabilities,
                                int displayRefreshRate);

} // namespace PlayModes

} // namespace nuvik
