// The display mode the core reads (refresh rate and size) taken from the screen a window is on: read
// at once, and again whenever the window moves to another screen or its screen changes mode.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "NuvikCore/Platform/DisplayInfo.h"

class QScreen;
class QWidget;
class QWindow;

namespace nuvik {

class DisplayModeFollower : public QObject {
    Q_OBJECT
public:
    using ScreenReader = std::function<std::optional<DisplayInfo::DisplayMode>(const QScreen*)>;

    // Installs itself as the core's display mode source until it is destroyed. `reader` turns a
    // screen into a mode; tests pass their own, the default reads the screen.
    explicit DisplayModeFollower(QWidget& window, ScreenReader reader = {});
    ~DisplayModeFollower() override;

    // A screen's refresh rate, and its size in device-independent pixels with the device pixels
    // across; nothing without a screen.
    static std::optional<DisplayInfo::DisplayMode> modeOf(const QScreen* screen);

    // Reads the window's screen again.
    void reread();

Q_SIGNALS:
    void modeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWindow* handle);
    void watchScreen(QScreen* screen);

    struct Shared {
        std::mutex lock;
        std::optional<DisplayInfo::DisplayMode> mode;
    };

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    QPointer<QScreen> screen_;
    ScreenReader reader_;
    // The core asks from any thread: it gets the copy made here on the interface thread.
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    QMetaObject::Connection rateConnection_;
    QMetaObject::Connection geometryConnection_;
};

} // namespace nuvik
