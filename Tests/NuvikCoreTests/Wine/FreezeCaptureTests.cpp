/*
 * Checks how a stuck game gets its threads saved, with a shell script in place of Wine that plays
 * both the game and the debugger. The tests go from the parts to the whole: the budget that limits
 * captures, the debugger command and report name derived from a launch, a single capture with its
 * time limit, and a watched session whose output sets off a capture. The last test is separate and
 * checks which ends of a run switch the DLSS translation off.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Wine/DLSSSafety.h"
#include "NuvikCore/Wine/FreezeCapture.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::TempDir;
using test::writeFile;
using Clock = std::chrono::system_clock;

// Stands in for wine: as the debugger it prints a backtrace (or hangs when asked to), otherwise it
// prints the lines of the game.
fs::path fakeWine(const TempDir& dir) {
    const fs::path script = dir / "wine";
    writeFile(script, "#!/bin/sh\n"
                      "if [ \"$1\" = winedbg ]; then\n"
                      "  echo \"debugger $2 $3 WINEDEBUG=$WINEDEBUG\"\n"
                      "  if [ -n \"$HANG\" ]; then exec sleep 30; fi\n"
                      "  exit 0\n"
                      "fi\n"
                      "echo 'err:ntdll:RtlpWaitForCriticalSection section 0x1 wait timed out in thread 0024'\n"
                      "sleep 0.3\n"
                      "echo 'wait timed out in thread 0028'\n"
                      "sleep 3\n");
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST(FreezeCapture, BudgetAllowsLimitAndSpacing) {
    FreezeCapture::Budget budget(3, 60);
    const Clock::time_point zero{};
    std::vector<int> allowed;
    // With 3 captures at least 60 seconds apart: 0 passes, 30 is too early, 61 passes, 62 is too
    // early, 130 passes as the third, and 200 is far enough but the limit is used up. 61 comes
    // only 31 seconds after the refused 30, so a refusal doesn't restart the spacing.
    for (int seconds : {0, 30, 61, 62, 130, 200})
        if (budget.allow(zero + std::chrono::seconds(seconds)))
            allowed.push_back(seconds);
    EXPECT_EQ(allowed, (std::vector<int>{0, 61, 130}));
}

TEST(FreezeCapture, CommandAndReportNames) {
    LaunchCommand game("/opt/wine/bin/wine", {"Game.exe"}, {{"WINEDEBUG", "+seh"}, {"WINEPREFIX", "/p"}}, "/g", true);
    game.notes = {"n"};
    // The debugger keeps the game's executable and WINEPREFIX, so it joins the same environment,
    // but WINEDEBUG is overridden to keep debug output out of the report. The game's arguments,
    // folder and notes are dropped.
    EXPECT_EQ(FreezeCapture::command(game),
              LaunchCommand("/opt/wine/bin/wine", {"winedbg", "--command", "bt all"},
                            {{"WINEDEBUG", "-all"}, {"WINEPREFIX", "/p"}}, std::nullopt, false));

    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 7;
    local.tm_min = 5;
    local.tm_sec = 9;
    // Lets mktime decide about summer time. The moment is built from local time, so the expected
    // 070509 holds in any time zone.
    local.tm_isdst = -1;
    const auto date = Clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(FreezeCapture::reportURL("/logs/game-A.log", date), fs::path("/logs/game-A-threads-070509.txt"));

    // Two captures in the same second never share a file.
    TempDir dir;
    const fs::path log = dir / "game-A.log";
    // Nothing is written between these calls, so reserving a name must itself claim it; the second
    // caller gets the suffix -2.
    EXPECT_EQ(FreezeCapture::reserveReportURL(log, date), dir / "game-A-threads-070509.txt");
    EXPECT_EQ(FreezeCapture::reserveReportURL(log, date), dir / "game-A-threads-070509-2.txt");
    EXPECT_EQ(FreezeCapture::reserveReportURL(log, date), dir / "game-A-threads-070509-3.txt");
}

TEST(FreezeCapture, CaptureFinishesOrIsStopped) {
    TempDir dir;
    const LaunchCommand game(fakeWine(dir), {"Game.exe"}, {{"WINEPREFIX", dir.path().string()}}, std::nullopt, true);
    EXPECT_TRUE(FreezeCapture::capture(game, dir / "done.txt", 20));
    // The script prints its second and third arguments, so this also shows that "bt all" arrives
    // as one argument; split up, only "bt" would stand before WINEDEBUG.
    EXPECT_NE(readFile(dir / "done.txt").find("debugger --command bt all WINEDEBUG=-all"), std::string::npos);

    LaunchCommand hanging = game;
    // Reaches the script only because the capture hands the game's environment on to the debugger.
    hanging.environment["HANG"] = "1";
    const auto started = std::chrono::steady_clock::now();
    // Running out of time is reported as false, not as an exception, and what the debugger printed
    // until then stays in the file.
    EXPECT_FALSE(FreezeCapture::capture(hanging, dir / "hung.txt", 0.5));
    // The debugger was stopped (SIGTERM ends the sleep) well before its own 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_NE(readFile(dir / "hung.txt").find("debugger"), std::string::npos);

    LaunchCommand missing = game;
    missing.executable = dir / "no-such-wine";
    // A debugger that can't be started at all throws, which sets it apart from one that was
    // stopped.
    EXPECT_THROW(FreezeCapture::capture(missing, dir / "never.txt", 5), NuvikError);
}

TEST(FreezeCapture, WatchCapturesOnTriggerWithinItsBudget) {
    TempDir dir;
    const LaunchCommand game(fakeWine(dir), {"Game.exe"}, {{"WINEPREFIX", dir.path().string()}}, std::nullopt, true);
    auto session = LaunchSession::create(game, dir / "game-A.log");
    std::atomic<int> previousCalls{0};
    // Set before the watch begins, which has to keep passing lines on to it.
    session->setOnLine([&](const LogLine&) { ++previousCalls; });
    std::mutex savedLock;
    std::vector<fs::path> saved;
    session->start();
    FreezeCapture::watch(session, 1, 60, [&](const fs::path& report) {
        std::lock_guard guard(savedLock);
        saved.push_back(report);
    });
    // Contains the trigger words but comes from the session and not from the game's output.
    session->note("wait timed out in thread from a note");
    session->waitUntilExit(20);
    // The report is delivered from elsewhere and may arrive after the game has ended, so the test
    // polls for up to 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard guard(savedLock);
            if (!saved.empty())
                break;
        }
        // Sleeps outside the block that holds the lock, or the callback could hardly get in to add
        // its report.
        std::this_thread::sleep_for(50ms);
    }
    // Gives an unwanted second report time to arrive before they are counted.
    std::this_thread::sleep_for(300ms);
    std::lock_guard guard(savedLock);
    // Ends the test on a wrong count, since the lines below read the first element.
    ASSERT_EQ(saved.size(), 1u) << session->fullLog();
    EXPECT_EQ(saved[0].parent_path(), dir.path());
    EXPECT_TRUE(saved[0].filename().string().starts_with("game-A-threads-")) << saved[0];
    EXPECT_NE(readFile(saved[0]).find("debugger --command bt all"), std::string::npos);
    EXPECT_GT(previousCalls, 0);
    const std::string log = session->fullLog();
    EXPECT_NE(log.find("[Nuvik] A thread is stuck waiting on a lock; saving every thread\u2019s backtrace to " +
                       saved[0].filename().string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[Nuvik] Saved thread backtraces to "), std::string::npos) << log;
    // Only one report beside the log: the note and the second trigger took nothing.
    int reports = 0;
    for (const auto& item : fs::directory_iterator(dir.path()))
        reports += item.path().filename().string().find("-threads-") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST(FreezeCapture, SessionWithoutLogFileIsLeftAlone) {
    auto session = LaunchSession::create(LaunchCommand("/bin/true", {}, {}, std::nullopt, false));
    int calls = 0;
    session->setOnLine([&](const LogLine&) { ++calls; });
    FreezeCapture::watch(session, 3, 60, [](const fs::path&) {});
    session->note("x");
    // A note reaches the line handler before note() returns, so one call shows that the watch
    // neither removed nor doubled the handler.
    EXPECT_EQ(calls, 1);
}

TEST(DLSSSafety, EarlyCrashesTurnTheTranslationOff) {
    struct Case {
        LaunchState state;
        double ranFor;
        bool turnOff;
    };
    // The translation is turned off for a failed start, a non-zero exit or a crash signal, and
    // only below 180: 179.9 counts, 180 doesn't. SIGKILL and SIGTERM usually mean that somebody
    // stopped the game, so they don't count as crashes.
    const Case cases[] = {
        {LaunchState::exited(1), 180, false},
        {LaunchState::exited(1), 179.9, true},
        {LaunchState::exited(0), 10, false},
        {LaunchState::failed("no"), 1, true},
        {LaunchState::terminatedBySignal(SIGILL), 5, true},
        {LaunchState::terminatedBySignal(SIGABRT), 5, true},
        {LaunchState::terminatedBySignal(SIGBUS), 5, true},
        {LaunchState::terminatedBySignal(SIGSEGV), 5, true},
        {LaunchState::terminatedBySignal(SIGKILL), 5, false},
        {LaunchState::terminatedBySignal(SIGTERM), 5, false},
        {LaunchState::running(3), 5, false},
        {LaunchState::idle(), 5, false},
        {LaunchState::terminatedBySignal(SIGSEGV), 200, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DLSSSafety::shouldTurnOff(c.state, c.ranFor), c.turnOff) << c.state.summary() << " " << c.ranFor;
}

} // namespace
} // namespace nuvik
