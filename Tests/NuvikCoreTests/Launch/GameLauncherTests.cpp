/*
 * Runs real shell commands through the launcher, which keeps one session per game id, and checks
 * when a launch is accepted, what stays in its table and how the log files are named. Each
 * launching test has its own temporary folder for the logs. A launch returns a session whose
 * process runs on by itself, so the tests wait for its exit before they judge the outcome, and
 * poll the log file, which may be completed a little later.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Launch/GameLauncher.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the script with sh, without extra variables or a working folder. The final false means that
// the session does not wait for processes the script leaves behind.
LaunchCommand shell(const std::string& script) {
    return LaunchCommand("/bin/sh", {"-c", script}, {}, std::nullopt, false);
}

// std::tm counts years from 1900 and months from 0, so 2026 and March are stored as 126 and 2.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime find out whether daylight saving time applies on that date; a
    // fixed 0 would move summer times by an hour where it does.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Points the temporary folder of launches at a folder of the test's own for as long as it lives.
class TemporaryFolderOverride {
public:
    // The old value is copied into a string of its own, because the pointer from getenv may no
    // longer be valid after setenv. The environment belongs to the whole process, so overrides
    // must be nested and not overlap.
    explicit TemporaryFolderOverride(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR"))
            previous_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderOverride() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    // Empty when the variable was not set at all, which differs from being set to an empty text;
    // the destructor then removes it again.
    std::optional<std::string> previous_;
};

bool hasLine(const std::shared_ptr<LaunchSession>& session, const std::string& text) {
    for (const auto& line : session->lines()) {
        if (line.text == text)
            return true;
    }
    return false;
}

TEST(GameLauncher, NamesLogFilesFromTheSlugAndTheLocalTime) {
    const GameLauncher launcher("/logs");
    const auto date = localTime(2026, 3, 4, 5, 6, 7);
    EXPECT_EQ(launcher.logFileURL("Star Voyage 2: Return", date),
              fs::path("/logs/star-voyage-2-return-20260304-050607.log"));
    // A name without a usable character gives an empty slug, and the hyphen before the date stays.
    // In the next case accented letters are kept in lower case, and the spaces and the dash
    // between the words shrink to one hyphen.
    EXPECT_EQ(launcher.logFileURL("!!!", date), fs::path("/logs/-20260304-050607.log"));
    EXPECT_EQ(launcher.logFileURL("\xC3\x89t\xC3\xA9 \xE2\x80\x94 Caf\xC3\xA9", localTime(2025, 12, 31, 23, 59, 59)),
              fs::path("/logs/\xC3\xA9t\xC3\xA9-caf\xC3\xA9-20251231-235959.log"));
}

TEST(GameLauncher, RefusesASecondLaunchWhileTheFirstRuns) {
    test::TempDir dir;
    GameLauncher launcher(dir / "Logs");
    const Uuid id = Uuid::random();
    EXPECT_EQ(launcher.session(id), nullptr);
    EXPECT_FALSE(launcher.stop(id));

    // With exec the shell becomes the sleep process, so the signal sent by stop reaches it
    // directly and shows up as the session's end.
    auto first = launcher.launch(id, "Game", shell("exec sleep 10"));
    EXPECT_TRUE(first->state().isRunning());
    try {
        launcher.launch(id, "Game", shell("echo second"));
        ADD_FAILURE() << "second launch accepted";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::alreadyRunning);
        EXPECT_EQ(e.errorDescription(), "This game is already running.");
    }
    // The refused launch must not touch the table: if it replaced the entry, stop would no longer
    // reach the game that is running.
    EXPECT_EQ(launcher.session(id), first);
    EXPECT_TRUE(first->state().isRunning());
    // Another id is not blocked.
    auto other = launcher.launch(Uuid::random(), "Other", shell("true"));
    EXPECT_EQ(other->waitUntilExit(10), LaunchState::exited(0));

    EXPECT_TRUE(launcher.stop(id));
    EXPECT_EQ(first->waitUntilExit(10), LaunchState::terminatedBySignal(SIGTERM));
    EXPECT_FALSE(launcher.stop(id)) << "ended session";

    // An ended session is replaced by the next launch.
    auto again = launcher.launch(id, "Game", shell("echo again"));
    EXPECT_NE(again, first);
    EXPECT_EQ(launcher.session(id), again);
    EXPECT_EQ(again->waitUntilExit(10), LaunchState::exited(0));
}

// The error is thrown to the caller, and the session is kept under the id as well, so the failure
// can still be looked up. Since a failed session is not running, the next launch may take its
// place.
TEST(GameLauncher, FailedStartStaysInTheTableAndDoesNotBlock) {
    test::TempDir dir;
    GameLauncher launcher(dir / "Logs");
    const Uuid id = Uuid::random();
    LaunchCommand missing("/nonexistent/game", {}, {}, std::nullopt, false);
    try {
        launcher.launch(id, "Game", missing);
        ADD_FAILURE() << "started";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::launchFailed);
    }
    ASSERT_NE(launcher.session(id), nullptr);
    EXPECT_TRUE(launcher.session(id)->state().is<LaunchState::Failed>());
    auto next = launcher.launch(id, "Game", shell("true"));
    EXPECT_EQ(next->waitUntilExit(10), LaunchState::exited(0));
}

TEST(GameLauncher, LaunchesInTheSameSecondGetTheirOwnLogFiles) {
    test::TempDir dir;
    GameLauncher launcher(dir / "Logs");
    // Start at the beginning of a second so that all three launches fall into it.
    const auto now = std::chrono::system_clock::now();
    // From 12.70 s this sleeps until 13.02 s, which leaves about 980 ms for the three launches.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + 20ms);
    std::vector<std::shared_ptr<LaunchSession>> sessions;
    for (const char* word : {"first", "second", "third"}) {
        sessions.push_back(launcher.launch(Uuid::random(), "Same Name", shell(std::string("echo ") + word)));
    }
    for (const auto& session : sessions)
        EXPECT_EQ(session->waitUntilExit(10), LaunchState::exited(0));
    const std::string stem = sessions[0]->logFile()->stem().string();
    ASSERT_EQ(stem.rfind("same-name-", 0), 0u);
    // The exact length, 10 characters of slug and 15 of date and time, shows that the first file
    // got no number; numbering starts at 2 with the second launch.
    EXPECT_EQ(stem.size(), std::string("same-name-yyyyMMdd-HHmmss").size());
    EXPECT_EQ(*sessions[0]->logFile(), dir / "Logs" / (stem + ".log"));
    EXPECT_EQ(*sessions[1]->logFile(), dir / "Logs" / (stem + "-2.log"));
    EXPECT_EQ(*sessions[2]->logFile(), dir / "Logs" / (stem + "-3.log"));
    const char* words[] = {"first", "second", "third"};
    for (size_t i = 0; i < sessions.size(); ++i) {
        std::string text;
        // Waits at most about a second, 50 rounds of 20 ms, for the exit note to reach the file.
        for (int attempt = 0; attempt < 50 && text.find("Exited normally") == std::string::npos; ++attempt) {
            std::this_thread::sleep_for(20ms);
            text = test::readFile(*sessions[i]->logFile());
        }
        EXPECT_NE(text.find(std::string("] ") + words[i] + "\n"), std::string::npos) << text;
    }
}

TEST(GameLauncher, NotesTheRemovedLinksBeforeTheStartButNotInTheFile) {
    const struct {
        int links;
        const char* note;
    } cases[] = {
        {2, "[Nuvik] Removed 2 out-of-date Wine links from the temporary folder"},
        {1, "[Nuvik] Removed 1 out-of-date Wine link from the temporary folder"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        fs::create_directories(dir / "tmp" / "winetemp-x");
        for (int i = 0; i < c.links; ++i) {
            // The targets are never created, so each link points nowhere and counts as out of
            // date.
            fs::create_symlink(dir / ("gone-" + std::to_string(i)), dir / "tmp" / "winetemp-x" / std::to_string(i));
        }
        // Must be in place before the launch, which looks for the links in the folder named by
        // TMPDIR. Declared after dir, it is undone before that folder goes away.
        TemporaryFolderOverride tmp(dir / "tmp");
        GameLauncher launcher(dir / "Logs");
        std::vector<std::string> handled;
        std::mutex handledLock;
        // The handler can be called from another thread than the test's, hence the lock around the
        // shared list.
        auto session = launcher.launch(Uuid::random(), "Game", shell("echo hi"), [&](const LogLine& line) {
            std::lock_guard guard(handledLock);
            handled.push_back(line.text);
        });
        EXPECT_EQ(session->waitUntilExit(10), LaunchState::exited(0));
        EXPECT_EQ(session->lines().front().text, c.note);
        {
            std::lock_guard guard(handledLock);
            ASSERT_FALSE(handled.empty());
            EXPECT_EQ(handled.front(), c.note);
        }
        EXPECT_TRUE(hasLine(session, "hi"));
        std::string text;
        for (int attempt = 0; attempt < 50 && text.find("Exited normally") == std::string::npos; ++attempt) {
            std::this_thread::sleep_for(20ms);
            text = test::readFile(*session->logFile());
        }
        // The loop above has waited for the exit note, so the missing text is not just late.
        EXPECT_EQ(text.find("out-of-date"), std::string::npos);
        EXPECT_NE(text.find("] hi\n"), std::string::npos);
    }
}

} // namespace
} // namespace nuvik
