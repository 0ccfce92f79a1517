/*
 * Checks which executables the validator accepts for a game folder and how it fingerprints a file.
 * The fixture lays out real folders, symbolic links and copies of a working console program, so
 * paths are resolved by the file system itself. The validation tests build a Game from a folder
 * and a relative path, then compare the returned PEInfo or the error that was caught. The
 * fingerprint tests need no fixture: they write files, set modification times by hand and compare
 * the resulting strings.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Library/ExecutableValidator.h"
#include "NuvikCore/Library/Game.h"
#include "Support/HostInfoScope.h"
#include "Support/SyntheticPE.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using nuvik::test::SyntheticPE;
namespace fs = std::filesystem;

namespace {

Game makeGame(const fs::path& folder, const std::string& relative) {
    return Game(Uuid::random(), "Test Game", folder, relative);
}

// Turns the expected throw into a value that can be compared. If validation passes, a failure is
// recorded but the test goes on, so something must be returned. No test here expects
// alreadyRunning, so the comparison that follows fails as well.
NuvikError validationError(const Game& game) {
    try {
        ExecutableValidator::validate(game);
    } catch (const NuvikError& e) {
        return e;
    }
    ADD_FAILURE() << "validation passed";
    return NuvikError::alreadyRunning();
}

// Sets access and modification time to the same instant, so results do not depend on when the file
// was written. The ASSERT leaves only this helper on failure; the calling test continues.
void setModificationTime(const fs::path& file, long long seconds, long nanoseconds) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A layout of game folders with symbolic links in and out:
//   Games/Foo/Game.exe, Games/Foo/bin/, Games/FooBar/Game.exe, Games/Other/Game.exe,
//   Games/Foo/escape.exe -> ../Other/Game.exe, Games/Linked -> Foo, Games/Foo/inner.exe -> Game.exe
class ExecutableValidatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        games = dir.path() / "Games";
        foo = games / "Foo";
        fs::create_directories(foo / "bin");
        const std::string exe = test::readFile(test::winFixture("console.exe"));
        test::writeFile(foo / "Game.exe", exe);
        test::writeFile(games / "FooBar" / "Game.exe", exe);
        test::writeFile(games / "Other" / "Game.exe", exe);
        // A link's text is resolved from the folder that holds the link, so from Foo this one
        // leads to Games/Other/Game.exe, and the next stays within Foo.
        fs::create_symlink("../Other/Game.exe", foo / "escape.exe");
        fs::create_symlink("Game.exe", foo / "inner.exe");
        fs::create_symlink("Foo", games / "Linked");
    }
    test::TempDir dir;
    fs::path games, foo;
};

} // namespace

TEST_F(ExecutableValidatorTest, ExecutableMustStayInsideTheGameFolder) {
    struct Case {
        const char* label;
        fs::path folder;
        std::string relative;
    };
    // An existing and a missing target outside give the same error, so location is judged before
    // existence. FooBar guards against comparing paths as plain text, since "Games/FooBar" begins
    // with "Games/Foo". The empty path and the dot name the folder itself, which does not count as
    // a file inside it.
    const Case cases[] = {
        {"parent folder, file exists", foo, "../Other/Game.exe"},
        {"parent folder, file missing", foo, "../Other/Missing.exe"},
        {"sibling folder with the same name prefix", foo, "../FooBar/Game.exe"},
        {"link inside pointing outside", foo, "escape.exe"},
        {"empty relative path", foo, ""},
        {"only a dot", foo, "."},
        {"absolute-looking relative path climbing out", foo, "/../../Other/Game.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The error carries the relative path as it was given, not the resolved one.
        EXPECT_EQ(validationError(makeGame(c.folder, c.relative)), NuvikError::executableOutsideGameFolder(c.relative));
    }
    EXPECT_EQ(validationError(makeGame(foo, "../Other/Game.exe")).errorDescription(),
              "The executable ../Other/Game.exe is outside the game folder. Choose an executable inside the selected "
              "folder.");
}

TEST_F(ExecutableValidatorTest, LinksThatStayInsideAreAccepted) {
    struct Case {
        const char* label;
        fs::path folder;
        std::string relative;
    };
    // Both sides must be resolved before they are compared: Games/Linked/Game.exe resolves to
    // Games/Foo/Game.exe, which is inside the folder only once Linked has been resolved to Foo
    // too.
    const Case cases[] = {
        {"plain file", foo, "Game.exe"},
        {"folder given with a trailing slash", fs::path(foo.string() + "/"), "Game.exe"},
        {"folder itself a link", games / "Linked", "Game.exe"},
        {"link to a file inside", foo, "inner.exe"},
        {"dots that stay inside", foo, "bin/../Game.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ExecutableValidator::validate(makeGame(c.folder, c.relative)),
                  (PEInfo{PEMachine::x64, true, false, PESubsystem::console}));
    }
}

TEST_F(ExecutableValidatorTest, MissingFilesAndFoldersAreNotFoundAtTheResolvedPath) {
    // The errors name resolved paths, and the temporary directory may itself lie behind a link, so
    // the expected text starts from the canonical folder.
    const std::string resolvedFoo = fs::canonical(foo).string();
    EXPECT_EQ(validationError(makeGame(foo, "Missing.exe")),
              NuvikError::executableNotFound(resolvedFoo + "/Missing.exe"));
    EXPECT_EQ(validationError(makeGame(games / "Linked", "Missing.exe")),
              NuvikError::executableNotFound(resolvedFoo + "/Missing.exe"));
    // The bin folder exists, but a folder is no executable and is reported as not found.
    EXPECT_EQ(validationError(makeGame(foo, "bin")), NuvikError::executableNotFound(resolvedFoo + "/bin"));
    fs::create_symlink("nowhere.exe", foo / "dangling.exe");
    // Only the kind of error is compared, which leaves open whether it names the link or its
    // missing target.
    EXPECT_EQ(validationError(makeGame(foo, "dangling.exe")).errorCase(), NuvikError::Case::executableNotFound);
}

TEST_F(ExecutableValidatorTest, HeaderDecidesWhatRuns) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    fs::copy_file(test::winFixture("probe.dll"), foo / "Probe.dll");
    fs::copy_file(test::winFixture("console-i686.exe"), foo / "Old.exe");
    // These three headers differ in their machine value, and the messages below follow it: 0xAA64
    // is reported as ARM64, 0xA641 as ARM64EC, and 0x0166 as Unknown.
    test::writeFile(foo / "Arm.exe", SyntheticPE{64, 0xAA64, 0x020B, 0x0022, 2, 0}.bytes());
    test::writeFile(foo / "ArmEC.exe", SyntheticPE{64, 0xA641, 0x020B, 0x0022, 2, 0}.bytes());
    test::writeFile(foo / "Mips.exe", SyntheticPE{64, 0x0166, 0x010B, 0x0102, 2, 0}.bytes());
    test::writeFile(foo / "readme.exe", "Not a program: only some text, long enough to pass the size check alone.");

    // A DLL has a proper header yet cannot be started by itself, so it gets the same error as
    // plain text.
    EXPECT_EQ(validationError(makeGame(foo, "Probe.dll")), NuvikError::notAWindowsExecutable("Probe.dll"));
    EXPECT_EQ(validationError(makeGame(foo, "readme.exe")), NuvikError::notAWindowsExecutable("readme.exe"));
    EXPECT_EQ(validationError(makeGame(foo, "Arm.exe")).errorDescription(),
              "This executable targets ARM64, which Wine on macOS cannot run.");
    EXPECT_EQ(validationError(makeGame(foo, "ArmEC.exe")), NuvikError::unsupportedExecutableArchitecture("ARM64EC"));
    EXPECT_EQ(validationError(makeGame(foo, "Mips.exe")), NuvikError::unsupportedExecutableArchitecture("Unknown"));

    const PEInfo old = ExecutableValidator::validate(makeGame(foo, "Old.exe"));
    EXPECT_EQ(old.machine, PEMachine::x86);
    EXPECT_FALSE(old.is64BitImage);
    // This path leaves Foo and comes back, and is accepted because the resolved location decides.
    EXPECT_EQ(ExecutableValidator::validate(makeGame(foo, "../Foo/Game.exe")).machine, PEMachine::x64);
}

TEST(ExecutableFingerprint, IsPathSizeAndWholeSeconds) {
    test::TempDir dir;
    const fs::path file = dir / "Game.exe";
    test::writeFile(file, std::string(512, 'x'));

    struct Case {
        long long seconds;
        long nanoseconds;
        const char* expected;
    };
    // The platform stores -1.5 s as -2 s plus 0.5 s; toward zero that is -1.
    const Case cases[] = {{900, 750000000, "900"},
                          {0, 0, "0"},
                          {-2, 500000000, "-1"},
                          {-3, 0, "-3"},
                          {4102444800, 999999999, "4102444800"}};
    // Path and size stay fixed here, so only the last part varies. A time of 4102444800.999999999
    // must not round up, and its seconds do not fit in 32 bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        setModificationTime(file, c.seconds, c.nanoseconds);
        EXPECT_EQ(ExecutableValidator::fingerprint(file), file.string() + "|512|" + c.expected);
    }
    // A missing file gives an empty result, not an exception.
    EXPECT_EQ(ExecutableValidator::fingerprint(dir / "missing.exe"), std::nullopt);
}

TEST(ExecutableFingerprint, ChangesWithSizeOrWholeSecondOnly) {
    test::TempDir dir;
    const fs::path file = dir / "Game.exe";
    test::writeFile(file, "version one");
    setModificationTime(file, 1700000000, 100);
    const auto original = ExecutableValidator::fingerprint(file);
    // Two empty results would compare equal, so a value is required before the comparisons below.
    ASSERT_TRUE(original.has_value());

    // Both texts are 11 bytes long, so this edit within the same second leaves the fingerprint as
    // it was.
    test::writeFile(file, "version two");
    setModificationTime(file, 1700000000, 900000000);
    EXPECT_EQ(ExecutableValidator::fingerprint(file), original) << "same size within the same second";

    setModificationTime(file, 1700000001, 0);
    EXPECT_NE(ExecutableValidator::fingerprint(file), original);

    // Back at the original second, the size alone has to make the difference: 13 bytes instead of
    // 11.
    test::writeFile(file, "version three");
    setModificationTime(file, 1700000000, 100);
    EXPECT_NE(ExecutableValidator::fingerprint(file), original);
}

TEST(ExecutableFingerprint, FollowsALinkToItsTarget) {
    test::TempDir dir;
    test::writeFile(dir / "a.exe", "aaaa");
    test::writeFile(dir / "b.exe", "bbbbbbbb");
    fs::create_symlink("a.exe", dir / "Game.exe");
    setModificationTime(dir / "a.exe", 1000, 0);
    const auto before = ExecutableValidator::fingerprint(dir / "Game.exe");
    // The path is the link's own, while size and time come from the target: 4 bytes and second
    // 1000.
    EXPECT_EQ(before, (dir / "Game.exe").string() + "|4|1000");
    fs::remove(dir / "Game.exe");
    fs::create_symlink("b.exe", dir / "Game.exe");
    // The path is unchanged, but the new target has 8 bytes instead of 4.
    EXPECT_NE(ExecutableValidator::fingerprint(dir / "Game.exe"), before);
}

// Opening a FIFO for reading normally waits for a writer, so a validator that simply opened the
// file would hang. Unlike a folder, which is reported as not found, a FIFO is reported as not
// being a Windows executable.
TEST_F(ExecutableValidatorTest, FIFONamedLikeTheExecutableIsRefusedWithoutWaiting) {
    test::makeFifo(foo / "game.exe");
    std::optional<NuvikError> error;
    EXPECT_TRUE(test::finishesPromptly(foo / "game.exe", [&] { error = validationError(makeGame(foo, "game.exe")); }));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NuvikError::notAWindowsExecutable("game.exe"));
}
