// Installs one store launcher into a Wine environment of its own: sets the environment up, fetches the
// publisher's installer (trusted by where it comes from, since store installers change too often for
// a published checksum), runs it under Wine, waits for the launcher to land and builds its library entry.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GraphicsConfiguration.h"
#include "NuvikCore/Platform/FileManager.h"
#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik::StoreInstaller {

// Called on the installing thread with one user-facing text per stage.
using Progress = std::function<void(const std::string&)>;

// The waits of an installation, in seconds unless said otherwise; tests shorten them.
struct Timing {
    // For the environment's set-up to exit.
    double setupTimeout = 300;
    // For an installer that ends by itself.
    double installerTimeout = 1800;
    // For the launcher to appear while the user works through an installer.
    double pollingTimeout = 3600;
    std::chrono::milliseconds pollInterval{2000};
};

// Fetches the store's installer to `destination`, creating its folder. Kept only when the answer was
// HTTP 200 and came, after every redirect, over https from one of the store's download hosts; every
// address of the redirect chain must be https. Throws NuvikError::downloadFailed for a refused answer
// (nothing is then written at the destination), TransferError for a failed transfer, and the file
// system's error when the folder cannot be made or the file not moved.
void download(GameStore store, const std::filesystem::path& destination);

// Makes sure the environment is set up, downloads the installer to `installer`, runs it and returns
// the launcher's library entry. Throws NuvikError (launchFailed, downloadFailed, the backend's). A
// second installation of a store while one runs is refused, so an installer that may still be running
// is never overwritten. Neither the set-up nor the installer is ever stopped: one that outlives its wait
// goes on running (the environment's Stop ends it).
Game install(GameStore store, const WinePrefix& prefix, const WineRuntime& runtime, const WineBackend& backend,
             const GraphicsConfiguration& graphics, const std::filesystem::path& installer, const Progress& progress,
             const Timing& timing = {});

// The record that runs the installer (msiexec for an .msi); never stored in the library.
Game installerGame(GameStore store, const std::filesystem::path& installer, const WinePrefix& prefix,
                   const GraphicsConfiguration& graphics);
// The library entry that starts the installed launcher.
Game libraryEntry(GameStore store, const std::filesystem::path& executable, const WinePrefix& prefix,
                  const GraphicsConfiguration& graphics);
// The first of the store's launcher paths under the environment's drive_c that exists.
std::optional<std::filesystem::path> executable(GameStore store, const WinePrefix& prefix,
                                                const FileManager& fileManager = FileManager::defaultManager());
// "Z:" and the standardised path with "\" for "/": the same file seen from inside Wine.
std::string windowsPath(const std::filesystem::path& path);

} // namespace nuvik::StoreInstaller
