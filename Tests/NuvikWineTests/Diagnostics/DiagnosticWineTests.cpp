// Real Wine output of small failing Windows programs, turned into findings by the log analysis.
#include <gtest/gtest.h>

#include "NuvikCore/Diagnostics/DiagnosticService.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "Support/WineTestSupport.h"

using namespace nuvik;
using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;
namespace fs = std::filesystem;

namespace {

const fs::path wine = "/usr/bin/wine";

// What one run left behind. The log is kept beside the findings so that a failing test can print
// what they were drawn from.
struct Launch {
    std::string log;
    LaunchState state;
    std::vector<DiagnosticFinding> findings;
};

// Runs the program as a game launch at the standard log level would, and analyses what it left.
Launch launch(const test::WineSandbox& sandbox, const fs::path& exe, const fs::path& workingDirectory,
              std::vector<std::string> arguments = {}) {
    auto environment = sandbox.environment();
    // The findings rest on the messages that Wine prints, and this variable decides which ones
    // appear. Using the application's own standard level keeps the tests on the log a real launch
    // would give.
    environment["WINEDEBUG"] = std::string(wineDebug(LogLevel::standard));
    environment["DISPLAY"] = "";
    // The command runs Wine itself, so the Windows program goes in front as Wine's first argument
    // and the program's own arguments follow it.
    arguments.insert(arguments.begin(), exe.string());
    auto session = LaunchSession::create(LaunchCommand(wine, arguments, environment, workingDirectory, false));
    session->start();
    Launch result;
    result.state = session->waitUntilExit(120);
    // Read after the wait, so that what the program printed up to its end is included.
    result.log = session->fullLog();
    result.findings = DiagnosticService::analyze(result.log, result.state, std::nullopt);
    // The analysis must find the same with and without its screening step. Checked here, this
    // covers each log that the tests below produce.
    EXPECT_EQ(result.findings,
              DiagnosticService::detail::analyzeWithoutScreening(result.log, result.state, std::nullopt));
    return result;
}

// Keeps the order of the findings, so comparing the result also checks their number and which
// comes first.
std::vector<std::string> ids(const std::vector<DiagnosticFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.id());
    return out;
}

std::int32_t exitCode(const LaunchState& state) {
    // Yields null when the run ended in some other state, for instance when it is still running
    // after the wait. The check records the failure and goes on, hence the fallback value of -1.
    const auto* exited = state.as<LaunchState::Exited>();
    EXPECT_NE(exited, nullptr) << state.summary();
    return exited ? exited->code : -1;
}

// The pointer leads into the caller's vector and is good as long as that vector lives and is not
// changed. It is null when no finding has the id.
const DiagnosticFinding* find(const std::vector<DiagnosticFinding>& findings, const std::string& id) {
    for (const auto& f : findings) {
        if (f.id() == id)
            return &f;
    }
    return nullptr;
}

} // namespace

TEST(DiagnosticWine, MissingImportedDLLNamesTheDLLAndOffersToAddIt) {
    test::WineSandbox sandbox;
    // The program alone, without the DLL it was linked against.
    const auto folder = sandbox.root() / "game";
    fs::create_directories(folder);
    fs::copy_file(test::winFixture("needs-absent.exe"), folder / "needs-absent.exe");

    const auto run = launch(sandbox, folder / "needs-absent.exe", folder);
    SCOPED_TRACE(run.log);
    // The number is taken from the run and put into the expected id below, so the test does not
    // depend on which nonzero code Wine picks.
    const auto code = exitCode(run.state);
    EXPECT_NE(code, 0);
    // An ASSERT, because both findings are used by index afterwards.
    ASSERT_EQ(ids(run.findings),
              (std::vector<std::string>{"missingDLL:nuvik-absent.dll", "nonZeroExit:" + std::to_string(code)}));
    const auto& missing = run.findings[0];
    EXPECT_EQ(missing.severity, Severity::error);
    EXPECT_EQ(missing.title, "Missing DLL: nuvik-absent.dll");
    // Wine names the program by its Windows path, which holds no "/", so the detail names it whole.
    EXPECT_TRUE(missing.detail.starts_with("Z:\\")) << missing.detail;
    // The literal stands for two backslashes in a row, the form in which Wine's log quotes a path.
    // The finding must have turned them back into single ones.
    EXPECT_EQ(missing.detail.find("\\\\"), std::string::npos) << "the path as Windows writes it";
    EXPECT_TRUE(missing.detail.ends_with("needs-absent.exe needs a Windows file called nuvik-absent.dll that isn't "
                                         "in this game's environment, so Windows stopped it before it could start."))
        << missing.detail;
    EXPECT_NE(missing.suggestion.find("the installer that provides nuvik-absent.dll,"), std::string::npos);
    EXPECT_EQ(missing.fixes, std::vector<DiagnosticFix>{DiagnosticFix::addDLL});
    ASSERT_TRUE(missing.evidence.has_value());
    EXPECT_NE(missing.evidence->find("err:module:import_dll Library nuvik-absent.dll"), std::string::npos);
    // The nonzero exit is a mere consequence of the missing DLL, so it is listed second and as
    // information.
    EXPECT_EQ(run.findings[1].severity, Severity::info);
}

TEST(DiagnosticWine, CrashesGiveTheirOwnKindOfFinding) {
    struct Case {
        const char* exe;
        std::string id;
        std::string title;
        std::string detail; // checked when not empty
        std::string evidenceHolds;
    };
    // The three programs fail in different ways, and each must get its own id and title. Two of
    // the ids share the "crash" kind and differ after the colon, so a stack overflow is told apart
    // from a null pointer.
    const Case cases[] = {
        {"crash-null.exe", "crash:crash", "The game crashed",
         "The game tried to use something that was never created (a null pointer). Under Wine this usually means a "
         "feature it expected, often in graphics, failed earlier without saying so.",
         "Unhandled page fault on read access to 0000000000000000"},
        {"crash-illegal.exe", "illegalInstruction:illegal-instruction",
         "The game needs a CPU feature it wasn't offered", "", "Unhandled illegal instruction"},
        {"crash-stack.exe", "crash:crash-stack", "The game crashed: it ran out of stack space", "",
         "Unhandled stack overflow"},
    };
    test::WineSandbox sandbox;
    // Only the crashing program's own lines are in its log.
    sandbox.startEnvironment();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        const auto run = launch(sandbox, test::winFixture(c.exe), sandbox.root());
        SCOPED_TRACE(run.log);
        const auto code = exitCode(run.state);
        // Zero would mean that the program did not crash, and the checks below would have nothing
        // to work on.
        ASSERT_NE(code, 0);
        // The crash and the info form of the exit finding; the debugger is disabled, its complaint is no finding.
        ASSERT_EQ(ids(run.findings), (std::vector<std::string>{c.id, "nonZeroExit:" + std::to_string(code)}));
        const auto& f = run.findings[0];
        EXPECT_EQ(f.severity, Severity::error);
        EXPECT_EQ(f.title, c.title);
        if (!c.detail.empty()) {
            EXPECT_EQ(f.detail, c.detail);
        }
        ASSERT_TRUE(f.evidence.has_value());
        EXPECT_NE(f.evidence->find(c.evidenceHolds), std::string::npos) << *f.evidence;
        // Once a crash explains the exit, the exit finding gives no advice of its own and points
        // to the others.
        EXPECT_EQ(run.findings[1].suggestion, "See the other problems for the likely cause.");
    }
}

TEST(DiagnosticWine, WorkingFolderWindowsCannotOpenIsABadPath) {
    test::WineSandbox sandbox;
    // Wine cannot open a working folder whose Windows path is longer than 260 characters; it says so
    // and starts the program in the Windows folder.
    fs::path folder = sandbox.root();
    // Six names of 50 characters with their separators come to 306, which is over 260 wherever the
    // sandbox lies, while each single name stays within what file systems commonly allow.
    for (int i = 0; i < 6; ++i)
        folder /= std::string(50, static_cast<char>('a' + i));
    fs::create_directories(folder);
    // The program is run with the argument "0" and ends with code 0, so the over-long folder does
    // not keep it from running and the list below has no exit finding.
    const auto run = launch(sandbox, test::winFixture("console.exe"), folder, {"0"});
    SCOPED_TRACE(run.log);
    EXPECT_EQ(exitCode(run.state), 0);
    ASSERT_EQ(ids(run.findings), std::vector<std::string>{"badPath:pathlength"});
    EXPECT_EQ(run.findings[0].title, "Game folder path is too long for Windows");
    EXPECT_TRUE(run.findings[0].evidence->starts_with("wine: could not open working directory"));
}

TEST(DiagnosticWine, MissingExecutableIsNamedAsThePathWineCouldNotOpen) {
    test::WineSandbox sandbox;
    const auto missing = sandbox.root() / "gone" / "Game.exe";
    // The working folder exists, so the executable is the one path that cannot be opened.
    const auto run = launch(sandbox, missing, sandbox.root());
    SCOPED_TRACE(run.log);
    // Looks for one finding by its id, which holds the path in its Unix form, and leaves open what
    // else the run reports.
    const auto* f = find(run.findings, "badPath:" + missing.string());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->title, "Executable path not found by Wine");
    EXPECT_EQ(f->detail, "Wine could not open " + missing.string() + ".");
}
