// Whether MetalFX frame generation is on for a game, can be had, or is impossible, with the sentence
// the game page shows.
#pragma once

#include <optional>
#include <string_view>

#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Library/GraphicsConfiguration.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

namespace nuvik {

enum class FrameGeneration { available, switchAvailable, needsD3DMetal4, gameRuns, unsupported };

// `capabilities` are those of the game's runtime (none without one); `d3dMetal4Installed` is whether
// any runtime offers frame generation with D3DMetal.
FrameGeneration frameGenerationStatus(const GameTraits& traits, const GraphicsConfiguration& graphics,
                                      const std::optional<BackendCapabilities>& capabilities, bool d3dMetal4Installed);

std::string_view summary(FrameGeneration status);

} // namespace nuvik
