#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "NuvikCore/Wine/CustomDLLs.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "Support/TestSupport.h"
#include "Support/WineTestSupport.h"

using namespace nuvik;
namespace fs = std::filesystem;

namespace {

// Runs loader.exe on one DLL name with the given DLL overrides; returns its exit code and output.
test::WineSandbox::Run runLoader(const test::WineSandbox& sandbox, const std::string& dllName,
                                 const std::string& overrides) {
    return sandbox.run("WINEDLLOVERRIDES='" + overrides + "' timeout 120 wine '" +
                       test::winFixture("loader.exe").string() + "' " + dllName);
}

} // namespace

// The probe DLL installed under the name of one of Wine's own DLLs is loaded in its place with the
// override entry, and removing it puts Wine's file back byte for byte.
TEST(CustomDLLsWine, InstalledDLLIsLoadedThroughItsOverrideAndRemovalRestoresWinesFile) {
    test::WineSandbox sandbox;
    const WinePrefix prefix(Uuid::random(), "Sandbox", sandbox.prefix(), "win64", Date::now(), PrefixOrigin::nuvik);
    const fs::path target = prefix.system32() / "xinput1_3.dll";
    ASSERT_TRUE(fs::is_regular_file(target)) << "Wine's own xinput1_3.dll is in the prefix";
    const std::string original = test::readFile(target);
    const std::string sandboxOverrides = sandbox.environment().at("WINEDLLOVERRIDES");

    const fs::path picked = sandbox.root() / "picked" / "XInput1_3.dll";
    fs::create_directories(picked.parent_path());
    fs::copy_file(test::winFixture("probe.dll"), picked);

    const CustomDLL dll = CustomDLLs::install(picked, prefix);
    EXPECT_EQ(dll, (CustomDLL{"xinput1_3.dll", PEMachine::x64}));
    EXPECT_EQ(test::readFile(target), test::readFile(picked));

    const auto entry = CustomDLLs::overrides({dll});
    ASSERT_EQ(entry, "xinput1_3=n,b");
    const auto probe = runLoader(sandbox, "xinput1_3.dll", sandboxOverrides + ";" + *entry);
    EXPECT_EQ(probe.status, 42) << "our probe was loaded\n" << probe.output;
    // 3: a DLL was loaded but it has no probe export, so it is Wine's own.
    const auto own = runLoader(sandbox, "xinput1_3.dll", sandboxOverrides);
    EXPECT_EQ(own.status, 3) << "without the entry Wine's own DLL wins\n" << own.output;

    sandbox.stopServer();
    CustomDLLs::remove(dll, prefix);
    EXPECT_EQ(test::readFile(target), original);
    EXPECT_FALSE(fs::exists(prefix.system32() / "xinput1_3.dll.nuvik-original"));
    const auto restored = runLoader(sandbox, "xinput1_3.dll", sandboxOverrides + ";" + *entry);
    EXPECT_EQ(restored.status, 3) << "after removal Wine's own DLL is back\n" << restored.output;
}
