// What the model takes from its surroundings, so tests can drive it without a person, a display
// or a running clock.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "NuvikApp/Platform/DisplayModeFollower.h"
#include "NuvikApp/Platform/FilePanel.h"
#include "NuvikApp/Platform/MetricsHotKey.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Installers/Rosetta.h"
#include "NuvikCore/Installers/SetupRunner.h"
#include "NuvikCore/Stores/StoreConnectivity.h"

namespace nuvik {

struct AppModelServices {
    // Whether the application is the active one; the tick copies log lines less often when not.
    std::function<bool()> isApplicationActive;
    // Start-up starts the 0.3-second refresh timer; tests call refreshTick() themselves instead.
    bool startsRefreshTimer = true;
    std::shared_ptr<HotKeyPlatform> hotKey;
    // Runs when the metrics hot key is pressed.
    std::function<void()> toggleMetricsHUD;
    OpenPanel openPanel;
    SavePanel savePanel;
    FolderPanel folderPanel;
    // Rosetta 2's presence and installer, and the one-click setup's installers; the host's when empty.
    std::optional<Rosetta::System> rosetta;
    std::optional<SetupRunner::Services> setupRunnerServices;
    // The clock behind play times and the early-failure rule; the system clock when empty.
    std::function<Date()> now;
    // Whether a store's sign-in servers answer from here; called on background threads, several at
    // once. The core's check when empty.
    std::function<StoreConnectivity::Status(GameStore)> checkStore;
    // How the main window's screen gives its display mode; the screen's own reading when empty.
    DisplayModeFollower::ScreenReader screenMode;
    // Seconds a new game environment's first-time set-up may take before it is stopped.
    double newEnvironmentSetUpTimeout = 600;

    // The application's own: Qt's application state, the overlay's toggle and the file dialog.
    static AppModelServices standard();
};

} // namespace nuvik
