// Installing DXVK's DLLs into an own environment, keeping the environment's DLLs they replace so
// that removal puts them back, with a marker file that says DXVK is installed.
#pragma once

#include <filesystem>
#include <string_view>

#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik::DXVKInstaller {

// In the environment folder: its presence means DXVK is installed; it holds the source folder's path.
inline constexpr std::string_view markerName = ".nuvik-dxvk";
// In the environment folder: one subfolder per Windows folder, holding the replaced DLLs.
inline constexpr std::string_view backupFolder = "nuvik-backup/dxvk";

bool hasDXVKInstalled(const WinePrefix& prefix);

// Copies the DLLs of `dxvk`'s "x64" and "x32" folders into system32 and syswow64, backs up each
// file they replace (a backup is never overwritten) and writes the marker. Throws NuvikError:
// prefixReadOnly, prefixNotInitialized, persistenceFailed ("DXVK install failed: ..."; no marker),
// graphicsBackendUnavailable when no DLL was found. A symbolic link inside the environment (the
// backup folder, system32...) is never followed: the install fails with persistenceFailed.
void installDXVK(const std::filesystem::path& dxvk, const WinePrefix& prefix);

// Puts every backed-up DLL back (each through a temporary name and a rename), then removes the
// backups and the marker. Throws NuvikError::prefixReadOnly for a bottle, and
// NuvikError::persistenceFailed when a backup cannot be restored or a folder on the way is a
// symbolic link (nothing is followed or removed through it; backups and marker then stay).
void uninstallDXVK(const WinePrefix& prefix);

} // namespace nuvik::DXVKInstaller
