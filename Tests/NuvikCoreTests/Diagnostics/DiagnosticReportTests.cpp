/*
 * Checks the Markdown that a DiagnosticReport builds from a game, runtime, prefix, launch state,
 * findings and log, mainly by comparing it with exact text. The constructor takes these parts and
 * keeps the end of the log in logTail; markdown() then renders the sections and write() saves the
 * same text to a file. The generation time and system facts are replaced between construction and
 * rendering, since they would otherwise vary with the clock and the machine.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Diagnostics/DiagnosticReport.h"
#include "NuvikCore/Launch/LogRedactor.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;

namespace {

// The map orders its keys by byte value, so upper-case names come before macOS, and the reports
// below list macOS last.
const std::map<std::string, std::string> fixedSystem = {
    {"macOS", "Version 14.5 (Build 23F79)"},
    {"Architecture", "arm64"},
    {"Physical memory", "16 GB"},
    {"Rosetta 2", "installed"},
};

// With no log lines the section and its fence remain, with one blank line between the fence marks.
// Both the empty log and the limit of zero must end this way.
const std::string emptyReportTail = "\n## Findings\n- None\n\n## Log (last 0 lines, redacted)\n```\n\n```\n";

// Leaves out game, runtime, prefix and launch state, so the text holds just the parts that do not
// depend on them.
DiagnosticReport bare(std::string_view log, int tailLines) {
    DiagnosticReport report(std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, log, tailLines);
    // The fraction of .75 must be dropped, not rounded: the report shows 09:15:00Z, not 09:15:01Z.
    report.generatedAt = Date::fromUnixSeconds(1769850900.75); // 2026-01-31 09:15:00.75 UTC
    report.system = fixedSystem;
    return report;
}

} // namespace

TEST(DiagnosticReport, GoldenReportRedactsPathsArgumentsFindingsAndLog) {
    const std::string home = LogRedactor::homePath();
    // The expected text has ~ wherever a path starts with the home folder. Without a usable home
    // folder there would be nothing to replace, and the comparison would fail for no good reason.
    if (home.empty() || home == "/")
        GTEST_SKIP() << "no home folder to redact";

    // The trailing slash and the bin/../bin detour must both vanish: the report shows
    // ~/Games/Sample/bin/Sample.exe.
    Game game(Uuid::random(), "Sample Game", home + "/Games/Sample/", "bin/../bin/Sample.exe");
    // One argument for each treatment: a home path after an equals sign is shortened, an empty
    // argument is shown as a pair of quotes, one with a space is quoted, a token loses its value,
    // and -dx11 passes unchanged.
    game.arguments = {"-log=" + home + "/logs/game.log", "", "two words", "-token=abc123", "-dx11"};
    // Only the names are reported, in alphabetical order. Both values start with hidden-, so a
    // single search at the end can show that neither got out.
    game.environment = {{"B_SECRET_VALUE", "hidden-b"}, {"A_FLAG", "hidden-a"}};
    game.graphics.backend = GraphicsBackendKind::dxmt;
    game.graphics.preset = QualityPreset::highFPS;
    game.graphics.targetFPS = 120;

    // Designated initialisers must follow the order in which the fields are declared. D3DMetal is
    // not set and is reported as "no"; DXMT, MSync and GnuTLS are set but get no line in the
    // report.
    WineRuntime runtime{.kind = RuntimeKind::custom,
                        .wineBinary = home + "/Runtimes/wine-9/bin/wine",
                        .root = home + "/Runtimes/wine-9",
                        .version = "9.0",
                        .architectures = {HostArchitecture::x86_64, HostArchitecture::arm64},
                        .hasMoltenVK = true,
                        .hasDXMT = true,
                        .hasMSync = true,
                        .hasGnuTLS = true,
                        .customName = "Nuvik Wine"};

    // The creation date may be the current time because the report does not print it.
    WinePrefix prefix(Uuid::random(), "Games", home + "/Prefixes/games", "win64", Date::now(), PrefixOrigin::nuvik);

    // Has evidence but no suggestion. The evidence must stay out of the report, and the line must
    // end right after the detail.
    DiagnosticFinding missing{Kind::missingDLL,
                              Severity::error,
                              "Missing DLL: x.dll",
                              home + "/Games/Sample/bin/Sample.exe needs x.dll.",
                              "",
                              "x.dll",
                              "evidence is not written",
                              {DiagnosticFix::addDLL}};
    // Puts an account number in the title and a password in the detail, so redaction has to reach
    // both fields. The suggestion follows the detail after a single space.
    DiagnosticFinding store{Kind::storeRequired,
                            Severity::warning,
                            "Store for 76561198000000001",
                            "password=hunter2 was rejected",
                            "Sign in again.",
                            "store",
                            std::nullopt,
                            {}};

    // Four lines have text and the limit is 3, so the first is cut and the blank one does not use
    // up a place. The carriage return must go too. The last line holds four backticks, so the
    // fence needs five; a shorter one could be closed by the log itself.
    const std::string log = "first line is cut\n"
                            "\n"
                            "0024:err:module:import_dll Library x.dll (which is needed by \"" +
                            home +
                            "/Games/Sample/bin/Sample.exe\") not found\r\n"
                            "steam id 76561198000000001 api_key=sk-123\n"
                            "a fence inside ```` the log\n";
    DiagnosticReport report(game, runtime, prefix, LaunchState::exited(5), {missing, store}, log, 3);
    report.generatedAt = Date::fromUnixSeconds(1769850900.75);
    report.system = fixedSystem;

    // Compared as a whole, so a moved section, a missing blank line or a changed label fails; any
    // change to the format has to be made here as well.
    const std::string expected =
        "# Nuvik diagnostic report\n"
        "\n"
        "Generated: 2026-01-31T09:15:00Z\n"
        "\n"
        "## System\n"
        "- Architecture: arm64\n"
        "- Physical memory: 16 GB\n"
        "- Rosetta 2: installed\n"
        "- macOS: Version 14.5 (Build 23F79)\n"
        "\n"
        "## Game\n"
        "- Name: Sample Game\n"
        "- Executable: ~/Games/Sample/bin/Sample.exe\n"
        "- Arguments: -log=~/logs/game.log \"\" \"two words\" -token=<redacted> -dx11\n"
        "- Graphics (requested): DXMT (D3D10/11 → Metal), preset High FPS, target 120 FPS\n"
        "- Custom environment keys: A_FLAG, B_SECRET_VALUE\n"
        "\n"
        "## Runtime\n"
        "- Nuvik Wine · Wine 9.0\n"
        "- Binary: ~/Runtimes/wine-9/bin/wine\n"
        "- Architectures: x86_64, arm64\n"
        "- MoltenVK: yes, D3DMetal: no\n"
        "\n"
        "## Prefix\n"
        "- Games (nuvik, win64)\n"
        "- Path: ~/Prefixes/games\n"
        "\n"
        "## Result\n"
        "- Exited with code 5\n"
        "\n"
        "## Findings\n"
        "- **[error] Missing DLL: x.dll** — ~/Games/Sample/bin/Sample.exe needs x.dll.\n"
        "- **[warning] Store for <steamid>** — password=<redacted> was rejected Suggestion: Sign in again.\n"
        "\n"
        "## Log (last 3 lines, redacted)\n"
        "`````\n"
        "0024:err:module:import_dll Library x.dll (which is needed by \"~/Games/Sample/bin/Sample.exe\") not found\n"
        "steam id <steamid> api_key=<redacted>\n"
        "a fence inside ```` the log\n"
        "`````\n";
    EXPECT_EQ(report.markdown(), expected);
    EXPECT_EQ(report.markdown().find("hidden-"), std::string::npos) << "environment values are never written";

    test::TempDir dir;
    const auto file = dir.path() / "report.md";
    report.write(file);
    EXPECT_EQ(test::readFile(file), expected);
}

TEST(DiagnosticReport, EmptyPartsAreLeftOut) {
    const auto text = bare("", 400).markdown();
    EXPECT_EQ(text, "# Nuvik diagnostic report\n\nGenerated: 2026-01-31T09:15:00Z\n\n## System\n"
                    "- Architecture: arm64\n- Physical memory: 16 GB\n- Rosetta 2: installed\n"
                    "- macOS: Version 14.5 (Build 23F79)\n" +
                        emptyReportTail);
    // A limit of zero drops a log that does have lines, and the heading then counts 0, just as for
    // an empty log.
    EXPECT_TRUE(bare("some\nlines\n", 0).markdown().ends_with(emptyReportTail));
}

TEST(DiagnosticReport, KeepsTheLastLinesNotCountingBlankOnes) {
    std::string log;
    for (int i = 1; i <= 1000; ++i)
        log += "line " + std::to_string(i) + (i % 10 ? "\n" : "\n\n\r\n");
    const auto report = bare(log, 400);
    ASSERT_EQ(report.logTail.size(), 400u);
    EXPECT_EQ(report.logTail.front(), "line 601");
    EXPECT_EQ(report.logTail.back(), "line 1000");
    EXPECT_NE(report.markdown().find("## Log (last 400 lines, redacted)\n```\nline 601\n"), std::string::npos);
    // A limit above the number of lines keeps them all, and the last line counts even without a
    // newline at its end.
    EXPECT_EQ(bare("a\nb", 10).logTail, (std::vector<std::string>{"a", "b"}));
}

TEST(DiagnosticReport, FindingWithoutSuggestionEndsAfterItsDetail) {
    auto report = bare("", 1);
    report.findings = {{Kind::crash, Severity::info, "T", "D.", "", "s", std::nullopt, {}}};
    // The search includes the following heading, so a stray space or an empty "Suggestion:" after
    // the detail would break the match.
    EXPECT_NE(report.markdown().find("\n- **[info] T** — D.\n\n## Log"), std::string::npos);
}

TEST(DiagnosticReport, PhysicalMemoryCountsWholeGigabytesAndSystemFactsAreComplete) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    EXPECT_EQ(DiagnosticReport::physicalMemoryText(16ull << 30), "16 GB");
    // Division rounds down: one byte short of 16 GB is shown as 15 GB.
    EXPECT_EQ(DiagnosticReport::physicalMemoryText((16ull << 30) - 1), "15 GB");
    EXPECT_EQ(DiagnosticReport::physicalMemoryText(0), "0 GB");

    const auto facts = DiagnosticReport::systemInfo();
    // Stops here if a fact is missing, since at() below throws for an unknown key. The amount of
    // memory depends on the machine, so only its unit and a value above zero are checked.
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_FALSE(facts.at("macOS").empty());
    EXPECT_EQ(facts.at("Architecture"), "x86_64");
    EXPECT_TRUE(facts.at("Physical memory").ends_with(" GB"));
    EXPECT_NE(facts.at("Physical memory"), "0 GB");
    EXPECT_EQ(facts.at("Rosetta 2"), "not found");
}

TEST(DiagnosticReport, WriteFailureIsAPersistenceErrorAndLeavesNothing) {
    test::TempDir dir;
    // The parent folder does not exist, so the file cannot be created; write must report that
    // instead of making the folder.
    const auto file = dir.path() / "missing-folder" / "report.md";
    try {
        bare("", 1).write(file);
        // Reached only if write returns normally. An exception of another type is not caught here
        // and also fails the test.
        FAIL() << "expected persistenceFailed";
    } catch (const NuvikError& error) {
        EXPECT_EQ(error.errorCase(), NuvikError::Case::persistenceFailed);
        // Only the start is compared, because the rest of the message may vary with the system.
        EXPECT_TRUE(std::string(error.what()).starts_with("Could not save data: "));
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}
