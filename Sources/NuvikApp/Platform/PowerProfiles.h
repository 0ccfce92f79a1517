// Low Power Mode on this system: the "power-saver" profile of power-profiles-daemon, read over the
// system D-Bus while that service runs; off otherwise. The bus is asked off the GUI thread, and
// every step of asking is bounded: a bus that never answers leaves it off and holds nothing up.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace nuvik::PowerProfiles {

// The daemon's names: its current one, then the older one it still answers to.
inline constexpr const char* services[2][2] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};
inline constexpr const char* powerSaver = "power-saver";
// Connecting, signing in and every answer together. The daemon is local: a bus that takes longer
// is treated as no answer.
inline constexpr std::chrono::milliseconds answerBudget{1000};

// The daemon's ActiveProfile, asked on the calling thread within `budget`; nothing when no such
// service runs or the bus does not answer in time. Never starts the daemon.
std::optional<QString> activeProfile(std::chrono::milliseconds budget = answerBudget);

// Whether the profile read by `read` (the daemon's when empty) saves power.
bool isPowerSaverOn(const std::function<std::optional<QString>()>& read = {});

// Tells on the GUI thread that the daemon's answer to a question asked in the background came.
class Watcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void answered();
};
// Made on first use, which is on the GUI thread.
Watcher& watcher();

// Makes the core's Low Power Mode follow the daemon: a reading returns the last answer at once and
// asks the daemon again in the background, unless a question is still open.
void installLowPowerModeReader();

} // namespace nuvik::PowerProfiles
