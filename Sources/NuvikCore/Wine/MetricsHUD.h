// The metrics overlay: Apple's Metal performance HUD on a Mac, MangoHud elsewhere. One toggle for
// every running game, and, for the Metal HUD, a hider that turns it off once in each game process
// that reports loading it, so that it is loaded on demand but not shown at first (MangoHud starts
// hidden by its own setting instead).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "NuvikCore/Launch/LaunchSession.h"

namespace nuvik::MetricsHUD {

// Listened to by Apple's Metal framework; must stay exactly as it is.
inline constexpr std::string_view toggleNotification = "com.apple.metal.hud.notify.ToggleEnabled";

enum class Overlay { metalHUD, mangoHud, none };

// The Metal HUD on any Mac; elsewhere MangoHud when it is installed, otherwise none.
Overlay overlay();

// Why there is no overlay to show on this system, when there is none.
inline constexpr std::string_view unavailableReason =
    "Metrics need MangoHud, which is not installed. Install the mangohud package to show them.";

// Shows or hides the overlay of every running game. MangoHud's control sockets are waited on, so
// the application calls it away from its interface thread.
void toggle();

// The process id in "...[4711:1] [libMTLHud]..." or "[4711] [libMTLHud]", if the line has one.
std::optional<std::int32_t> loadingProcess(std::string_view text);

class Hider {
public:
    // `post` runs on a thread of its own about 0.2 seconds after the line; it may be called from any thread.
    explicit Hider(std::function<void()> post);
    Hider(const Hider&) = delete;
    Hider& operator=(const Hider&) = delete;

    // Called on the session's reader threads; returns at once.
    void observe(const LogLine& line);

private:
    std::mutex lock_;
    std::set<std::int32_t> hidden_;
    const std::function<void()> post_;
};

} // namespace nuvik::MetricsHUD
