/*
 * Keeps a copy of the display mode of the window's screen and gives DisplayInfo a function that
 * returns this copy under a lock. Window events lead to follow, which ties the native window's
 * screen changes to reread. That in turn lets watchScreen move the rate and geometry signals to
 * the current screen, then stores the new mode and announces it.
 */
#include "NuvikApp/Platform/DisplayModeFollower.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace nuvik {

DisplayModeFollower::DisplayModeFollower(QWidget& window, ScreenReader reader)
    : QObject(&window), window_(&window), reader_(reader ? std::move(reader) : ScreenReader(&modeOf)) {
    // Captures the shared block and not `this`, so a call under way on another thread keeps its
    // lock and mode alive while the follower is destroyed.
    DisplayInfo::setModeSource([shared = shared_]() {
        std::lock_guard guard(shared->lock);
        return shared->mode;
    });
    // The native window, and with it the screen signal, exists only once the window is shown.
    window.installEventFilter(this);
    follow(window.windowHandle());
    reread();
}

DisplayModeFollower::~DisplayModeFollower() { DisplayInfo::setModeSource({}); }

std::optional<DisplayInfo::DisplayMode> DisplayModeFollower::modeOf(const QScreen* screen) {
    if (!screen)
        return std::nullopt;
    const QSize size = screen->size();
    return DisplayInfo::DisplayMode{screen->refreshRate(), static_cast<double>(size.width()),
                                    static_cast<double>(size.height()),
                                    static_cast<double>(size.width()) * screen->devicePixelRatio()};
}

void DisplayModeFollower::reread() {
    QScreen* screen = window_ ? window_->screen() : nullptr;
    if (screen != screen_)
        watchScreen(screen);
    // The reader runs before the lock is taken, so other threads wait only for the assignment.
    auto mode = reader_(screen);
    {
        std::lock_guard guard(shared_->lock);
        shared_->mode = std::move(mode);
    }
    Q_EMIT modeChanged();
}

bool DisplayModeFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) &&
        window_->windowHandle() != handle_) {
        follow(window_->windowHandle());
        reread();
    }
    return QObject::eventFilter(watched, event);
}

void DisplayModeFollower::follow(QWindow* handle) {
    if (!handle || handle == handle_)
        return;
    // Without this, a replaced native window that still exists would keep triggering reread.
    if (handle_)
        disconnect(handle_, nullptr, this, nullptr);
    handle_ = handle;
    connect(handle, &QWindow::screenChanged, this, &DisplayModeFollower::reread);
}

void DisplayModeFollower::watchScreen(QScreen* screen) {
    disconnect(rateConnection_);
    disconnect(geometryConnection_);
    screen_ = screen;
    if (!screen)
        return;
    rateConnection_ = connect(screen, &QScreen::refreshRateChanged, this, &DisplayModeFollower::reread);
    geometryConnection_ = connect(screen, &QScreen::geometryChanged, this, &DisplayModeFollower::reread);
}

} // namespace nuvik
