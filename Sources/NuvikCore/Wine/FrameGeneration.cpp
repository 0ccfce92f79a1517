/*
 * Reduces a game's traits, graphics settings and runtime capabilities to one status, which summary
 * turns into the sentence to show. A game without DLSS Frame Generation is settled first; for the
 * others, available needs every later check to pass.
 */
#include "NuvikCore/Wine/FrameGeneration.h"

#include "NuvikCore/Platform/HostWords.h"

namespace nuvik {

FrameGeneration frameGenerationStatus(const GameTraits& traits, const GraphicsConfiguration& graphics,
                                      const std::optional<BackendCapabilities>& capabilities, bool d3dMetal4Installed) {
    // FidelityFX counts only without DLSS Frame Generation: a game with both goes on to the checks
    // below.
    if (!traits.dlss.contains(DLSSUsage::frameGeneration))
        return traits.dlss.contains(DLSSUsage::amdFidelityFX) ? FrameGeneration::gameRuns
                                                              : FrameGeneration::unsupported;
    // Shared by the checks below: whichever fails, the answer depends only on d3dMetal4Installed.
    // A capable backend with dlss off, for example, still gives switchAvailable when it is true.
    const FrameGeneration fallback =
        d3dMetal4Installed ? FrameGeneration::switchAvailable : FrameGeneration::needsD3DMetal4;
    if (!capabilities || !capabilities->metalFXFrameGeneration.contains(graphics.backend))
        return fallback;
    // Frame generation needs the DirectX 12 path, so forcing DirectX 11 rules it out even on a
    // capable backend.
    if (graphics.forceDX11)
        return fallback;
    return graphics.dlss ? FrameGeneration::available : fallback;
}

std::string_view summary(FrameGeneration status) {
    switch (status) {
    case FrameGeneration::available:
        return "On: turn on DLSS Frame Generation in the game's graphics settings. Apple MetalFX makes the extra "
               "frames from the game's own motion data. Best when the game already runs at 40 FPS or more; it adds "
               "a little input delay.";
    case FrameGeneration::switchAvailable:
        return HostWords::text("This game ships DLSS Frame Generation, which runs on its DirectX 12 path with "
                               "D3DMetal 4. Switching makes a new environment; the current one stays on disk with "
                               "its saves.");
    case FrameGeneration::needsD3DMetal4:
        return HostWords::text("This game ships DLSS Frame Generation. To use it, add D3DMetal 4 from Apple's Game "
                               "Porting Toolkit in Setup.");
    case FrameGeneration::gameRuns:
        return "This game includes AMD FidelityFX. If its settings offer FSR Frame Generation, you can turn it on "
               "there: the game makes the extra frames itself. Not yet tested in Nuvik.";
    case FrameGeneration::unsupported:
        return "Not available: this game doesn't provide the motion data frame generation needs. Nuvik doesn't "
               "guess frames without it, because that smears moving edges and the HUD and adds input delay.";
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn about
    // a status that lacks a sentence.
    return {};
}

} // namespace nuvik
