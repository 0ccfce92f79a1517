// The global metrics hot key (Ctrl+Alt+M) that shows or hides the performance overlay of running
// games, registered only while the refresh tick asks for it. A system whose overlay reads the key
// itself (MangoHud) has no platform for it, so nothing is grabbed there.
#pragma once

#include <functional>
#include <memory>

namespace nuvik {

// The platform's side of one global key; tests use their own.
class HotKeyPlatform {
public:
    virtual ~HotKeyPlatform() = default;
    // Installs the handler that runs on the GUI thread whenever the key is pressed.
    virtual void installHandler(std::function<void()> pressed) = 0;
    // Grabs the key; false when the platform refused or has no global keys (Wayland, no display).
    virtual bool grabKey() = 0;
    virtual void releaseKey() = 0;
};

// Shows or hides the metrics overlay of running games on the thread pool: reaching MangoHud's
// control sockets may wait on a game that is busy.
void toggleMetricsOverlay();

class MetricsHotKey {
public:
    // The hot key's four-character signature and id.
    static constexpr const char* signature = "NUVK";
    static constexpr int hotKeyID = 1;

    // `toggle` runs when the key is pressed; it only asks for the overlay to change.
    MetricsHotKey(std::shared_ptr<HotKeyPlatform> platform, std::function<void()> toggle);
    MetricsHotKey(const MetricsHotKey&) = delete;
    MetricsHotKey& operator=(const MetricsHotKey&) = delete;

    // Installs the handler once, then grabs the key. A refusal is not retried here: `isEnabled`
    // stays as the tick set it, so the next try comes when the wanted state goes off and on again.
    void registerHotKey();
    // Releases a grabbed key; the handler stays installed.
    void unregisterHotKey();

    bool isRegistered() const { return registered_; }
    bool hasHandler() const { return handlerInstalled_; }

    // The registration state the tick last asked for.
    bool isEnabled = false;

private:
    std::shared_ptr<HotKeyPlatform> platform_;
    std::function<void()> toggle_;
    bool registered_ = false;
    bool handlerInstalled_ = false;
};

} // namespace nuvik
