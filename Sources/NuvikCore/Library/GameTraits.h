// What an inspection of a game's files found: the facts the diagnostics' fixes are offered on.
#pragma once

namespace nuvik {

struct GameTraits {
    // Microsoft's Visual C++ installer lies beside the game.
    bool shipsVisualCppInstaller = false;
    // The game's executables import the Visual C++ runtime.
    bool importsVisualCpp = false;
    bool isDotNet = false;
    // The game's files have the Unreal Engine layout.
    bool isUnreal = false;

    bool operator==(const GameTraits&) const = default;
};

} // namespace nuvik
