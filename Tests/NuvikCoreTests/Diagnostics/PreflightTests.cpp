/*
 * Runs DiagnosticService::preflight on games, runtimes and environments built in a temporary
 * folder, and checks which problems it reports before a launch. Fixture starts from a game with
 * nothing wrong, and each test then spoils one part or leaves out the runtime or the environment.
 * Findings are mostly compared as a list of ids, which fixes both their number and their order;
 * the texts are checked after that. HostInfoScope replaces what the library knows about the host
 * where the wording depends on it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Stores/GameStore.h"
#include "Support/HostInfoScope.h"
#include "Support/SyntheticPE.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;

// An id joins kind and subject with a colon, as in "badPath:exe". The order of the findings is
// kept, so comparing the result with a list also checks the order in which preflight reports.
std::vector<std::string> ids(const std::vector<DiagnosticFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.id());
    return out;
}

// Returns the first match, or null if there is none. The pointer leads into the caller's vector,
// so that vector must be a named variable that outlives it, not a temporary.
const DiagnosticFinding* withSubject(const std::vector<DiagnosticFinding>& findings, std::string_view subject) {
    for (const auto& f : findings) {
        if (f.subject == subject)
            return &f;
    }
    return nullptr;
}

// A game that passes every check, with the parts needed to break it. dir is declared first because
// the constructor builds all other paths from it, and members are set up in the order of their
// declaration.
struct Fixture {
    test::TempDir dir;
    WineRuntime runtime;
    Game game;

    Fixture() {
        // No Wine binary is created at this path. Tests that pass this runtime still expect no
        // finding about it, so preflight does not look for the file.
        runtime.wineBinary = dir / "runtime/bin/wine";
        runtime.root = dir / "runtime";
        // Both features are switched on so that the store checks stay quiet; the store test turns
        // them off again.
        runtime.hasGnuTLS = true;
        runtime.hasSteamWebHelperFix = true;
        fs::create_directories(dir / "Game");
        // A real Windows program and not an empty file, because preflight also reads which
        // architecture the executable is built for.
        fs::copy_file(test::winFixture("console.exe"), dir / "Game/Game.exe");
        game = Game(Uuid::random(), "Game", dir / "Game", "Game.exe");
    }

    // Builds an environment on disk in the state a test asks for: system.reg marks it as
    // initialised, and kernel32.dll in syswow64 marks it as able to run 32-bit programs. Both are
    // small stubs, as the checks here depend on them being present.
    WinePrefix prefix(const std::string& name, bool initialised, PrefixOrigin origin = PrefixOrigin::nuvik,
                      bool runs32Bit = true) const {
        // The random id goes into the folder name, so environments with the same display name,
        // such as the three called "Games", do not share files.
        const Uuid id = Uuid::random();
        WinePrefix p(id, name, dir / ("prefix-" + id.uuidString()), "win64", Date::now(), origin);
        fs::create_directories(p.path / "drive_c/windows/system32");
        if (initialised)
            test::writeFile(p.path / "system.reg", "WINE REGISTRY Version 2\n");
        if (runs32Bit)
            test::writeFile(p.path / "drive_c/windows/syswow64/kernel32.dll", "MZ");
        return p;
    }
    // Creates only an empty folder. That is enough for the check, which goes by the folder and
    // does not need an installer inside it.
    void shipVisualCppInstaller() const { fs::create_directories(dir / "Game/_CommonRedist/vcredist"); }
};

TEST(Preflight, NothingToReportForAReadyGame) {
    Fixture f;
    EXPECT_TRUE(DiagnosticService::preflight(f.game, f.runtime, f.prefix("Ready", true)).empty());
}

// Two problems at once: the missing runtime does not stop the check of the executable. Having no
// environment adds no finding of its own.
TEST(Preflight, NoRuntimeNoEnvironmentAndAMissingExecutable) {
    Fixture f;
    f.game.executableRelativePath = "Missing.exe";
    const auto findings = DiagnosticService::preflight(f.game, std::nullopt, std::nullopt);
    ASSERT_EQ(ids(findings), (std::vector<std::string>{"runtimeMissing:runtime", "badPath:exe"}));
    const DiagnosticFinding& runtime = findings[0];
    EXPECT_EQ(runtime.severity, Severity::error);
    EXPECT_EQ(runtime.title, "No Wine runtime selected");
    EXPECT_EQ(runtime.detail, "Nuvik could not find a usable Wine installation.");
    EXPECT_EQ(runtime.suggestion, RuntimeInstallGuide::summary());
    EXPECT_FALSE(runtime.evidence);
    EXPECT_TRUE(runtime.fixes.empty());

    // The detail is the same text that NuvikError gives for this path, so the user reads one
    // wording in both places.
    const DiagnosticFinding& exe = findings[1];
    EXPECT_EQ(exe.severity, Severity::error);
    EXPECT_EQ(exe.title, "Executable problem");
    EXPECT_EQ(exe.detail, NuvikError::executableNotFound((f.dir / "Game/Missing.exe").string()).errorDescription());
    EXPECT_EQ(exe.suggestion, "Edit the game and choose its main .exe again.");
}

// Each row prepares a host, then lists phrases the guide must contain and phrases that would be
// wrong there, such as /Applications on Linux. The last row changes nothing, so it relies on the
// tests being run on a Linux machine.
TEST(Preflight, TheNoRuntimeGuideFitsTheHost) {
    struct Case {
        const char* name;
        std::function<void(test::HostInfoScope&)> host;
        std::vector<std::string_view> says;
        std::vector<std::string_view> never;
    };
    const Case cases[] = {
        {"Apple silicon Mac",
         [](test::HostInfoScope& h) { h.appleSilicon(true); },
         {"Install a free Wine build: download wine-devel or wine-staging (osx64) from ",
          ", extract it and move “Wine Devel.app” or “Wine Staging.app” to /Applications. These builds run under "
          "Rosetta 2. The Homebrew wine-stable cask was disabled on 2026-09-01."},
         {"Custom Wine installs"}},
        {"Intel Mac", [](test::HostInfoScope& h) { h.system("macOS", 14, 6, 0); }, {"(osx64)", "/Applications"}, {}},
        // The real reading of this machine.
        {"this Linux host",
         [](test::HostInfoScope&) {},
         {"the wine package (on Debian and Ubuntu: sudo apt install wine)", "/opt/wine-staging",
          "under Custom Wine installs in Settings", "runs 64-bit programs"},
         {"/Applications", "osx64", "Rosetta", ".app"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each row and filled in before preflight runs, since the guide's text is
        // chosen from these values.
        test::HostInfoScope host;
        c.host(host);
        Fixture f;
        // The environment is ready and the executable valid, which leaves the missing runtime as
        // the finding at the front.
        const auto findings = DiagnosticService::preflight(f.game, std::nullopt, f.prefix("Ready", true));
        ASSERT_FALSE(findings.empty());
        const std::string& suggestion = findings.front().suggestion;
        EXPECT_EQ(suggestion, RuntimeInstallGuide::summary());
        for (const auto& text : c.says)
            EXPECT_NE(suggestion.find(text), std::string::npos) << text;
        for (const auto& text : c.never)
            EXPECT_EQ(suggestion.find(text), std::string::npos) << text;
    }
}

TEST(Preflight, ExecutableOfAnotherArchitecture) {
    Fixture f;
    // 0xAA64 is the PE machine value for ARM64. The file exists and has a readable header, so the
    // finding is about its architecture and not about a missing file, although both use the
    // subject "exe".
    test::writeFile(f.dir / "Game/Arm.exe", test::SyntheticPE{.machine = 0xAA64}.bytes());
    f.game.executableRelativePath = "Arm.exe";
    const auto findings = DiagnosticService::preflight(f.game, f.runtime, std::nullopt);
    ASSERT_EQ(ids(findings), std::vector<std::string>{"unsupportedArchitecture:exe"});
    EXPECT_EQ(findings[0].severity, Severity::error);
}

// The limit is on characters as a user counts them, after the path has been tidied. A path of 237
// characters passes and one of 238 is reported as 241, three more than its length on disk;
// likewise 300 becomes 303.
TEST(Preflight, PathLengthAsWindowsSeesIt) {
    Fixture f;
    const std::size_t folderLength = (f.dir / "Game").string().size() + 1; // with the "/" before the file
    // Leaves room for a name of some letters. With a longer temporary folder the loop below could
    // add none, and the path would no longer have the length the row asks for.
    ASSERT_LT(folderLength + 8, 237u);
    struct Case {
        std::size_t characters; // of the whole path
        const char* letter;     // one user-perceived character, maybe several bytes
        std::optional<std::size_t> reported;
    };
    // "e" with a combining accent takes three bytes but counts as one character. At 237 such a
    // path is far longer in bytes and still must not be reported, which rules out counting bytes.
    for (const Case& c : {Case{237, "a", std::nullopt}, Case{238, "a", 241}, Case{237, "e\u0301", std::nullopt},
                          Case{238, "\u00e9", 241}, Case{300, "a", 303}}) {
        std::string name;
        // Starts at the folder's length plus 4 for ".exe", so the whole path comes to exactly
        // c.characters. With a folder of 50 and a target of 237 it adds 183 letters.
        for (std::size_t i = folderLength + 4; i < c.characters; ++i)
            name += c.letter;
        // The detour through "sub" adds nine characters that must not count. If they did, the 237
        // rows would come to 246 and be reported.
        f.game.executableRelativePath = "./sub/../" + name + ".exe";
        const auto findings = DiagnosticService::preflight(f.game, f.runtime, std::nullopt);
        // Searched by subject because the long-named file is never created, so the list also holds
        // the finding about the executable.
        const DiagnosticFinding* path = withSubject(findings, "pathlength");
        ASSERT_EQ(path != nullptr, c.reported.has_value()) << c.characters << " " << c.letter;
        if (!path)
            continue;
        EXPECT_EQ(path->kind, Kind::badPath);
        EXPECT_EQ(path->severity, Severity::warning);
        EXPECT_EQ(path->title, "Path may be too long for Windows");
        EXPECT_EQ(path->detail, "The executable path is " + std::to_string(*c.reported) +
                                    " characters as Windows sees it; many programs fail above 260.");
        EXPECT_EQ(path->suggestion,
                  "Move the game to a shorter folder, for example inside the environment's C: drive.");
    }
}

// The game ships the Visual C++ installer, yet a new environment gets only the advice to
// initialise it, as asking for a runtime makes sense only after that. The loop shows that the
// origin makes no difference to this check.
TEST(Preflight, EnvironmentNotInitialisedComesWithoutTheVisualCppCheck) {
    Fixture f;
    f.shipVisualCppInstaller();
    for (PrefixOrigin origin : {PrefixOrigin::nuvik, PrefixOrigin::crossover}) {
        const auto findings = DiagnosticService::preflight(f.game, f.runtime, f.prefix("Fresh", false, origin));
        ASSERT_EQ(ids(findings), std::vector<std::string>{"badPath:prefix"});
        EXPECT_EQ(findings[0].severity, Severity::warning);
        EXPECT_EQ(findings[0].title, "Prefix not initialised");
        EXPECT_EQ(findings[0].detail, "Fresh has not been set up yet.");
        EXPECT_EQ(findings[0].suggestion, "Open Environments and click Initialise.");
    }
}

// The warning needs three things together: an installer folder in the game, an initialised
// environment that is not a CrossOver bottle, and no runtime in it. The first two calls each leave
// one out and expect silence.
TEST(Preflight, VisualCppRuntimeMissingForAGameThatShipsItsInstaller) {
    Fixture f;
    EXPECT_TRUE(DiagnosticService::preflight(f.game, f.runtime, f.prefix("Plain", true)).empty());
    f.shipVisualCppInstaller();
    // A CrossOver bottle is never checked.
    EXPECT_TRUE(
        DiagnosticService::preflight(f.game, f.runtime, f.prefix("Bottle", true, PrefixOrigin::crossover)).empty());

    // "Games" in the last sentence is the name of the environment, not a word for games in
    // general.
    const std::string detail =
        "This game comes with Microsoft's Visual C++ installer, so it most likely needs the runtime (games then ask "
        "for “Visual C++” or report a missing MSVCP140.dll). Games does not have it yet.";
    const auto both = DiagnosticService::preflight(f.game, f.runtime, f.prefix("Games", true));
    ASSERT_EQ(ids(both), std::vector<std::string>{"missingRuntimeComponent:vcruntime"});
    EXPECT_EQ(both[0].severity, Severity::warning);
    EXPECT_EQ(both[0].title, "Visual C++ runtime not installed");
    EXPECT_EQ(both[0].detail, detail);
    EXPECT_EQ(both[0].suggestion,
              "Click Install Visual C++ on the game page. Nuvik downloads it from Microsoft and installs it in this "
              "environment.");

    // Without 32-bit support the problem and its detail stay the same, but the install button
    // could not help, so the suggestion asks for another environment first.
    const auto only64 =
        DiagnosticService::preflight(f.game, f.runtime, f.prefix("Games", true, PrefixOrigin::nuvik, false));
    ASSERT_EQ(only64.size(), 1u);
    EXPECT_EQ(only64[0].detail, detail);
    // A new environment of a Wine that runs only 64-bit programs lacks it too: the advice names what is needed.
    EXPECT_EQ(only64[0].suggestion,
              "Games cannot run 32-bit programs, which Microsoft's installer needs. Install a Wine that runs 32-bit "
              "programs, such as Debian's wine32 package, then use a new environment for this game and install "
              "Visual C++ there.");
    // Declared only here, because the Linux wording above must be read from the real host. From
    // this point to the end of the test the host counts as a Mac, where the same environment gets
    // advice without the Debian package.
    test::HostInfoScope mac;
    mac.system("macOS", 14, 6, 0);
    const auto onAMac =
        DiagnosticService::preflight(f.game, f.runtime, f.prefix("Games", true, PrefixOrigin::nuvik, false));
    ASSERT_EQ(onAMac.size(), 1u);
    EXPECT_EQ(onAMac[0].suggestion, "Games cannot run 32-bit programs, which Microsoft's installer needs. Use a new "
                                    "environment for this game, then install Visual C++ there.");
}

// A store's own launcher is checked against what that store needs from the runtime. The
// EasyAntiCheat folder beside steam.exe must not lead to a finding, as it says nothing about a
// game.
TEST(Preflight, StoreLauncherRequirementsAndNoAntiCheatSearch) {
    Fixture f;
    const fs::path steamFolder = f.dir / "drive_c/Program Files (x86)/Steam";
    fs::create_directories(steamFolder / "EasyAntiCheat");
    fs::copy_file(test::winFixture("console.exe"), steamFolder / "steam.exe");
    Game steam(Uuid::random(), "Steam", steamFolder, "steam.exe");
    // With this argument the entry starts a game through Steam, and it is still treated as the
    // launcher.
    steam.arguments = {"steam://rungameid/620"};
    f.runtime.hasGnuTLS = false;
    f.runtime.hasSteamWebHelperFix = false;

    const auto findings = DiagnosticService::preflight(steam, f.runtime, std::nullopt);
    // One finding for each unmet requirement, numbered from zero. The number keeps their ids
    // apart, and the details come from missingRequirements in the same order.
    ASSERT_EQ(ids(findings), (std::vector<std::string>{"runtimeLimitation:steam0", "runtimeLimitation:steam1"}));
    EXPECT_EQ(findings[0].title, "Steam will not fully work on this runtime");
    EXPECT_EQ(findings[1].title, findings[0].title);
    EXPECT_EQ(findings[0].detail, missingRequirements(GameStore::steam, f.runtime)[0]);
    EXPECT_EQ(findings[1].detail, missingRequirements(GameStore::steam, f.runtime)[1]);
    EXPECT_EQ(findings[0].severity, Severity::warning);
    EXPECT_EQ(findings[0].suggestion, "Pick a runtime that has the Steam web helper fix and GnuTLS (Nuvik's patched "
                                      "runtimes), or run scripts/patch-wine-runtime on this one.");
    // Without a runtime there is nothing to compare, and still no anti-cheat search.
    EXPECT_EQ(ids(DiagnosticService::preflight(steam, std::nullopt, std::nullopt)),
              std::vector<std::string>{"runtimeMissing:runtime"});

    const fs::path epicFolder = f.dir / "drive_c/Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64";
    fs::create_directories(epicFolder);
    fs::copy_file(test::winFixture("console.exe"), epicFolder / "EpicGamesLauncher.exe");
    const Game epic(Uuid::random(), "Epic Games", epicFolder, "EpicGamesLauncher.exe");
    // The runtime still lacks both features, but Epic's launcher reports only one, and its advice
    // names GnuTLS alone. The web helper matters to Steam only.
    const auto epicFindings = DiagnosticService::preflight(epic, f.runtime, std::nullopt);
    ASSERT_EQ(ids(epicFindings), std::vector<std::string>{"runtimeLimitation:epic0"});
    EXPECT_EQ(epicFindings[0].title, "Epic Games Launcher will not fully work on this runtime");
    EXPECT_EQ(epicFindings[0].suggestion, "Pick a runtime built with GnuTLS, such as Nuvik's game engine.");
}

// One system is recognised by a folder and the other by a file holding just "MZ", so names are
// enough. Both go into a single finding, joined by "and" in the title and the detail. It is only
// info, because offline play may still work.
TEST(Preflight, AntiCheatNamesJoinedInOneFinding) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    Fixture f;
    fs::create_directories(f.dir / "Game/EasyAntiCheat");
    test::writeFile(f.dir / "Game/BEService.exe", "MZ");
    const auto findings = DiagnosticService::preflight(f.game, f.runtime, std::nullopt);
    ASSERT_EQ(ids(findings), std::vector<std::string>{"antiCheat:anticheat"});
    const DiagnosticFinding& anti = findings[0];
    EXPECT_EQ(anti.severity, Severity::info);
    EXPECT_EQ(anti.title, "Online play may be refused: Easy Anti-Cheat and BattlEye");
    EXPECT_EQ(anti.detail,
              "This game uses Easy Anti-Cheat and BattlEye. Anti-cheat software decides by itself whether to allow "
              "Wine on a Mac, and many games' online modes refuse it, while their offline modes still work. Nuvik "
              "does not get around anti-cheat.");
    EXPECT_EQ(anti.suggestion,
              "Try the game's offline or single-player mode. If online play is refused, only the developer can allow "
              "it.");
}

// Breaks as much as possible in one call to fix the order of the report: runtime, executable, path
// length, environment, anti-cheat. No check may hide a later one.
TEST(Preflight, EveryCheckInItsOrder) {
    Fixture f;
    std::string deep;
    // Sixty folders of five characters each, slash included, add 300 characters, which is over the
    // length limit whatever the temporary folder is. None of them exist, so the executable is
    // reported as missing too.
    for (int i = 0; i < 60; ++i)
        deep += "abcd/";
    f.game.executableRelativePath = deep + "Game.exe";
    fs::create_directories(f.dir / "Game/EasyAntiCheat");
    const auto findings = DiagnosticService::preflight(f.game, std::nullopt, f.prefix("New", false));
    EXPECT_EQ(ids(findings), (std::vector<std::string>{"runtimeMissing:runtime", "badPath:exe", "badPath:pathlength",
                                                       "badPath:prefix", "antiCheat:anticheat"}));
}

} // namespace
} // namespace nuvik
