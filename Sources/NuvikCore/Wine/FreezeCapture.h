// Saves every thread's backtrace when a game hangs on a lock: a watch on a launch session's output
// runs Wine's debugger once Wine reports a timed-out wait, within a budget of captures.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "NuvikCore/Launch/LaunchSession.h"

namespace nuvik::FreezeCapture {

inline constexpr std::string_view trigger = "wait timed out in thread";

// How many captures one watch may start, and how far apart.
class Budget {
public:
    Budget(int limit, double spacing) : limit_(limit), spacing_(spacing) {}
    // Takes one capture from the budget when one is allowed at `date`.
    bool allow(std::chrono::system_clock::time_point date);

private:
    std::mutex lock_;
    const int limit_;
    const double spacing_;
    int used_ = 0;
    std::optional<std::chrono::system_clock::time_point> last_;
};

// `wine winedbg --command "bt all"` in the same environment, with Wine's own logging off.
LaunchCommand command(const LaunchCommand& like);
// Beside the log: "<log name without extension>-threads-HHmmss.txt", the time in the local zone.
std::filesystem::path reportURL(const std::filesystem::path& logFile, std::chrono::system_clock::time_point date);
// `reportURL`, with "-2", "-3"... before ".txt" when that file exists already; the file returned is
// created empty so that a capture started at the same moment picks another name.
std::filesystem::path reserveReportURL(const std::filesystem::path& logFile,
                                       std::chrono::system_clock::time_point date);
// Runs the debugger with its output logged to `report`; true when it finished within `timeout`
// seconds. A debugger still running then is stopped, and waited for. Throws NuvikError::launchFailed
// when it cannot be started. Blocks.
bool capture(const LaunchCommand& like, const std::filesystem::path& report, double timeout);
// Watches the session's lines (a session without a log file is left alone); `saved` gets each report
// file written. Captures run on a thread of their own, never on the reader that saw the line.
void watch(const std::shared_ptr<LaunchSession>& session, int limit, double spacing,
           std::function<void(const std::filesystem::path&)> saved);

} // namespace nuvik::FreezeCapture
