/*
 * Runs the DLSS registry command against a sandboxed Wine prefix and checks that the path, absent
 * at first, is found once the command has exited with 0 and the server has stopped.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/MetalFXDLSS.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

TEST(MetalFXDLSSWine, RegistryCommandWritesTheValueWineThenReports) {
    test::WineSandbox sandbox;
    const WinePrefix prefix(Uuid::random(), "DLSS", sandbox.prefix(), std::nullopt, "win64", Date::now(),
                            PrefixOrigin::nuvik);
    // Without this check, a sandbox that already held the path would let the final expectation
    // pass whatever the command did.
    ASSERT_FALSE(MetalFXDLSS::hasRegistryPath(prefix));
    const LaunchCommand game("/usr/bin/wine", {}, sandbox.environment(), std::nullopt, true);
    auto session = LaunchSession::create(MetalFXDLSS::registryCommand(game));
    session->start();
    EXPECT_EQ(session->waitUntilExit(120), LaunchState::exited(0)) << session->fullLog();
    // system.reg changes only when the server flushes.
    sandbox.stopServer();
    EXPECT_TRUE(MetalFXDLSS::hasRegistryPath(prefix));
}

} // namespace
} // namespace nuvik
