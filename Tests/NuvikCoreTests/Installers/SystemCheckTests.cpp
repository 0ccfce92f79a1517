/*
 * Checks what SystemCheck reports about disk space, system version and processor. Several tests
 * put a HostInfoScope in force first, so the answer follows from the values it was given. The two
 * tests whose names start with Real use none and compare with uname and fs::space on the running
 * machine.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <vector>

#include "NuvikCore/Installers/SystemCheck.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::HostInfoScope;
using test::TempDir;

TEST(SystemCheck, GigabytesRoundsToOneDecimal) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // A gigabyte here is 1'000'000'000 bytes. So 1'260'000'000 is 1.26 and shows as 1.3, while
    // 149'999'999 stays just below 0.15 and shows as 0.1.
    const Case cases[] = {
        {0, "0.0 GB"},
        {2'999'999'999, "3.0 GB"},
        {SystemCheck::requiredFreeBytes, "3.0 GB"},
        {1'260'000'000, "1.3 GB"},
        {149'999'999, "0.1 GB"},
        {512'000'000'000, "512.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemCheck::gigabytes(c.bytes), c.text) << c.bytes;
}

TEST(SystemCheck, VersionTextLeavesOutThePatchNumber) {
    HostInfoScope host;
    host.system("macOS", 15, 0, 1);
    EXPECT_EQ(SystemCheck::macOSVersion(), "macOS 15.0");
    host.system("macOS", 14, 6, 0);
    EXPECT_EQ(SystemCheck::macOSVersion(), "macOS 14.6");
}

TEST(SystemCheck, RealVersionNamesThisSystemAndItsRelease) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const auto version = HostInfo::operatingSystemVersion();
    EXPECT_EQ(version.name, names.sysname);
    // The release starts with the major number, then "." and the minor one.
    const std::string release = names.release;
    EXPECT_TRUE(release.starts_with(std::to_string(version.major) + "." + std::to_string(version.minor))) << release;
    EXPECT_EQ(SystemCheck::macOSVersion(),
              std::string(names.sysname) + " " + std::to_string(version.major) + "." + std::to_string(version.minor));
}

TEST(SystemCheck, ProcessorComesFromTheHost) {
    HostInfoScope host;
    host.appleSilicon(true);
    EXPECT_TRUE(SystemCheck::isAppleSilicon());
    host.appleSilicon(false);
    EXPECT_FALSE(SystemCheck::isAppleSilicon());
}

TEST(SystemCheck, FreeBytesMeasuresTheNearestExistingFolder) {
    TempDir dir;
    fs::create_directories(dir / "Support");
    struct Case {
        fs::path folder;
        fs::path measured;
    };
    // The empty last part in the Support case makes the path end in a slash, and the search
    // upwards must still arrive at "Support" without one.
    const Case cases[] = {
        {dir.path(), dir.path()},
        // Neither "Runtimes" nor the support folder around it exists yet.
        {dir / "Missing" / "Nuvik" / "Runtimes", dir.path()},
        {dir / "Support" / "Runtimes" / "", dir / "Support"},
        {"/", "/"},
        {"/nuvik-no-such-folder/a/b", "/"},
    };
    for (const auto& c : cases) {
        // A new scope and a new list per case keep the paths asked for in one case out of the
        // next.
        HostInfoScope host;
        std::vector<fs::path> asked;
        host.capacityReader([&](const fs::path& path) -> std::optional<std::int64_t> {
            asked.push_back(path);
            return 42;
        });
        EXPECT_EQ(SystemCheck::freeBytes(c.folder), 42) << c.folder;
        // Comparing the whole list also proves that the capacity is read once, with no failed
        // tries on the missing folders below.
        EXPECT_EQ(asked, std::vector<fs::path>{c.measured}) << c.folder;
    }
}

TEST(SystemCheck, FreeBytesIsNothingWhenTheVolumeCannotBeQueried) {
    HostInfoScope host;
    host.freeBytes(std::nullopt);
    EXPECT_EQ(SystemCheck::freeBytes("/"), std::nullopt);
}

TEST(SystemCheck, RealFreeBytesAgreeWithTheFileSystem) {
    TempDir dir;
    // Neither folder exists, so the reading comes from the volume of the temporary folder, the one
    // fs::space is asked about.
    const auto free = SystemCheck::freeBytes(dir / "not" / "yet");
    ASSERT_TRUE(free.has_value());
    const auto space = fs::space(dir.path());
    // Other processes write meanwhile; the two readings are close, not equal.
    EXPECT_GT(*free, 0);
    // The tolerance is 1e9 bytes, one gigabyte as gigabytes() counts it.
    EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(space.available), 1e9);
}

} // namespace
} // namespace nuvik
