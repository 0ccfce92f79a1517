/*
 * Feeds short invented logs to DiagnosticService::analyze and checks which findings come back and
 * in what order. The log is split into lines, the lines are matched against rules, and the first
 * finding for an id is kept. The exit state and the requested graphics backend can then add or
 * remove findings, some findings override others, and the result is sorted by severity and title.
 * Further tests check that very long lines finish in time, that the screened path agrees with the
 * unscreened one, and that parallel calls agree with a single one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "NuvikCore/Diagnostics/DiagnosticService.h"
#include "Support/HostInfoScope.h"

using namespace nuvik;
using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;

namespace {

// This line and the next name the same DLL in different case and from different programs, so they
// should merge into one finding while the evidence still tells them apart.
const std::string missingXInputA =
    R"(0024:err:module:import_dll Library xinput1_3.dll (which is needed by L"C:\\a.exe") not found)";
const std::string missingXInputB =
    R"(0028:err:module:import_dll Library XINPUT1_3.DLL (which is needed by L"C:\\b.exe") not found)";
const std::string outOfMemory = "0040:err:d3d:wined3d_resource_allocate_sysmem Out of video memory";
const std::string illegalCrash = "wine: Unhandled exception 0xc000001d in thread 24 at address 0x140001000";

// Keeps the order of the findings, so comparing the result checks both which ones exist and how
// they are sorted.
std::vector<std::string> ids(const std::vector<DiagnosticFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.id());
    return out;
}

} // namespace

TEST(DiagnosticService, SplitsAtEveryNewlineAndDropsEmptyLines) {
    // Covers carriage return with newline as one break, each of them alone, vertical tab, form
    // feed, and the Unicode next-line, line and paragraph separators. Doubled breaks leave empty
    // pieces, which must be dropped.
    const std::string log = "a\r\nb\rc\n\nd\ve\ff\u0085g\u2028h\u2029i\r\n\r\n";
    // The pieces are views, so the log they were split from has to stay alive while they are used;
    // here it is a local of the test.
    const std::vector<std::string_view> expected = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    EXPECT_EQ(DiagnosticService::splitLines(log), expected);
    EXPECT_TRUE(DiagnosticService::splitLines("").empty());
    EXPECT_TRUE(DiagnosticService::splitLines("\n\r\n").empty());
}

TEST(DiagnosticService, FirstFindingPerIdWinsAcrossLinesAndCases) {
    // The first DLL line ends with a carriage return and newline, so the evidence check below also
    // shows that the break is stripped.
    const auto log = "noise\n" + missingXInputA + "\r\nmore noise\r\n" + missingXInputB + "\n\n";
    const auto findings = DiagnosticService::analyze(log, std::nullopt, std::nullopt);
    // Must stop the test on a wrong count, as the next lines read element 0.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].id(), "missingDLL:xinput1_3.dll");
    EXPECT_EQ(findings[0].evidence, missingXInputA) << "the first line, without its carriage return";
    EXPECT_EQ(findings[0].title, "Missing DLL: xinput1_3.dll");
}

TEST(DiagnosticService, WithinALineEarlierRulesComeFirstAndOneLineCanGiveSeveral) {
    // Rule 10 and rule 14 both match; the illegal instruction overrides the crash.
    auto findings = DiagnosticService::analyze(illegalCrash, std::nullopt, std::nullopt);
    EXPECT_EQ(ids(findings), std::vector<std::string>{"illegalInstruction:illegal-instruction"});

    // Two rules with different ids on one line both report.
    findings = DiagnosticService::analyze("BEService: Unhandled stack overflow", std::nullopt, std::nullopt);
    // Neither finding overrides the other, so both stay, unlike the crash above, which gives way
    // to the illegal instruction.
    EXPECT_EQ(ids(findings), (std::vector<std::string>{"antiCheat:beservice", "crash:crash-stack"}));
}

TEST(DiagnosticService, ExitStateDecidesOutOfMemoryAndTheNonZeroExitFinding) {
    const auto crash = "wine: Unhandled page fault on read access to 0000000000000000 at address 0x1";
    const auto log = outOfMemory + "\n" + crash;

    // A game that closed normally got past the memory message, so with exit 0 it is not reported
    // and the result is empty.
    EXPECT_TRUE(DiagnosticService::analyze(outOfMemory, LaunchState::exited(0), std::nullopt).empty());

    auto findings = DiagnosticService::analyze(log, LaunchState::exited(1), std::nullopt);
    // Three things could be reported, but running out of memory overrides the crash, leaving two.
    // The exit finding is only info here because another finding already gives a likely cause.
    ASSERT_EQ(ids(findings), (std::vector<std::string>{"outOfMemory:memory", "nonZeroExit:1"}));
    EXPECT_EQ(findings[1].severity, Severity::info);
    EXPECT_EQ(findings[1].suggestion, "See the other problems for the likely cause.");
    EXPECT_TRUE(findings[1].fixes.empty());
    EXPECT_EQ(findings[1].evidence, std::nullopt);

    // With exit 0 the out-of-memory finding goes, so the crash it overrode stays.
    findings = DiagnosticService::analyze(log, LaunchState::exited(0), std::nullopt);
    EXPECT_EQ(ids(findings), std::vector<std::string>{"crash:crash"});

    // No exit state, a signal or a failure: neither the exit-0 removal nor a non-zero-exit finding.
    for (const auto& state : {std::optional<LaunchState>(), std::optional(LaunchState::terminatedBySignal(9)),
                              std::optional(LaunchState::failed("x")), std::optional(LaunchState::running(5))}) {
        EXPECT_EQ(ids(DiagnosticService::analyze(outOfMemory, state, std::nullopt)),
                  std::vector<std::string>{"outOfMemory:memory"});
    }
}

TEST(DiagnosticService, UnrecognisedLogWithAnErrorCodeSuggestsCompatibilityMode) {
    // With nothing else to report, the exit code is the only clue. The finding is therefore a
    // warning with a suggestion and a fix, where the same kind was info without fixes when another
    // problem was found.
    const auto findings = DiagnosticService::analyze("hello\nworld", LaunchState::exited(3), std::nullopt);
    ASSERT_EQ(findings.size(), 1u);
    const auto& f = findings[0];
    EXPECT_EQ(f.kind, Kind::nonZeroExit);
    EXPECT_EQ(f.severity, Severity::warning);
    EXPECT_EQ(f.title, "The game closed with an error (code 3)");
    EXPECT_EQ(f.detail, "The game ended by itself and reported a problem, but its log has no error Nuvik recognises.");
    EXPECT_EQ(f.suggestion, "Try Compatibility mode. If that doesn't help, turn on Verbose logging in Advanced → "
                            "Settings and start the game again, so the log says more.");
    EXPECT_EQ(f.fixes, std::vector<DiagnosticFix>{DiagnosticFix::compatibilityMode});

    // An empty log still gives the exit finding, and a negative code keeps its sign in both title
    // and id.
    const auto negative = DiagnosticService::analyze("", LaunchState::exited(-1), std::nullopt);
    ASSERT_EQ(negative.size(), 1u);
    EXPECT_EQ(negative[0].title, "The game closed with an error (code -1)");
    EXPECT_EQ(negative[0].id(), "nonZeroExit:-1");
}

TEST(DiagnosticService, ExitFindingSaysTheLogHasNoRecognisedErrorOnlyWhenNoRuleMatched) {
    const std::string noRecognised =
        "The game ended by itself and reported a problem, but its log has no error Nuvik recognises.";
    const std::string recognised = "The game ended by itself and reported a problem.";
    struct Case {
        const char* name;
        std::string log;
        std::optional<GraphicsBackendKind> requested;
        std::string detail;
    };
    // The second row is the subtle one: asking for a backend can add a finding, but that one does
    // not come from a log rule, so the text must still say that the log has no recognised error.
    const Case cases[] = {
        {"nothing recognised", "hello", std::nullopt, noRecognised},
        {"only the graphics verification", "hello", GraphicsBackendKind::dxvk, noRecognised},
        {"a missing DLL",
         "0024:err:module:import_dll Library absent.dll (which is needed by L\"Z:\\\\tmp\\\\NeedsDll.exe\") not found",
         std::nullopt, recognised},
        {"a crash", "wine: Unhandled page fault on read access to 0000000000000000", std::nullopt, recognised},
    };
    for (const auto& c : cases) {
        const auto findings = DiagnosticService::analyze(c.log, LaunchState::exited(53), c.requested);
        // Searched by kind because its position depends on how the other findings sort.
        const auto exit = std::find_if(findings.begin(), findings.end(),
                                       [](const DiagnosticFinding& f) { return f.kind == Kind::nonZeroExit; });
        // Must end the test if nothing was found, since exit is dereferenced on the next line.
        ASSERT_NE(exit, findings.end()) << c.name;
        EXPECT_EQ(exit->detail, c.detail) << c.name;
    }
}

TEST(DiagnosticService, VerificationCountsForTheExitFindingAndSortsByTitle) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    const auto findings = DiagnosticService::analyze("hello", LaunchState::exited(3), GraphicsBackendKind::dxvk);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].title, "DXVK-macOS (D3D10/11 via MoltenVK) requested, not confirmed");
    EXPECT_EQ(findings[0].kind, Kind::graphicsBackendNotConfirmed);
    EXPECT_EQ(findings[1].title, "The game closed with an error (code 3)");
    // The unconfirmed backend is enough to lower the exit finding to info and remove its fix. The
    // wording follows another condition: the test above shows that it changes only when a log rule
    // matched.
    EXPECT_EQ(findings[1].severity, Severity::info);
    EXPECT_TRUE(findings[1].fixes.empty());
}

TEST(DiagnosticService, ResultIsSortedBySeverityThenTitleByScalarValues) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0);                        // the Mac's words
    const std::string log = "version mismatch\n"           // error: A different Wine version...
                            "failed to load libgnutls\n"   // warning: No encryption...
                            "Bad CPU type in executable\n" // error: Rosetta 2...
                            "MetalFX spatial scaler is not supported on this device\n" // warning: MetalFX...
                            "Library a.dll (which is needed by \"x\") not found\n"     // error: Missing DLL: a.dll
                            "Library B.dll (which is needed by \"x\") not found\n";    // error: Missing DLL: B.dll
    // Gives no exit state, so no exit finding joins the list. The requested backend adds a seventh
    // finding to the six from the log.
    const auto findings = DiagnosticService::analyze(log, std::nullopt, GraphicsBackendKind::vkd3d);
    std::vector<std::string> titles;
    for (const auto& f : findings)
        titles.push_back(f.title);
    // The log above is in a different order, so this one can only come from sorting: four errors,
    // two warnings, then the backend notice. B.dll comes before a.dll because B is 0x42 and a is
    // 0x61; a comparison that ignored case would swap them.
    const std::vector<std::string> expected = {
        "A different Wine version is running in this environment",
        "Missing DLL: B.dll", // upper-case letters sort before lower-case ones
        "Missing DLL: a.dll",
        "Rosetta 2 is not installed",
        "MetalFX upscaling is not active",
        "No encryption support in this runtime",
        "Wine vkd3d (D3D12 via MoltenVK) requested, not confirmed",
    };
    EXPECT_EQ(titles, expected);
    // Starts at 1 because each finding is compared with the one before it. This checks the
    // severity values themselves, which the list of titles cannot show.
    for (std::size_t i = 1; i < findings.size(); ++i)
        EXPECT_GE(findings[i - 1].severity, findings[i].severity);
}

TEST(DiagnosticService, HugeLinesNeitherCrashNorStall) {
    // Long enough that matching whose cost grows with the square of the line length would need
    // about 40 billion steps, while one pass over the line stays quick.
    const std::size_t size = 200'000;
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("spaces", std::string(size, ' '));
    lines.emplace_back("one char", std::string(size, 'a'));
    std::string epic;
    // Repeats the start of a possible match thousands of times. Each repeat is a new place from
    // which a pattern could scan to the end of the line and fail.
    while (epic.size() < size)
        epic += "EpicGamesLauncher ";
    lines.emplace_back("greedy branch without its end", epic + "Steam must be running");
    lines.emplace_back("greedy branch, non-ASCII", "\u00e9" + epic + "Steam must be running");
    std::string server;
    while (server.size() < size)
        server += "wineserver msync_init ";
    lines.emplace_back("two greedy branches", server + "version mismatch");
    std::string library;
    // Each repeat opens a quote and the line ends without "not found", so no missing-DLL match can
    // be completed from any of the starts.
    while (library.size() < size)
        library += "Library x.dll (which is needed by \"";
    lines.emplace_back("unclosed missing-DLL lines", library);
    std::string hex = "wait timed out in thread ";
    hex += std::string(size, 'f');
    lines.emplace_back("endless thread id", hex);
    std::string fault = "Unhandled page fault on read access to ";
    fault += std::string(size, '0') + "1";
    lines.emplace_back("long address", fault);

    for (const auto& [name, line] : lines) {
        SCOPED_TRACE(name);
        const auto start = std::chrono::steady_clock::now();
        // Exit code 1 ensures a finding even for the lines of spaces or a single letter, so the
        // result is not empty whether or not a rule matches.
        const auto findings = DiagnosticService::analyze(line, LaunchState::exited(1), std::nullopt);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(findings.empty()); // at least the non-zero exit
        // Measures elapsed time, so a heavily loaded machine counts against the limit too.
        EXPECT_LT(seconds, 5.0) << "a single line must not stall the analysis";
    }
    // Speed alone would not show that long lines are still understood, so two of them are run
    // again for their content. No exit state is passed, which leaves just the finding from the
    // rule.
    const auto store = DiagnosticService::analyze(epic + "Steam must be running", std::nullopt, std::nullopt);
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].kind, Kind::storeRequired);
    const auto mismatch = DiagnosticService::analyze(server + "version mismatch", std::nullopt, std::nullopt);
    ASSERT_EQ(mismatch.size(), 1u);
    EXPECT_EQ(mismatch[0].subject, "wineserver");
}

TEST(DiagnosticService, ScreenedAndFullAnalysesAgreeOnAMixedLog) {
    std::string log;
    // Mixes lines that rules recognise with ordinary noise and text outside ASCII. If screening
    // skipped a line that a rule would match, the two results would differ.
    const char* samples[] = {
        "0024:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION",
        "[Nuvik] Starting Game.exe with DXVK: v2",
        "info:  DXVK: v2.3",
        "wine: Unhandled page fault on write access to 0x00007ffe12345678 at address 0x1",
        "EasyAntiCheat launcher started",
        "Steam must be running to play this game",
        "Caf\u00e9 \u2014 not owned",
        "0030:err:vulkan:x",
        "MSYNC: ERROR: CLIENT REQUESTED shm",
    };
    // Cycles through the nine samples for 200 lines, so ids also repeat and the first one has to
    // win in both paths. Line breaks alternate in kind, with a carriage return added when i is
    // divisible by 3.
    for (int i = 0; i < 200; ++i) {
        log += samples[i % std::size(samples)];
        log += i % 3 ? "\n" : "\r\n";
    }
    // Exit 0 can remove findings and exit 7 adds one, so the paths are compared under both
    // treatments. Whole findings are compared, including evidence and order.
    for (auto state : {std::optional(LaunchState::exited(0)), std::optional(LaunchState::exited(7))}) {
        EXPECT_EQ(DiagnosticService::analyze(log, state, GraphicsBackendKind::dxvk),
                  DiagnosticService::detail::analyzeWithoutScreening(log, state, GraphicsBackendKind::dxvk));
    }
}

TEST(DiagnosticService, ConcurrentAnalysesGiveTheSameFindings) {
    std::string log;
    for (int i = 0; i < 300; ++i) {
        log += "0024:fixme:heap:RtlSetHeapInformation stub " + std::to_string(i) + "\n";
        // True for i = 7, 57, 107, 157, 207 and 257, so six groups of recognised lines sit among
        // the noise and most of their findings are repeats.
        if (i % 50 == 7)
            log += missingXInputA + "\n" + illegalCrash + "\nwineserver is incompatible\n";
    }
    // Worked out on one thread before the others start, as the reference for them. It must not be
    // empty, or matching results would prove little.
    const auto expected = DiagnosticService::analyze(log, LaunchState::exited(2), GraphicsBackendKind::dxmt);
    ASSERT_FALSE(expected.empty());
    // Sized in advance and not resized afterwards, so the reference each thread holds to its own
    // element stays valid and no two threads write to the same one.
    std::vector<std::vector<DiagnosticFinding>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&log, &result] {
            // Repeats the call so that the threads are more likely to overlap; each run replaces
            // the previous result, and the last one is compared.
            for (int i = 0; i < 5; ++i) {
                result = DiagnosticService::analyze(log, LaunchState::exited(2), GraphicsBackendKind::dxmt);
            }
        });
    }
    // Joining must come before the results are read, as the threads write them without a lock. It
    // also keeps log and results alive for as long as the threads use them, and a std::thread
    // destroyed while still joinable would end the program.
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}
