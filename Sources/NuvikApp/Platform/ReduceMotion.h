// Whether animations should stand still: NUVIK_REDUCE_MOTION, else the desktop's animation setting.
#pragma once

#include <optional>

namespace nuvik {

// True when NUVIK_REDUCE_MOTION is set to anything but "", "0" or "false", or when the desktop turns
// animations off (gtk-enable-animations in the GTK settings). Read each time it is asked, so views
// ask when an animation starts, not per frame; tests can override it.
bool reduceMotion();
void setReduceMotionOverride(std::optional<bool> value);

} // namespace nuvik
