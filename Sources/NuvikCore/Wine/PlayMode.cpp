/*
 * Maps each play mode to a frame-rate cap and a MetalFX factor, and recognises a mode from those
 * two values. settingsOf is the single table behind both directions: apply writes from it and
 * current compares against it. available picks the modes worth offering for a backend and display,
 * while the other functions supply the wording and symbols.
 */
#include "NuvikCore/Wine/PlayMode.h"

#include "NuvikCore/Platform/HostWords.h"

namespace nuvik::PlayModes {

std::string_view displayName(PlayMode mode) {
    switch (mode) {
    case PlayMode::batterySaver:
        return "Battery Saver";
    case PlayMode::balanced:
        return "Balanced";
    case PlayMode::sharp:
        return "Sharp";
    }
    return {};
}

std::string_view symbol(PlayMode mode) {
    switch (mode) {
    case PlayMode::batterySaver:
        return "battery.75percent";
    case PlayMode::balanced:
        return "gauge.with.dots.needle.50percent";
    case PlayMode::sharp:
        return "eye";
    }
    return {};
}

std::string summary(PlayMode mode, int displayRefreshRate) {
    switch (mode) {
    case PlayMode::batterySaver:
        return HostWords::string("Limits the game to 60 FPS. Longer battery life and a cooler Mac.");
    case PlayMode::balanced:
        return "As smooth as your display allows (" + std::to_string(displayRefreshRate) + " FPS). Recommended.";
    case PlayMode::sharp:
        return "Apple MetalFX sharpens the picture to your Retina display's full resolution. Costs a few FPS.";
    }
    return {};
}

namespace {

struct Settings {
    FrameRateCap cap;
    std::optional<double> factor;
};

// Each pair must stay distinct, since current returns the first match; balanced and sharp share a
// cap and differ only in the factor.
Settings settingsOf(PlayMode mode) {
    switch (mode) {
    case PlayMode::batterySaver:
        return {FrameRateCap::fixed(60), std::nullopt};
    case PlayMode::balanced:
        return {FrameRateCap::displayMaximum(), std::nullopt};
    case PlayMode::sharp:
        return {FrameRateCap::displayMaximum(), 2.0};
    }
    return {};
}

} // namespace

std::optional<PlayMode> current(const GraphicsConfiguration& graphics) {
    for (PlayMode mode : allCases<PlayMode>()) {
        const Settings s = settingsOf(mode);
        // Both values must match, so a cap of 60 with a factor of 2.0 belongs to no mode.
        if (graphics.frameRateCap == s.cap && graphics.metalFXSpatialFactor == s.factor)
            return mode;
    }
    return std::nullopt;
}

void apply(PlayMode mode, GraphicsConfiguration& graphics) {
    const Settings s = settingsOf(mode);
    graphics.frameRateCap = s.cap;
    // An empty factor is written too, so going from sharp to balanced clears the 2.0.
    graphics.metalFXSpatialFactor = s.factor;
}

std::vector<PlayMode> available(GraphicsBackendKind backend, const BackendCapabilities& capabilities,
                                int displayRefreshRate) {
    std::vector<PlayMode> modes;
    // On a 60 Hz display a cap of 60 changes nothing.
    if (FrameRateCap::isSupported(backend) && displayRefreshRate > 60)
        modes.push_back(PlayMode::batterySaver);
    // Added without a condition, so the list is never empty; at 60 Hz without MetalFX support it
    // is the sole entry.
    modes.push_back(PlayMode::balanced);
    if (capabilities.metalFXSpatialUpscaling.contains(backend))
        modes.push_back(PlayMode::sharp);
    return modes;
}

} // namespace nuvik::PlayModes
