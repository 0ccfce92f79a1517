/*
 * Answers display questions from a replaceable source, asked afresh on each call and outside the
 * lock. Both queries fall back when the source is missing or gives no usable mode.
 */
#include "NuvikCore/Platform/DisplayInfo.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace nuvik::DisplayInfo {
namespace {

using Source = std::function<std::optional<DisplayMode>()>;

std::mutex sourceLock;
std::shared_ptr<const Source> installed;

std::optional<DisplayMode> currentMode() {
    std::shared_ptr<const Source> source;
    {
        std::lock_guard guard(sourceLock);
        source = installed;
    }
    return source ? (*source)() : std::nullopt;
}

} // namespace

int refreshRate() {
    const auto mode = currentMode();
    // Written as a negated comparison so that a NaN rate also falls back to 60.
    if (!mode || !(mode->refreshRate > 0))
        return 60;
    // The upper bound keeps the rounded rate within int.
    return static_cast<int>(std::lround(std::min(mode->refreshRate, 1e6)));
}

std::optional<SizeAndScale> pointSizeAndScale() {
    const auto mode = currentMode();
    if (!mode || !(mode->width >= 1))
        return std::nullopt;
    // 3024 pixels across 1512 points give a scale of 2; a missing pixel width gives 0, raised to 1
    // below.
    const long scale = std::lround(mode->pixelWidth / mode->width);
    return SizeAndScale{static_cast<int>(mode->width), static_cast<int>(mode->height),
                        static_cast<int>(std::max(1L, scale))};
}

void setModeSource(std::function<std::optional<DisplayMode>()> source) {
    std::lock_guard guard(sourceLock);
    installed = source ? std::make_shared<const Source>(std::move(source)) : nullptr;
}

} // namespace nuvik::DisplayInfo
