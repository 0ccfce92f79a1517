// The menu bar of the main window: the application menu (About, Check for Updates…, Quit), the Game
// menu (metrics overlay, extra DLLs for the open game) and the Help menu (guides, contact, documents).
// No item but Quit carries a key of its own, which quits from every window, sheet and dialog; the
// metrics key is the global hot key.
#pragma once

#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace nuvik {

class AppModel;

struct AppMenus {
    QMenu* application = nullptr;
    QMenu* game = nullptr;
    QMenu* help = nullptr;
    QAction* about = nullptr;
    QAction* checkForUpdates = nullptr;
    QAction* quit = nullptr;
    QAction* metrics = nullptr;
    QAction* addDLL = nullptr;
    QAction* setupGuide = nullptr;
    QAction* graphicsGuide = nullptr;
    QAction* contactSupport = nullptr;
    QAction* reportBug = nullptr;
    QAction* visitWebsite = nullptr;
    QAction* terms = nullptr;
    QAction* licences = nullptr;
};

struct AppMenuActions {
    // Opens a window by its id: "about" or "updates".
    std::function<void(const QString&)> openWindow;
    // Opens the Software Update window and starts a check.
    std::function<void()> checkForUpdates;
    // Shows or hides the performance overlay of running games.
    std::function<void()> toggleMetrics;
};

// "Show or Hide Metrics", with the hot key shown beside it as text only.
QString metricsMenuTitle();

// Adds the three menus to the bar; the Add DLL item follows whether a game page is open.
AppMenus buildAppMenus(QMenuBar& bar, AppModel& model, AppMenuActions actions);

} // namespace nuvik
