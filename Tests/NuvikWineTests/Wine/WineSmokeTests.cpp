#include <gtest/gtest.h>

#include <filesystem>

#include "Support/TestSupport.h"

// The shared prefix made by the setup fixture is initialised and holds Wine's registry.
TEST(WinePrefixFixture, PrefixIsInitialised) {
    const auto prefix = nuvik::test::wineFixtureDir() / "prefix";
    EXPECT_TRUE(std::filesystem::exists(prefix / "system.reg"));
    EXPECT_TRUE(std::filesystem::is_directory(prefix / "drive_c" / "windows" / "system32"));
}

#include "Support/WineTestSupport.h"

// The MinGW console program runs under Wine in a sandbox copy and reports its exit code.
TEST(WinePrefixFixture, ConsoleProgramRunsInSandbox) {
    nuvik::test::WineSandbox sandbox;
    const auto exe = nuvik::test::winFixture("console.exe");
    const auto ran = sandbox.run("wine '" + exe.string() + "' 5");
    EXPECT_EQ(ran.status, 5) << ran.output;
}
