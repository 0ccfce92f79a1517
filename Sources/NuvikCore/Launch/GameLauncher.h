// Runs games, environment initialisation and setup programs as launch sessions: at most one running
// session per job id, each with a log file named after the job and the time.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Launch/LaunchSession.h"

namespace nuvik {

class GameLauncher {
public:
    // Seconds between SIGTERM and SIGKILL when a job is stopped.
    static constexpr double stopGrace = 3;

    // The folder need not exist; each session creates it when it opens its log file.
    explicit GameLauncher(std::filesystem::path logsDirectory);

    const std::filesystem::path& logsDirectory() const { return logsDirectory_; }

    // The last session started for the id, running or finished; null when there is none.
    std::shared_ptr<LaunchSession> session(const Uuid& gameID) const;

    // Starts the command as a new session for the id, replacing the id's ended session. Throws
    // NuvikError::alreadyRunning while the id's session runs (or is being launched), and passes on
    // NuvikError::launchFailed from the start (the failed session then stays in the table).
    std::shared_ptr<LaunchSession> launch(const Uuid& gameID, std::string_view gameName, LaunchCommand command,
                                          LaunchSession::LineHandler onLine = {});

    // logsDirectory / (slug of the name + "-" + the local time as "yyyyMMdd-HHmmss" + ".log").
    std::filesystem::path logFileURL(std::string_view name, std::chrono::system_clock::time_point date) const;

    // True when a running session for the id was asked to stop (SIGKILL follows after stopGrace).
    bool stop(const Uuid& gameID);

private:
    // logFileURL, with "-2", "-3"... before ".log" when that file exists or was just handed out, so
    // that two launches in the same second never share (and truncate) one file.
    std::filesystem::path claimLogFile(std::string_view name, std::chrono::system_clock::time_point date);

    const std::filesystem::path logsDirectory_;
    mutable std::mutex lock_;
    std::map<Uuid, std::shared_ptr<LaunchSession>> sessions_;
    // Ids between their check and their session's start, so that concurrent launches exclude each other.
    std::set<Uuid> launching_;
    // Log files handed out during the current second of launch times.
    std::set<std::filesystem::path> claimedLogFiles_;
    std::string claimedSecond_;
};

} // namespace nuvik
