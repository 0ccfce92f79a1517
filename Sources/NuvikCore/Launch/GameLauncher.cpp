/*
 * A launch marks its id as launching, checks the id's previous session, claims a log file name,
 * and puts the new session in the table before starting it. One mutex covers the table, the marks
 * and the claimed names, and it is released before a session is started, stopped or asked for its
 * state. Lookups return shared pointers, so a session replaced in the table lives on while a
 * caller holds it.
 */
#include "NuvikCore/Launch/GameLauncher.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Launch/WineTemporaryFiles.h"
#include "NuvikCore/Platform/PlatformPaths.h"
#include "NuvikCore/Platform/Process.h"
#include "NuvikCore/Wine/PrefixManager.h"

namespace nuvik {

namespace {

// "yyyyMMdd-HHmmss" in the local time zone; digits only, so no locale can change it.
std::string timestamp(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

GameLauncher::GameLauncher(std::filesystem::path logsDirectory) : logsDirectory_(std::move(logsDirectory)) {}

std::shared_ptr<LaunchSession> GameLauncher::session(const Uuid& gameID) const {
    std::lock_guard guard(lock_);
    const auto found = sessions_.find(gameID);
    return found == sessions_.end() ? nullptr : found->second;
}

std::filesystem::path GameLauncher::logFileURL(std::string_view name,
                                               std::chrono::system_clock::time_point date) const {
    return logsDirectory_ / (PrefixManager::slug(name) + "-" + timestamp(date) + ".log");
}

std::filesystem::path GameLauncher::claimLogFile(std::string_view name, std::chrono::system_clock::time_point date) {
    const std::string stamp = timestamp(date);
    const std::string stem = PrefixManager::slug(name) + "-" + stamp;
    std::lock_guard guard(lock_);
    // A different stamp gives different names, so claims made under the previous one are dropped
    // and the set stays small.
    if (claimedSecond_ != stamp) {
        claimedSecond_ = stamp;
        claimedLogFiles_.clear();
    }
    std::filesystem::path candidate = logsDirectory_ / (stem + ".log");
    // A claimed file appears on disk only once its session starts, so the set and the disk are
    // both checked. With stem.log and stem-2.log taken, the result is stem-3.log.
    for (int n = 2;; ++n) {
        std::error_code ec;
        // Links are not followed, so a dangling link also counts as taken.
        const bool onDisk =
            std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found;
        if (!claimedLogFiles_.contains(candidate) && !onDisk)
            break;
        candidate = logsDirectory_ / (stem + "-" + std::to_string(n) + ".log");
    }
    claimedLogFiles_.insert(candidate);
    return candidate;
}

std::shared_ptr<LaunchSession> GameLauncher::launch(const Uuid& gameID, std::string_view gameName,
                                                    LaunchCommand command, LaunchSession::LineHandler onLine) {
    std::shared_ptr<LaunchSession> previous;
    {
        std::lock_guard guard(lock_);
        if (launching_.contains(gameID))
            throw NuvikError::alreadyRunning();
        const auto found = sessions_.find(gameID);
        if (found != sessions_.end())
            previous = found->second;
        launching_.insert(gameID);
    }
    // Erases the id on every way out, including a throw from start(); a leftover mark would block
    // the id's later launches.
    struct LaunchingMark {
        GameLauncher& launcher;
        const Uuid& id;
        ~LaunchingMark() {
            std::lock_guard guard(launcher.lock_);
            launcher.launching_.erase(id);
        }
    } mark{*this, gameID};
    // The session's state is read under its own lock, never while the table's lock is held; the
    // mark keeps a concurrent launch of the id out meanwhile.
    if (previous && previous->state().isRunning())
        throw NuvikError::alreadyRunning();

    const auto logFile = claimLogFile(gameName, std::chrono::system_clock::now());
    auto session = LaunchSession::create(std::move(command), logFile);
    session->setOnLine(std::move(onLine));
    {
        std::lock_guard guard(lock_);
        // The local previous still holds the replaced session, so its destructor, which may wait
        // for a log file to close, cannot run under this lock.
        sessions_[gameID] = session;
    }

    const int removed = WineTemporaryFiles::removeDeadLinks(PlatformPaths::temporaryDirectory());
    if (removed > 0) {
        // Stored before the start, so the log file (opened and truncated by the start) does not hold it.
        session->note("Removed " + std::to_string(removed) + " out-of-date Wine link" + (removed == 1 ? "" : "s") +
                      " from the temporary folder");
    }

    session->start();
    return session;
}

bool GameLauncher::stop(const Uuid& gameID) {
    // The table's lock is free again before the session's stop, which can call the line handler; a
    // handler calling back into the launcher would otherwise deadlock.
    std::shared_ptr<LaunchSession> found = session(gameID);
    return found && found->stop(stopGrace);
}

} // namespace nuvik
