/*
 * Keeps one process-wide probe address under a mutex. The first read fills in the built-in page
 * unless an address was set before, and callers get copies.
 */
#include "NuvikCore/Platform/CaptivePortal.h"

#include <mutex>
#include <optional>

namespace nuvik::CaptivePortal {

namespace {

std::mutex mutex;

std::optional<URL>& current() {
    static std::optional<URL> url;
    return url;
}

} // namespace

URL probeURL() {
    std::lock_guard lock(mutex);
    if (!current())
        current() = URL::parse("https://www.apple.com/library/test/success.html");
    return *current();
}

void setProbeURL(URL url) {
    std::lock_guard lock(mutex);
    current() = std::move(url);
}

} // namespace nuvik::CaptivePortal
