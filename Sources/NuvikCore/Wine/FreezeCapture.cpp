/*
 * Hooks into a session's line handler and, when a line contains the trigger text and the budget
 * allows it, reserves a report file and starts a detached thread that runs the debugger into it.
 * The handler and the thread hold the session only weakly, while the handler owns the budget, so
 * its count lasts as long as the watch.
 */
#include "NuvikCore/Wine/FreezeCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <thread>

#include "NuvikCore/Base/NuvikError.h"

namespace nuvik::FreezeCapture {
namespace fs = std::filesystem;
namespace {

constexpr double captureTimeout = 120;
constexpr double stopGrace = 3;

std::string timeText(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace

bool Budget::allow(std::chrono::system_clock::time_point date) {
    std::lock_guard guard(lock_);
    if (used_ >= limit_)
        return false;
    // A refused call leaves last_ alone, so spacing is measured from the last allowed capture:
    // with a spacing of 60, captures at 0 and 60 pass and one at 59 does not. A date earlier than
    // last_ is refused too.
    if (last_ && std::chrono::duration<double>(date - *last_).count() < spacing_)
        return false;
    ++used_;
    last_ = date;
    return true;
}

LaunchCommand command(const LaunchCommand& like) {
    LaunchCommand result = like.like({"winedbg", "--command", "bt all"});
    result.environment["WINEDEBUG"] = "-all";
    return result;
}

fs::path reportURL(const fs::path& logFile, std::chrono::system_clock::time_point date) {
    return logFile.parent_path() / (logFile.stem().string() + "-threads-" + timeText(date) + ".txt");
}

fs::path reserveReportURL(const fs::path& logFile, std::chrono::system_clock::time_point date) {
    const fs::path base = reportURL(logFile, date);
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate =
            n == 1 ? base : base.parent_path() / (base.stem().string() + "-" + std::to_string(n) + ".txt");
        // O_EXCL makes the existence check and the creation one step, so two captures in the same
        // second cannot get the same name: the first gets "game-threads-140305.txt", the second
        // "game-threads-140305-2.txt".
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            return candidate; // the session's own open reports what is wrong with the folder
    }
    return base;
}

bool capture(const LaunchCommand& like, const fs::path& report, double timeout) {
    auto session = LaunchSession::create(command(like), report);
    session->start();
    if (session->waitUntilExit(timeout).isFinal())
        return true;
    // Never left running: stop it and wait for the end, which SIGKILL brings after the grace.
    session->stop(stopGrace);
    session->waitUntilExit(stopGrace + 5);
    return false;
}

void watch(const std::shared_ptr<LaunchSession>& session, int limit, double spacing,
           std::function<void(const fs::path&)> saved) {
    if (!session || !session->logFile())
        return;
    auto budget = std::make_shared<Budget>(limit, spacing);
    auto previous = session->onLine();
    std::weak_ptr<LaunchSession> weak = session;
    // The session keeps this handler, so capturing a shared pointer to it would form a cycle and
    // keep it alive forever.
    session->setOnLine([weak, budget, previous, saved = std::move(saved)](const LogLine& line) {
        if (previous)
            previous(line);
        auto session = weak.lock();
        if (!session || line.stream == LogLine::Stream::nuvik)
            return;
        // The text is tested first, so ordinary lines use up none of the budget.
        if (line.text.find(trigger) == std::string::npos || !budget->allow(line.date))
            return;
        const fs::path report = reserveReportURL(*session->logFile(), std::chrono::system_clock::now());
        session->note("A thread is stuck waiting on a lock; saving every thread\u2019s backtrace to " +
                      report.filename().string());
        const LaunchCommand like = session->command();
        // The thread works from a copy of the command, so a capture can go on after the session is
        // gone; its notes are then dropped.
        std::thread([weak, like, report, saved] {
            auto note = [&](const std::string& text) {
                if (auto session = weak.lock())
                    session->note(text);
            };
            try {
                if (capture(like, report, captureTimeout))
                    note("Saved thread backtraces to " + report.string());
                else
                    note("winedbg did not finish; saved what it printed to " + report.string());
            } catch (const std::exception& e) {
                note(std::string("Could not save thread backtraces: ") + e.what());
                return;
            }
            // Also reached after a timeout, since the partial output is still worth handing over;
            // only a failed capture skips it.
            if (saved)
                saved(report);
        }).detach();
    });
}

} // namespace nuvik::FreezeCapture
