// What the model takes from its surroundings, so tests can drive it without a person, a display
// or a running clock.
#pragma once

#include <functional>
#include <memory>

#include "NuvikApp/Platform/FilePanel.h"
#include "NuvikApp/Platform/MetricsHotKey.h"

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

    // The application's own: Qt's application state, the X11 key grab and the file dialog.
    static AppModelServices standard();
};

} // namespace nuvik
