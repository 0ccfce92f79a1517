/*
 * Runs small Windows programs under Wine through a launch session and through the launcher that
 * hands sessions out by game id. The first test follows one program from its arguments to its
 * sorted output lines and its exit state. The second takes one id through launch, refusal, stop
 * and relaunch, where each step depends on the state the one before it left in the launcher.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Launch/GameLauncher.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "Support/WineTestSupport.h"

namespace nuvik {
namespace {

using namespace std::chrono_literals;
using Stream = LogLine::Stream;

// Keeps the lines in the order the session recorded them. The session's own [Nuvik] lines belong
// to neither console stream, so the exact comparisons below do not see them.
std::vector<std::string> textsOf(const std::vector<LogLine>& lines, Stream stream) {
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        if (line.stream == stream)
            texts.push_back(line.text);
    }
    return texts;
}

LaunchCommand wine(const test::WineSandbox& sandbox, std::vector<std::string> arguments) {
    return LaunchCommand("/usr/bin/wine", std::move(arguments), sandbox.environment(), std::nullopt, false);
}

// Wine ends its console lines with CRLF; the session keeps stdout and stderr apart, without the CR.
TEST(LaunchSessionWine, ConsoleProgramsStreamsAndExitCodeAreCaptured) {
    test::WineSandbox sandbox;
    // Only the program's own lines are on its streams.
    sandbox.startEnvironment();
    // The program takes the first argument as its exit code, so 3 comes back as exited(3), and
    // prints the next one. The space in it shows that an argument stays whole all the way through
    // Wine.
    auto session = LaunchSession::create(wine(sandbox, {test::winFixture("console.exe").string(), "3", "two words"}),
                                         sandbox.root() / "logs" / "console.log");
    session->start();
    const auto state = session->waitUntilExit(120);
    EXPECT_EQ(state, LaunchState::exited(3));
    EXPECT_EQ(state.summary(), "Exited with code 3");
    const auto lines = session->lines();
    EXPECT_EQ(textsOf(lines, Stream::stdout), (std::vector<std::string>{"hello from stdout", "arg: two words"}));
    EXPECT_EQ(textsOf(lines, Stream::stderr), std::vector<std::string>{"hello from stderr"});
    // The logged command shows the program without its folder and quotes just the argument that
    // has a space: 3 stays bare, two words gets quotes.
    EXPECT_EQ(lines.front().text,
              "[Nuvik] Starting wine " + test::winFixture("console.exe").string() + " 3 \"two words\"");
    EXPECT_EQ(lines.back().text, "[Nuvik] Exited with code 3");
}

TEST(GameLauncherWine, RefusesASecondLaunchOfARunningIdAndNamesTheLogFile) {
    test::WineSandbox sandbox;
    GameLauncher launcher(sandbox.root() / "Logs");
    const Uuid id = Uuid::random();
    const std::string name = "Wine Sleeper: Test 1";
    // The log name carries the launch time, which the launcher reads for itself. The clock is read
    // on both sides of the call, so a stamp that changes once in between still equals one of the
    // two names.
    const auto before = std::chrono::system_clock::now();
    // The program sleeps for a minute, so it still runs when the second launch is tried.
    auto session = launcher.launch(id, name, wine(sandbox, {test::winFixture("sleeper.exe").string(), "60"}));
    const auto after = std::chrono::system_clock::now();
    EXPECT_TRUE(session->state().isRunning());

    try {
        launcher.launch(id, name, wine(sandbox, {test::winFixture("console.exe").string(), "0"}));
        ADD_FAILURE() << "second launch accepted";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.errorCase(), NuvikError::Case::alreadyRunning);
    }
    // The refused launch must not replace the running session under this id, or the stop below
    // would reach the wrong program.
    EXPECT_EQ(launcher.session(id), session);

    const auto logFile = *session->logFile();
    EXPECT_TRUE(logFile == launcher.logFileURL(name, before) || logFile == launcher.logFileURL(name, after)) << logFile;
    // With position 0, rfind tests for a prefix. The name is lowered and the colon with its space
    // becomes a single hyphen.
    EXPECT_EQ(logFile.filename().string().rfind("wine-sleeper-test-1-", 0), 0u) << logFile;

    EXPECT_TRUE(launcher.stop(id));
    // The wait has to come before the second stop: stop answers true while the program runs and
    // false once the session has ended.
    const auto state = session->waitUntilExit(30);
    EXPECT_TRUE(state.isFinal()) << state.summary();
    EXPECT_FALSE(launcher.stop(id));

    // The ended id launches again, into its own log file.
    auto next = launcher.launch(id, name, wine(sandbox, {test::winFixture("console.exe").string(), "0"}));
    EXPECT_EQ(next->waitUntilExit(120), LaunchState::exited(0));
    std::string text;
    // The closing line may reach the file a little after the wait returns, so the file is read
    // again up to 100 times, 50 ms apart, about 5 seconds in all.
    for (int i = 0; i < 100 && text.find("Exited normally") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        text = test::readFile(*next->logFile());
    }
    EXPECT_NE(text.find("] hello from stdout\n"), std::string::npos) << text;
    EXPECT_NE(*next->logFile(), logFile);
}

} // namespace
} // namespace nuvik
