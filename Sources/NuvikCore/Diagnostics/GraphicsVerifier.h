// Whether the log shows that the requested graphics backend was the one in use.
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

namespace nuvik::GraphicsVerifier {

// Per backend, the log texts that prove it active, tried in order; built once.
const std::map<GraphicsBackendKind, std::vector<std::string_view>>& markers();

// The verification finding for one backend (always a finding): confirmed by the first marker found
// (case-sensitive) outside the program's own "[Nuvik]" notes, or not confirmed.
std::optional<DiagnosticFinding> verify(GraphicsBackendKind backend, std::string_view log);

} // namespace nuvik::GraphicsVerifier
