// Turns a finished launch's log, its exit state and the requested graphics path into findings with
// fixes. Pure: reads nothing but its arguments; callable from any thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Diagnostics/LogRules.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

namespace nuvik {

namespace DiagnosticService {

// The log's lines: split at every newline character (LF, CR, CR LF, VT, FF, U+0085, U+2028, U+2029),
// empty lines dropped. The views point into `log`.
std::vector<std::string_view> splitLines(std::string_view log);

// Rule findings line by line (first finding per id wins), the exit state's adjustments, the graphics
// verification when a backend was requested, sorted: errors first, then by title. Never fails.
std::vector<DiagnosticFinding> analyze(std::string_view log, const std::optional<LaunchState>& exitState,
                                       std::optional<GraphicsBackendKind> requestedGraphics);

namespace detail {
// analyze without the screening that lets most lines skip the regular expressions (every rule's full
// pattern on every line); the tests, the fuzzer and the benchmark check that both always agree.
std::vector<DiagnosticFinding> analyzeWithoutScreening(std::string_view log,
                                                       const std::optional<LaunchState>& exitState,
                                                       std::optional<GraphicsBackendKind> requestedGraphics);
} // namespace detail

} // namespace DiagnosticService

} // namespace nuvik
