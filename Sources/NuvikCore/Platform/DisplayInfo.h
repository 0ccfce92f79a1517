// The main display's mode: its refresh rate for frame-rate choices, and its size and scale for the
// upscaling advice. The application fills it from its screen; until then 60 Hz and no size.
#pragma once

#include <functional>
#include <optional>

namespace nuvik::DisplayInfo {

struct DisplayMode {
    double refreshRate = 0;
    // In points.
    double width = 0;
    double height = 0;
    double pixelWidth = 0;
};

struct SizeAndScale {
    int width = 0;
    int height = 0;
    int scale = 1;
    bool operator==(const SizeAndScale&) const = default;
};

// Hertz, rounded half away from zero; 60 without a mode or with a rate not above 0.
int refreshRate();
// Nothing without a mode or with a width below 1 point.
std::optional<SizeAndScale> pointSizeAndScale();

// Asked on each call; an empty source means no display mode is known.
void setModeSource(std::function<std::optional<DisplayMode>()> source);

} // namespace nuvik::DisplayInfo
