/*
 * Creates the model and the main window and routes the menu actions back to this object. The
 * windows opened by id are held through QPointer, so a destroyed one reads as null. Tasks handed
 * to the root view wait for its first showing.
 */
#include "NuvikApp/Shell/NuvikApp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "NuvikApp/Documents/AboutNuvikView.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/Updater.h"
#include "NuvikApp/Platform/DisplayModeFollower.h"
#include "NuvikApp/Platform/MetricsHotKey.h"
#include "NuvikApp/Shell/MainWindow.h"
#include "NuvikApp/Shell/RootView.h"
#include "NuvikApp/Shell/SnapshotTour.h"
#include "NuvikApp/Shell/SoftwareUpdateWindow.h"

namespace nuvik {
namespace {

// Centres within the area left free by panels and docks; without a screen the window stays where
// it is.
void centre(QWidget& window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// Content-sized, centred on the screen, and not keeping the application alive by itself.
void prepareSingleWindow(QWidget& window, const QString& title) {
    window.setWindowTitle(title);
    // An About window left open does not stop the application from quitting once the main window
    // closes.
    window.setAttribute(Qt::WA_QuitOnClose, false);
    window.setFixedSize(window.size().isEmpty() ? window.sizeHint() : window.size());
    centre(window);
}

// show() does nothing for a window already visible, so raising and activating bring a covered one
// forward.
void bringToFront(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

NuvikApp::NuvikApp(AppModelServices services, QObject* parent) : QObject(parent) {
    // Copied first, because the next line moves services into the model.
    DisplayModeFollower::ScreenReader screenMode = services.screenMode;
    model_ = std::make_unique<AppModel>(std::move(services));
    AppMenuActions actions;
    actions.openWindow = [this](const QString& id) { openWindow(id); };
    actions.checkForUpdates = [this] { checkForUpdates(); };
    actions.toggleMetrics = toggleMetricsOverlay;
    mainWindow_ = std::make_unique<MainWindow>(*model_, std::move(actions));
    displayMode_ = new DisplayModeFollower(*mainWindow_, std::move(screenMode));
    mainWindow_->rootView()->setStartTasks([this] {
        runSnapshotTour(*model_);
        Updater::shared().checkIfDue(*model_);
    });
}

NuvikApp::~NuvikApp() {
    // The About window has no parent to delete it; if it is already gone, the pointer is null and
    // this does nothing.
    delete about_;
    // The main window refers to the model, so it has to go first.
    mainWindow_.reset();
}

void NuvikApp::show() {
    mainWindow_->show();
    // Once the loop turns, so that starting from another program still brings Nuvik forward.
    QTimer::singleShot(0, mainWindow_.get(), [this] { bringToFront(*mainWindow_); });
}

QWidget* NuvikApp::window(const QString& id) const {
    if (id == QStringLiteral("about"))
        return about_;
    if (id == QStringLiteral("updates"))
        return updates_;
    return nullptr;
}

void NuvikApp::openWindow(const QString& id) {
    if (id == QStringLiteral("about")) {
        if (!about_) {
            auto* about = new AboutNuvikView;
            prepareSingleWindow(*about, QStringLiteral("About Nuvik"));
            connect(about, &AboutNuvikView::checkForUpdatesRequested, this, &NuvikApp::checkForUpdates);
            about_ = about;
        }
        bringToFront(*about_);
    } else if (id == QStringLiteral("updates")) {
        SoftwareUpdateWindow& updates = SoftwareUpdateWindow::showShared(*model_);
        // Only a window not seen before is centred; opening the same one again leaves it where the
        // user moved it.
        if (updates_ != &updates) {
            updates_ = &updates;
            updates.setAttribute(Qt::WA_QuitOnClose, false);
            centre(updates);
        }
    }
}

void NuvikApp::checkForUpdates() {
    openWindow(QStringLiteral("updates"));
    Updater::shared().check();
}

} // namespace nuvik
