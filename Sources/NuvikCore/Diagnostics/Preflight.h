// The checks before a game starts: what can be seen in the file system without running anything (no
// runtime, an unusable executable, a path too long for Windows, an environment never set up, a missing
// Visual C++ runtime, a runtime that lacks what a store launcher needs, anti-cheat in the game folder).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

namespace RuntimeInstallGuide {

// Where to get a Wine runtime on a Mac.
inline constexpr std::string_view macSummary =
    "Install a free Wine build: download wine-devel or wine-staging (osx64) from "
    "github.com/Gcenx/macOS_Wine_builds/releases, extract it and move “Wine Devel.app” or “Wine Staging.app” to "
    "/Applications. These builds run under Rosetta 2. The Homebrew wine-stable cask was disabled on 2026-09-01.";

// The same guidance for a Linux system, where the distribution packages Wine.
inline constexpr std::string_view linuxSummary =
    "Install Wine from your distribution: the wine package (on Debian and Ubuntu: sudo apt install wine), or a "
    "Wine build in /opt, such as /opt/wine-staging. For a Wine installed anywhere else, add its folder under "
    "Custom Wine installs in Settings. Nuvik needs a Wine that runs 64-bit programs.";

// Shown wherever the user learns that no runtime is available: the text for this host, read afresh.
std::string_view summary();

} // namespace RuntimeInstallGuide

namespace DiagnosticService {

// A longer executable path than this, as Windows sees it (its characters plus 3 for "C:\"), draws a
// warning; many programs fail above 260.
inline constexpr std::size_t longestQuietPath = 240;

// The findings of every check, in the order the checks run; no evidence and no fixes. Reads only the
// file system, changes nothing and never fails.
std::vector<DiagnosticFinding> preflight(const Game& game, const std::optional<WineRuntime>& runtime,
                                         const std::optional<WinePrefix>& prefix);

} // namespace DiagnosticService

} // namespace nuvik
