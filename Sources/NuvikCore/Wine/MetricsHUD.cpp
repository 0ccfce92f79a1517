/*
 * Picks the metrics overlay for the host, toggles it for running games, and spots processes that
 * load the Metal HUD. A Hider hands each log line to loadingProcess, records the id it finds under
 * a lock, and on the first sighting starts a detached thread that calls the given callback after a
 * short wait.
 */
#include "NuvikCore/Wine/MetricsHUD.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "NuvikCore/Platform/DarwinNotifications.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/MangoHud.h"

namespace nuvik::MetricsHUD {

Overlay overlay() {
    if (HostInfo::isMac())
        return Overlay::metalHUD;
    return MangoHud::isInstalled() ? Overlay::mangoHud : Overlay::none;
}

void toggle() {
    switch (overlay()) {
    case Overlay::metalHUD:
        DarwinNotifications::post(toggleNotification);
        break;
    case Overlay::mangoHud:
        MangoHud::toggle();
        break;
    case Overlay::none:
        break;
    }
}

std::optional<std::int32_t> loadingProcess(std::string_view text) {
    constexpr std::string_view marker = "] [libMTLHud]";
    const auto at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    // Searching backwards takes the nearest "[", so "[a] x [4711:1] [libMTLHud]" yields "4711:1"
    // and then 4711.
    const auto open = text.rfind('[', at);
    if (open == std::string_view::npos)
        return std::nullopt;
    std::string_view inside = text.substr(open + 1, at - open - 1);
    // The first non-empty piece between colons.
    while (!inside.empty() && inside.front() == ':')
        inside.remove_prefix(1);
    std::string_view piece = inside.substr(0, inside.find(':'));
    if (piece.empty())
        return std::nullopt;
    // One sign at most: "+-1" is not a number.
    if (piece.front() == '+') {
        piece.remove_prefix(1);
        if (piece.empty() || piece.front() == '-')
            return std::nullopt;
    }
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), pid);
    // A partial parse is refused as well: "47x" stops at the "x", short of the end.
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return pid;
}

Hider::Hider(std::function<void()> post) : post_(std::move(post)) {}

void Hider::observe(const LogLine& line) {
    const auto pid = loadingProcess(line.text);
    if (!pid)
        return;
    bool isNew = false;
    {
        std::lock_guard guard(lock_);
        // A repeated load message from a known id must not post again, because a second toggle
        // would show the HUD.
        isNew = hidden_.insert(*pid).second;
    }
    if (!isNew || !post_)
        return;
    // The HUD needs a moment after its load message before it reacts to the toggle.
    std::thread([post = post_] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The thread owns a copy of the callback, so it may run after the Hider is gone.
        post();
    }).detach();
}

} // namespace nuvik::MetricsHUD
