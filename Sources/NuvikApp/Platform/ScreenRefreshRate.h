// The main display's refresh rate as the views and launch options want it.
#pragma once

#include <optional>

namespace nuvik {

// The primary screen's rate to the nearest whole hertz (halves away from zero); 60 without a screen
// or when it reports no rate.
int screenRefreshRate();
// The same rule on a reported rate.
int roundedRefreshRate(std::optional<double> reported);

} // namespace nuvik
