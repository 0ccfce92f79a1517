/*
 * Pins the exact English text of NuvikError and its equality rule. The first test fixes the host
 * the wording depends on, builds a table of errors with their expected messages, and reads each
 * one back through both errorDescription() and what(). The second test needs no host, since it
 * compares errors with one another and not their texts.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Base/NuvikError.h"
#include "Support/HostInfoScope.h"

using nuvik::NuvikError;

TEST(NuvikError, MessagesMatchTheirCases) {
    // Has to outlive the loop below, because some wording names the platform: the ARM64 case
    // expects "Wine on macOS".
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    struct Case {
        NuvikError error;
        std::string message;
    };
    // An empty payload is not replaced by filler: runtimeUnavailable("") keeps its prefix and
    // trailing space. downloadFailed adds no prefix at all, so "plain" stays "plain" and "" gives
    // an empty message, while launchFailed("boom") gains "Launch failed: ".
    const Case cases[] = {
        {NuvikError::executableNotFound("/g/a.exe"),
         "The executable could not be found at /g/a.exe. It may have been moved, renamed or deleted."},
        {NuvikError::executableOutsideGameFolder("../x.exe"),
         "The executable ../x.exe is outside the game folder. Choose an executable inside the selected folder."},
        {NuvikError::notAWindowsExecutable("a.dll"), "a.dll is not a Windows executable (no valid PE header)."},
        {NuvikError::unsupportedExecutableArchitecture("ARM64"),
         "This executable targets ARM64, which Wine on macOS cannot run."},
        {NuvikError::runtimeUnavailable(""), "No usable Wine runtime: "},
        {NuvikError::prefixReadOnly("Bottle"),
         "Bottle is an external environment (for example a CrossOver bottle). Nuvik does not modify it."},
        {NuvikError::prefixNotInitialized("Env"), "The environment Env has not been initialised yet. Use "
                                                  "\u201CInitialise\u201D on the Environments page first."},
        {NuvikError::prefixRuntimeMismatch("A", "B", "C"),
         "A was created with B. Running it with C can corrupt it. Create a separate environment for that runtime."},
        {NuvikError::invalidEnvironmentKey("1ABC"), "\u201C1ABC\u201D is not a valid environment variable name."},
        {NuvikError::blockedEnvironmentKey("LD_X"), "\u201CLD_X\u201D is blocked for security reasons."},
        {NuvikError::graphicsBackendUnavailable("DXVK", "missing"), "DXVK cannot be used: missing"},
        {NuvikError::launchFailed("boom"), "Launch failed: boom"},
        {NuvikError::downloadFailed(""), ""},
        {NuvikError::downloadFailed("plain"), "plain"},
        {NuvikError::persistenceFailed("disk full"), "Could not save data: disk full"},
        {NuvikError::prefixNotFound(), "The compatibility environment (prefix) for this game no longer exists."},
        {NuvikError::alreadyRunning(), "This game is already running."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message);
        // Compares characters, not pointers, so code that catches the error as a plain exception
        // reads the same words.
        EXPECT_STREQ(c.error.what(), c.message.c_str());
    }
}

TEST(NuvikError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(NuvikError::launchFailed("a"), NuvikError::launchFailed("a"));
    EXPECT_NE(NuvikError::launchFailed("a"), NuvikError::launchFailed("b"));
    EXPECT_NE(NuvikError::launchFailed("a"), NuvikError::downloadFailed("a"));
    EXPECT_NE(NuvikError::prefixNotFound(), NuvikError::alreadyRunning());
    EXPECT_EQ(NuvikError::alreadyRunning(), NuvikError::alreadyRunning());
    // One side carries no payload and the other an empty one, so the case alone has to tell them
    // apart.
    EXPECT_NE(NuvikError::prefixNotFound(), NuvikError::persistenceFailed(""));
}
