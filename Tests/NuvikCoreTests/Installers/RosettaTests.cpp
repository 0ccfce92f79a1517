/*
 * Tests the detection and installation of Rosetta without touching the host, apart from two tests
 * that use the real system. A fake machine supplies the two functions the code under test needs, a
 * file check and a runner for the update tool, and both work on the same fields, so a pretend
 * installation can make the runtime file appear. The processor type comes from a separate override
 * that must be set before the call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Installers/Rosetta.h"
#include "Support/HostInfoScope.h"

namespace nuvik {
namespace {

using test::HostInfoScope;

const std::string terminalHint =
    "You can install it in Terminal with: softwareupdate --install-rosetta --agree-to-license";

// A Mac whose Rosetta runtime file is present or not, and whose softwareupdate gives a set result
// (and may put the runtime file in place) or cannot be started.
struct FakeMac {
    bool runtimePresent = false;
    // Kept apart from the tool's result, so a test can combine a reported success with a missing
    // file, or a failure with a present one.
    bool installPutsRuntime = false;
    std::optional<std::string> startError;
    SoftwareUpdate::Result result;
    std::vector<std::vector<std::string>> calls;

    // Both functions capture this object by pointer, so it must stay alive and in place for as
    // long as the returned system is used.
    Rosetta::System system() {
        return {
            [this](const std::filesystem::path& path) {
                return runtimePresent && path == std::filesystem::path(Rosetta::runtimePath);
            },
            [this](const std::vector<std::string>& arguments) {
                // Recorded before the possible throw, so a start that fails still counts as a
                // call.
                calls.push_back(arguments);
                if (startError)
                    throw ProcessStartError(*startError);
                // Changes the field that the file check reads; an installation followed by a check
                // then sees the new state.
                if (installPutsRuntime)
                    runtimePresent = true;
                return result;
            },
        };
    }
};

TEST(Rosetta, ConstantsAreApples) {
    EXPECT_EQ(Rosetta::runtimePath, "/Library/Apple/usr/libexec/oah/libRosettaRuntime");
    EXPECT_EQ(Rosetta::installArguments(), (std::vector<std::string>{"--install-rosetta", "--agree-to-license"}));
    const std::string& url = Rosetta::licenceURL();
    EXPECT_EQ(url, "https://www.apple.com/legal/sla/");
    // Equal addresses show that one lasting object is returned by reference, not a new string for
    // each call.
    EXPECT_EQ(&url, &Rosetta::licenceURL());
}

TEST(Rosetta, IsInstalledOnIntelWhateverTheFilesSay) {
    struct Case {
        bool appleSilicon;
        bool runtimePresent;
        bool installed;
    };
    // The file matters only on Apple silicon. On Intel the answer is yes with or without it.
    const Case cases[] = {
        {false, false, true},
        {false, true, true},
        {true, true, true},
        {true, false, false},
    };
    for (const auto& c : cases) {
        HostInfoScope host;
        host.appleSilicon(c.appleSilicon);
        FakeMac mac;
        mac.runtimePresent = c.runtimePresent;
        EXPECT_EQ(Rosetta::isInstalled(mac.system()), c.installed) << c.appleSilicon << c.runtimePresent;
    }
}

TEST(Rosetta, ThisHostNeedsNoTranslator) {
    // An x86-64 Linux host has no Apple silicon, so Rosetta counts as present.
    EXPECT_TRUE(Rosetta::isInstalled());
}

TEST(Rosetta, InstallSucceedsOnlyWithStatusZeroAndTheRuntimeFile) {
    HostInfoScope host;
    host.appleSilicon(true);
    FakeMac mac;
    mac.installPutsRuntime = true;
    // In the termination pair the first part says whether a signal ended the tool and the second
    // gives the status or signal number.
    mac.result = {{false, 0}, "Install of Rosetta 2 finished successfully\n"};
    EXPECT_NO_THROW(Rosetta::install(mac.system()));
    ASSERT_EQ(mac.calls.size(), 1u);
    EXPECT_EQ(mac.calls[0], Rosetta::installArguments());
}

TEST(Rosetta, InstallFailuresQuoteTheToolsOutput) {
    // With 700 and then 300 different letters, keeping 301 characters would let an "a" into the
    // message and keeping 299 would lose a "z", so the cut is tested to the character.
    const std::string thousand = std::string(700, 'a') + std::string(300, 'z');
    struct Case {
        const char* name;
        ProcessTermination termination;
        bool installPutsRuntime;
        std::string output;
        std::string message;
    };
    // Trimmed output follows a colon; when nothing is left after trimming, the colon goes as well
    // and the sentence ends at once. A byte that is not valid UTF-8 becomes the replacement
    // character. The last three rows separate the two conditions of success: status zero and the
    // file are both required.
    const Case cases[] = {
        {"silent failure",
         {false, 1},
         false,
         "",
         "No usable Wine runtime: Rosetta 2 could not be installed. " + terminalHint},
        {"white space only",
         {false, 1},
         false,
         " \n\t\n",
         "No usable Wine runtime: Rosetta 2 could not be installed. " + terminalHint},
        {"output trimmed",
         {false, 3},
         false,
         "\n  Package Authoring Error\n\n",
         "No usable Wine runtime: Rosetta 2 could not be installed: Package Authoring Error. " + terminalHint},
        {"last 300 characters",
         {false, 1},
         false,
         thousand,
         "No usable Wine runtime: Rosetta 2 could not be installed: " + std::string(300, 'z') + ". " + terminalHint},
        {"ill-formed bytes",
         {false, 1},
         false,
         "bad \xFF byte",
         "No usable Wine runtime: Rosetta 2 could not be installed: bad \uFFFD byte. " + terminalHint},
        // Success reported, but nothing was installed.
        {"status zero without runtime",
         {false, 0},
         false,
         "done",
         "No usable Wine runtime: Rosetta 2 could not be installed: done. " + terminalHint},
        // The runtime arrived but the tool was killed: the status decides.
        {"stopped by a signal",
         {true, 9},
         true,
         "",
         "No usable Wine runtime: Rosetta 2 could not be installed. " + terminalHint},
        {"non-zero status with runtime",
         {false, 1},
         true,
         "partial",
         "No usable Wine runtime: Rosetta 2 could not be installed: partial. " + terminalHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostInfoScope host;
        // Without this override an Intel host would count as having Rosetta already.
        host.appleSilicon(true);
        FakeMac mac;
        mac.installPutsRuntime = c.installPutsRuntime;
        mac.result = {c.termination, c.output};
        try {
            Rosetta::install(mac.system());
            ADD_FAILURE() << "no error";
        } catch (const NuvikError& e) {
            EXPECT_EQ(e.errorCase(), NuvikError::Case::runtimeUnavailable);
            EXPECT_EQ(e.errorDescription(), c.message);
        }
    }
}

// A tool that never ran has no output to quote, so this case has its own error kind and carries
// the system's reason instead of the Terminal hint.
TEST(Rosetta, InstallThatCannotStartIsALaunchFailure) {
    HostInfoScope host;
    host.appleSilicon(true);
    FakeMac mac;
    mac.startError = "No such file or directory";
    try {
        Rosetta::install(mac.system());
        FAIL() << "no error";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::launchFailed);
        EXPECT_EQ(e.errorDescription(), "Launch failed: softwareupdate: No such file or directory");
    }
}

TEST(Rosetta, RealInstallOnThisHostCannotStartTheTool) {
    // Where the tool exists, the call below would start a real installation.
    if (std::filesystem::exists(SoftwareUpdate::toolPath))
        GTEST_SKIP() << "this host has softwareupdate";
    try {
        Rosetta::install();
        FAIL() << "no error";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::launchFailed);
        // Only the prefix is compared, as the reason behind it comes from the operating system.
        EXPECT_TRUE(e.errorDescription().starts_with("Launch failed: softwareupdate: ")) << e.errorDescription();
    }
}

} // namespace
} // namespace nuvik
