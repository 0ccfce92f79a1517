// What one look at a game's files found: Direct3D versions, the executable's processor, DLSS and
// FidelityFX files, Unreal Engine, the Visual C++ runtime and .NET. Only names and plain byte
// searches are used; no Windows code runs and nothing but a PE header is parsed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Library/PEInspector.h"

namespace nuvik {

struct Game;

// The Direct3D versions a game uses; an option set stored as its bare raw value.
struct DirectXUsage {
    std::int64_t rawValue = 0;

    static const DirectXUsage d3d9;
    static const DirectXUsage d3d10;
    static const DirectXUsage d3d11;
    static const DirectXUsage d3d12;

    // Bytes searched per file for the Direct3D markers.
    static constexpr std::int64_t maxBytesPerFile = 536'870'912;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(DirectXUsage other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr void formUnion(DirectXUsage other) { rawValue |= other.rawValue; }
    constexpr DirectXUsage operator|(DirectXUsage other) const { return {rawValue | other.rawValue}; }

    // The members whose markers occur in the first `maxBytes` bytes of the file (none when it
    // cannot be read).
    static DirectXUsage detect(const std::filesystem::path& url, std::int64_t maxBytes);
    // The executable, the DLLs beside it, and when both show nothing, Unreal's shipping executables.
    static DirectXUsage detect(const Game& game);

    bool operator==(const DirectXUsage&) const = default;
};

inline constexpr DirectXUsage DirectXUsage::d3d9{1};
inline constexpr DirectXUsage DirectXUsage::d3d10{2};
inline constexpr DirectXUsage DirectXUsage::d3d11{4};
inline constexpr DirectXUsage DirectXUsage::d3d12{8};

// NVIDIA DLSS and AMD FidelityFX files of a game; an option set stored as its bare raw value.
struct DLSSUsage {
    std::int64_t rawValue = 0;

    static const DLSSUsage upscaling;
    static const DLSSUsage frameGeneration;
    static const DLSSUsage amdFidelityFX;

    // Entries of a game folder looked at.
    static constexpr int maxEntries = 100'000;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(DLSSUsage other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr void formUnion(DLSSUsage other) { rawValue |= other.rawValue; }
    constexpr DLSSUsage operator|(DLSSUsage other) const { return {rawValue | other.rawValue}; }

    // The files under the folder (hidden files and package contents skipped), looking at no more
    // than `maxEntries` entries.
    static DLSSUsage detect(const std::filesystem::path& folder, int maxEntries);

    bool operator==(const DLSSUsage&) const = default;
};

inline constexpr DLSSUsage DLSSUsage::upscaling{1};
inline constexpr DLSSUsage DLSSUsage::frameGeneration{2};
inline constexpr DLSSUsage DLSSUsage::amdFidelityFX{4};

struct GameTraits {
    DirectXUsage usage;
    PEMachine machine = PEMachine::x64;
    DLSSUsage dlss;
    // The game's files have the Unreal Engine layout.
    bool isUnreal = false;
    // Microsoft's Visual C++ installer lies beside the game.
    bool shipsVisualCppInstaller = false;
    // An executable names the Visual C++ runtime DLLs and does not carry them beside itself.
    bool importsVisualCpp = false;
    // The executable names the .NET runtime's loader.
    bool isDotNet = false;

    // Bytes of each executable searched for the Visual C++ and .NET markers.
    static constexpr std::int64_t maxBytesPerExecutable = 268'435'456;

    // The whole inspection of a library entry; never fails, reads up to several hundred megabytes.
    static GameTraits inspect(const Game& game);

    // All seven keys, always.
    Json encode() const;
    // Strict: every key is required and of its kind.
    static GameTraits decode(const JSONValue& json);

    bool operator==(const GameTraits&) const = default;
};

namespace VisualCppRuntime {

// Whether Microsoft's Visual C++ installer lies in the game folder, its parent or its grandparent.
bool gameShipsInstaller(const Game& game);

} // namespace VisualCppRuntime

} // namespace nuvik
