// What keeps an update from being installed now.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>

namespace nuvik {

bool AppModel::gamesRunning() const {
    return std::any_of(states_.begin(), states_.end(), [](const auto& entry) { return entry.second.isRunning(); });
}

std::optional<QString> AppModel::updateRefusal() const {
    if (gamesRunning())
        return QStringLiteral("Quit your games first. Nuvik restarts to finish the update.");
    // Replacing the application under a running install would cut that install off half-way.
    const bool installing = runningSetup_ || installingRosetta_ || importingD3DMetal_ || engineProgress_ ||
                            setupInstallStatus_ || !componentStatus_.empty() || !preparing_.empty() ||
                            !storeInstallStatus_.empty();
    if (installing)
        return QStringLiteral("Wait until the installs under way have finished. Nuvik restarts to finish the update.");
    return std::nullopt;
}

} // namespace nuvik
