/*
 * Looks for problems in a game's setup before it is started and returns them as a list of
 * findings. The checks run in a fixed order and add to the same list; a failed one doesn't end the
 * run, so several problems can be reported together, and an empty list means none was found. Two
 * results are shared: whether the prefix is initialised decides between a setup finding and the
 * Visual C++ check, and whether the game is a store decides between runtime requirements and
 * anti-cheat.
 */
#include "NuvikCore/Diagnostics/Preflight.h"

#include <string>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "NuvikCore/Library/AntiCheat.h"
#include "NuvikCore/Library/ExecutableValidator.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Stores/GameStore.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;

// Fills in the six fields the checks below have in common; anything else in the finding keeps its
// default.
DiagnosticFinding finding(Kind kind, Severity severity, std::string title, std::string detail, std::string suggestion,
                          std::string subject) {
    DiagnosticFinding f;
    f.kind = kind;
    f.severity = severity;
    f.title = std::move(title);
    f.detail = std::move(detail);
    f.suggestion = std::move(suggestion);
    f.subject = std::move(subject);
    return f;
}

// The length of a path in user-perceived characters.
std::size_t characterCount(const std::string& path) {
    // In ASCII a byte is a character, so ICU is needed only for other paths. There an accented
    // letter of two bytes counts once.
    if (UnicodeText::isASCII(path))
        return path.size();
    return UnicodeText::characterRanges(UnicodeText::icuString(path)).size();
}

// The error_code form doesn't throw on a file system error but answers false, so a path that
// cannot be examined is treated as absent.
bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The separator is added only once there is text before it: two names give "A and B", three give
// "A and B and C", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " and ") + name;
    return text;
}

} // namespace

std::string_view RuntimeInstallGuide::summary() { return HostInfo::isMac() ? macSummary : linuxSummary; }

std::vector<DiagnosticFinding> DiagnosticService::preflight(const Game& game, const std::optional<WineRuntime>& runtime,
                                                            const std::optional<WinePrefix>& prefix) {
    std::vector<DiagnosticFinding> findings;

    if (!runtime) {
        findings.push_back(finding(Kind::runtimeMissing, Severity::error, "No Wine runtime selected",
                                   "Nuvik could not find a usable Wine installation.",
                                   std::string(RuntimeInstallGuide::summary()), "runtime"));
    }

    // Validation is called only for the error it may throw; its result is dropped. Catching here
    // lets the remaining checks run for a game whose executable is unusable.
    try {
        (void)ExecutableValidator::validate(game);
    } catch (const NuvikError& error) {
        // A wrong architecture has its own kind, and the program's other errors are filed as a bad
        // path. The error supplies the detail in both cases.
        const bool architecture = error.errorCase() == NuvikError::Case::unsupportedExecutableArchitecture;
        findings.push_back(finding(architecture ? Kind::unsupportedArchitecture : Kind::badPath, Severity::error,
                                   "Executable problem", error.errorDescription(),
                                   "Edit the game and choose its main .exe again.", "exe"));
    } catch (const std::exception&) {
        // Only the program's own errors describe an unusable executable.
    }

    // Three is added to the host path's length, so one of 200 characters is reported as 203. A
    // length exactly at the limit still gives no warning.
    const std::size_t windowsLength = characterCount(game.executableURL().string()) + 3;
    if (windowsLength > longestQuietPath) {
        findings.push_back(finding(Kind::badPath, Severity::warning, "Path may be too long for Windows",
                                   "The executable path is " + std::to_string(windowsLength) +
                                       " characters as Windows sees it; many programs fail above 260.",
                                   "Move the game to a shorter folder, for example inside the environment's C: drive.",
                                   "pathlength"));
    }

    // False when there is no prefix as well as when its registry file is absent, so the next check
    // tests the prefix again before it asks for initialisation.
    const bool initialised = prefix && pathExists(prefix->path / WineBehaviour::systemRegistryFile);
    if (prefix && !initialised) {
        findings.push_back(finding(Kind::badPath, Severity::warning, "Prefix not initialised",
                                   prefix->name + " has not been set up yet.",
                                   "Open Environments and click Initialise.", "prefix"));
    }

    // All conditions must hold, and they are tested from left to right: the prefix is known to
    // exist before it is read, and the game is searched for an installer only when the runtime was
    // not found. An uninitialised prefix gets just the finding above.
    if (prefix && initialised && prefix->origin != PrefixOrigin::crossover &&
        !VisualCppRuntime::installedVersion(VisualCppRuntime::Architecture::x64, *prefix) &&
        VisualCppRuntime::gameShipsInstaller(game)) {
        // The advice depends on the prefix: without 32-bit support Microsoft's installer cannot
        // run there, so a new environment is suggested instead of the install button.
        const std::string suggestion =
            WineBehaviour::supports32Bit(prefix->path)
                ? "Click Install Visual C++ on the game page. Nuvik downloads it from Microsoft and installs it in "
                  "this environment."
                : prefix->name + HostWords::string(" cannot run 32-bit programs, which Microsoft's installer needs. "
                                                   "Use a new environment for this game, then install Visual C++ "
                                                   "there.");
        findings.push_back(finding(
            Kind::missingRuntimeComponent, Severity::warning, "Visual C++ runtime not installed",
            "This game comes with Microsoft's Visual C++ installer, so it most likely needs the runtime (games then "
            "ask for “Visual C++” or report a missing MSVCP140.dll). " +
                prefix->name + " does not have it yet.",
            suggestion, "vcruntime"));
    }

    const std::optional<GameStore> store = storeFor(game);
    // The requirements are compared with a particular runtime, so with none selected this is
    // skipped and the first finding has to be enough.
    if (runtime && store) {
        const std::vector<std::string> missing = missingRequirements(*store, *runtime);
        const std::string suggestion =
            *store == GameStore::steam
                ? "Pick a runtime that has the Steam web helper fix and GnuTLS (Nuvik's patched runtimes), or run "
                  "scripts/patch-wine-runtime on this one."
                : "Pick a runtime built with GnuTLS, such as Nuvik's game engine.";
        // Each unmet requirement becomes a finding of its own. The index makes their subjects
        // differ; it is the position in this list, not a lasting name for the requirement.
        for (std::size_t i = 0; i < missing.size(); ++i) {
            findings.push_back(finding(Kind::runtimeLimitation, Severity::warning,
                                       std::string(displayName(*store)) + " will not fully work on this runtime",
                                       missing[i], suggestion, std::string(rawValue(*store)) + std::to_string(i)));
        }
    }

    // Only games that are not stores are searched. All systems found share one finding, at info
    // level, because the game may still work offline.
    if (!store) {
        const std::vector<std::string> names = AntiCheat::detect(game.folder);
        if (!names.empty()) {
            const std::string systems = joined(names);
            findings.push_back(finding(
                Kind::antiCheat, Severity::info, "Online play may be refused: " + systems,
                "This game uses " + systems +
                    HostWords::string(". Anti-cheat software decides by itself whether to allow Wine on a Mac, and "
                                      "many games' online modes refuse it, while their offline modes still work. "
                                      "Nuvik does not get around anti-cheat."),
                "Try the game's offline or single-player mode. If online play is refused, only the developer can "
                "allow it.",
                "anticheat"));
        }
    }
    return findings;
}

} // namespace nuvik
