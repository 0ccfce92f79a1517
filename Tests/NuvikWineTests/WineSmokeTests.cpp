#include <gtest/gtest.h>

#include <filesystem>

#include "Support/TestSupport.h"

// The shared prefix made by the setup fixture is initialised and holds Wine's registry.
TEST(WinePrefixFixture, PrefixIsInitialised) {
    const auto prefix = nuvik::test::wineFixtureDir() / "prefix";
    EXPECT_TRUE(std::filesystem::exists(prefix / "system.reg"));
    EXPECT_TRUE(std::filesystem::is_directory(prefix / "drive_c" / "windows" / "system32"));
}
