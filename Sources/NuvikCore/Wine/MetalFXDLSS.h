// DLSS carried out by MetalFX: the NVIDIA loader names a runtime gives its replacement DLL, the DLLs
// an environment needs in system32 (keeping what they replace), the registry value that tells games
// where nvngx.dll lies, and the variable that tells the graphics backend to expose the extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Wine/GraphicsBackend.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik::MetalFXDLSS {

inline constexpr std::string_view registryKey = "HKLM\\Software\\NVIDIA Corporation\\Global\\NGXCore";
inline constexpr std::string_view registryPath = "C:\\windows\\system32";
// The name errors give the feature.
inline constexpr std::string_view featureName = "DLSS \xE2\x86\x92 MetalFX";

// "DXMT_ENABLE_NVEXT" for DXMT, "D3DM_ENABLE_METALFX" for D3DMetal, nothing for the others.
std::optional<std::string> environmentKey(GraphicsBackendKind backend);

// Copies the runtime's nvngx-on-metalfx.dll/.so to nvngx.dll/.so where the loader is missing; an
// existing loader is never replaced. Throws the file system's error when a copy fails.
void provideD3DMetalShim(const std::filesystem::path& wineRoot);

// Puts nvngx.dll and nvapi64.dll into the environment's system32, keeping the first version of each
// file they replace in "nuvik-backup/nvngx". Throws NuvikError (prefixReadOnly, prefixNotInitialized,
// graphicsBackendUnavailable, persistenceFailed), or the error of provideD3DMetalShim.
void installShims(const WineRuntime& runtime, const WinePrefix& prefix, bool runtimeIsManaged);

// Whether system.reg holds a FullPath value in the NGXCore key; false when it cannot be read.
bool hasRegistryPath(const WinePrefix& prefix);

// `wine reg add` of the FullPath value, built like `command` (same wine, same variables).
LaunchCommand registryCommand(const LaunchCommand& command);

} // namespace nuvik::MetalFXDLSS
