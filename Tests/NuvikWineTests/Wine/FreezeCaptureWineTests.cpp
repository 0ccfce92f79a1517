/*
 * Starts a program whose threads deadlock and checks that the watcher saves one backtrace report
 * beside the session's log. The watcher follows the session's output and passes the path of each
 * report to a callback, which shares a locked list with the test. The test waits for the first
 * report, allows time for an unwanted second one, then stops the program and reads the file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/FreezeCapture.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FreezeCaptureWine, DeadlockedGameGetsOneBacktraceReport) {
    const fs::path program = test::winFixture("deadlock.exe");
    if (!fs::exists(program))
        GTEST_SKIP() << "MinGW test programs were not built";
    test::WineSandbox sandbox;
    auto environment = sandbox.environment();
    // Wine's error lines on, and the debugger allowed, for this game.
    environment["WINEDEBUG"] = "fixme-all";
    // This replaces the sandbox's own override list. Wine's debugger is not named in it and so can
    // start.
    environment["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
    const fs::path log = sandbox.root() / "logs" / "deadlock-A.log";
    fs::create_directories(log.parent_path());
    auto session = LaunchSession::create(
        LaunchCommand("/usr/bin/wine", {program.string()}, environment, std::nullopt, false), log);
    std::mutex lock;
    std::vector<fs::path> saved;
    session->start();
    // The callback may run on another thread while the test polls the list, so both sides take the
    // lock.
    FreezeCapture::watch(session, 3, 60, [&](const fs::path& report) {
        std::lock_guard guard(lock);
        saved.push_back(report);
    });
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The lock is released at the end of this inner block, before the sleep; held any
            // longer, it would keep the callback from adding its report.
            std::lock_guard guard(lock);
            if (!saved.empty())
                break;
        }
        std::this_thread::sleep_for(200ms);
    }
    // Both threads report their timed-out wait at about the same time: the spacing allows one capture.
    std::this_thread::sleep_for(3s);
    session->stop(3);
    session->waitUntilExit(30);
    // Taken again because a late callback could still touch the list after the program has ended.
    std::lock_guard guard(lock);
    // Has to be an ASSERT, since the lines below read the first element.
    ASSERT_EQ(saved.size(), 1u) << session->fullLog();
    EXPECT_EQ(saved[0].parent_path(), log.parent_path());
    // The report takes its name from the log's name without the extension: deadlock-A.log gives
    // deadlock-A-threads- and a changing part.
    EXPECT_TRUE(saved[0].filename().string().starts_with("deadlock-A-threads-")) << saved[0];
    EXPECT_EQ(saved[0].extension(), ".txt");
    const std::string report = test::readFile(saved[0]);
    EXPECT_NE(report.find("[Nuvik] Starting"), std::string::npos) << report;
    EXPECT_NE(report.find("Backtracing"), std::string::npos) << report;
    EXPECT_NE(session->fullLog().find("wait timed out in thread"), std::string::npos);
}

} // namespace
} // namespace nuvik
