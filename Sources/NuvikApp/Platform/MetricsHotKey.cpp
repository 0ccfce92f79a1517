/*
 * Grabs and releases the hot key through a platform object that may be null, and runs the overlay
 * toggle on a pool thread.
 */
#include "NuvikApp/Platform/MetricsHotKey.h"

#include <QThreadPool>

#include "NuvikCore/Wine/MetricsHUD.h"

namespace nuvik {

void toggleMetricsOverlay() {
    QThreadPool::globalInstance()->start([] { MetricsHUD::toggle(); });
}

MetricsHotKey::MetricsHotKey(std::shared_ptr<HotKeyPlatform> platform, std::function<void()> toggle)
    : platform_(std::move(platform)), toggle_(std::move(toggle)) {}

void MetricsHotKey::registerHotKey() {
    if (!platform_)
        return;
    if (!handlerInstalled_) {
        // The handler keeps its own copy of the toggle, so a later press does not reach back into
        // this object.
        platform_->installHandler([toggle = toggle_] {
            if (toggle)
                toggle();
        });
        handlerInstalled_ = true;
    }
    registered_ = platform_->grabKey();
}

void MetricsHotKey::unregisterHotKey() {
    if (registered_ && platform_)
        platform_->releaseKey();
    registered_ = false;
}

} // namespace nuvik
