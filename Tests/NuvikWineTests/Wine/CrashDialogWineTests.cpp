/*
 * Runs the registry command that turns off Wine's crash dialog and reads the setting back from the
 * prefix's files, before and after.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/CrashDialog.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

TEST(CrashDialogWine, RegAddTurnsTheDialogOff) {
    test::WineSandbox sandbox;
    const WinePrefix prefix(Uuid::random(), "Crash", sandbox.prefix(), std::nullopt, "win64", Date::now(),
                            PrefixOrigin::nuvik);
    ASSERT_FALSE(CrashDialog::isOff(prefix));
    // Supplies the Wine program and environment that the registry command is derived from.
    // Game.exe itself is never started, so it need not exist.
    const LaunchCommand game("/usr/bin/wine", {"Game.exe"}, sandbox.environment(), sandbox.root(), true);
    auto session = LaunchSession::create(CrashDialog::turnOffCommand(game));
    session->start();
    EXPECT_EQ(session->waitUntilExit(120), LaunchState::exited(0)) << session->fullLog();
    // user.reg changes only when the server flushes.
    sandbox.stopServer();
    EXPECT_TRUE(CrashDialog::isOff(prefix));
}

} // namespace
} // namespace nuvik
