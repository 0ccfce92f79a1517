/*
 * Turns the primary screen's reported rate into a whole number, so 59.94 becomes 60.
 */
#include "NuvikApp/Platform/ScreenRefreshRate.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace nuvik {

int roundedRefreshRate(std::optional<double> reported) {
    // Written as a negated comparison so that NaN also gets the fallback.
    if (!reported || !(*reported > 0)) {
        return 60;
    }
    return static_cast<int>(std::lround(*reported));
}

int screenRefreshRate() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return roundedRefreshRate(screen ? std::optional<double>(screen->refreshRate()) : std::nullopt);
}

} // namespace nuvik
