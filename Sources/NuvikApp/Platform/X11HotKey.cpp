// Ctrl+Alt+M grabbed on the X11 root window. Under Wayland, offscreen or without a display there is
// no X11 connection and the key is simply not registered.
#include "NuvikApp/Platform/MetricsHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace nuvik {
namespace {

constexpr std::uint16_t wantedModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// Caps Lock and Num Lock must not stop the key from working, so each combination is grabbed.
constexpr std::array<std::uint16_t, 4> lockCombinations = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                           XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers that make a different key press: Shift and the Super key.
constexpr std::uint16_t significantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

class X11HotKey final : public HotKeyPlatform, public QAbstractNativeEventFilter {
public:
    ~X11HotKey() override {
        releaseKey();
        if (filterInstalled_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    void installHandler(std::function<void()> pressed) override {
        pressed_ = std::move(pressed);
        if (!filterInstalled_ && QCoreApplication::instance()) {
            QCoreApplication::instance()->installNativeEventFilter(this);
            filterInstalled_ = true;
        }
    }

    bool grabKey() override {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display() || !x11->connection())
            return false;
        display_ = x11->display();
        connection_ = x11->connection();
        root_ = static_cast<xcb_window_t>(DefaultRootWindow(display_));
        keycode_ = static_cast<xcb_keycode_t>(XKeysymToKeycode(display_, XK_m));
        if (keycode_ == 0)
            return false;
        bool grabbedAll = true;
        for (auto locks : lockCombinations) {
            auto cookie = xcb_grab_key_checked(connection_, 1, root_, wantedModifiers | locks, keycode_,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Checked, so that a key another program holds is a refusal rather than a fatal error.
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                std::free(error);
                grabbedAll = false;
            }
        }
        if (!grabbedAll) {
            ungrab();
            return false;
        }
        grabbed_ = true;
        return true;
    }

    void releaseKey() override {
        if (grabbed_)
            ungrab();
        grabbed_ = false;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!grabbed_ || eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (press->detail != keycode_ || (press->state & significantModifiers) != wantedModifiers)
            return false;
        if (pressed_)
            pressed_();
        return true;
    }

private:
    void ungrab() {
        if (!connection_)
            return;
        for (auto locks : lockCombinations)
            xcb_ungrab_key(connection_, keycode_, root_, wantedModifiers | locks);
        xcb_flush(connection_);
    }

    std::function<void()> pressed_;
    bool filterInstalled_ = false;
    bool grabbed_ = false;
    Display* display_ = nullptr;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_keycode_t keycode_ = 0;
};

} // namespace

std::shared_ptr<HotKeyPlatform> makeX11HotKeyPlatform() { return std::make_shared<X11HotKey>(); }

} // namespace nuvik
