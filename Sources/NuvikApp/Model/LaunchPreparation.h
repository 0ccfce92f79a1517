// What a confirmed launch hands to the preparation of its environment, and what a game session's
// start keeps for its exit.
#pragma once

#include <filesystem>
#include <optional>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Wine/GraphicsBackend.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

struct LaunchPreparation {
    Game game;
    LaunchCommand command;
    WineRuntime runtime;
    WinePrefix prefix;
    WineBackend backend;
    // <support folder>/Downloads.
    std::filesystem::path downloads;
    bool installComponents = false;
    std::optional<GameTraits> knownTraits;
    bool setUpVideo = false;
    bool turnOffCrashDialog = false;
    bool installDLSSShim = false;
    // The runtime lies inside the program's own Runtimes folder.
    bool runtimeIsManaged = false;
};

struct GameSessionStart {
    // False for a store launcher: its DLSS setting is never turned off automatically.
    bool dlssAtStart = false;
    Date startedAt;
    Game game;
    GraphicsBackendKind requestedGraphics = GraphicsBackendKind::wined3dOpenGL;
    // The store whose launcher the game is, if any.
    std::optional<GameStore> store;
};

} // namespace nuvik
