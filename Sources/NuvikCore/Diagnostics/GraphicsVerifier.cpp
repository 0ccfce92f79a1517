/*
 * Searches a launch log for texts that show a given graphics backend at work and words the answer
 * as an info finding. verify() looks up the backend's texts in the table from markers() and stops
 * at the first one the log holds. If none is found, it returns a finding that leaves the question
 * open.
 */
#include "NuvikCore/Diagnostics/GraphicsVerifier.h"

#include <algorithm>

#include "NuvikCore/Diagnostics/DiagnosticService.h"
#include "NuvikCore/Platform/HostWords.h"

namespace nuvik::GraphicsVerifier {

// Order matters where one text contains another: a line with "info:  DXVK: v" also holds "DXVK:
// v", so the longer one comes first to be the one quoted.
const std::map<GraphicsBackendKind, std::vector<std::string_view>>& markers() {
    static const std::map<GraphicsBackendKind, std::vector<std::string_view>> table = {
        {GraphicsBackendKind::dxvk, {"info:  DXVK: v", "DXVK: v"}},
        {GraphicsBackendKind::d3dMetal, {"D3DMetal", "D3DM"}},
        {GraphicsBackendKind::dxmt, {"info:  Maximum supported feature level: "}},
        {GraphicsBackendKind::wined3dVulkan, {"Using the Vulkan renderer", "wined3d_adapter_vk"}},
        {GraphicsBackendKind::vkd3d, {"vkd3d:", "vkd3d-"}},
        {GraphicsBackendKind::wined3dOpenGL, {"Using the OpenGL renderer", "wined3d_adapter_gl"}},
    };
    return table;
}

std::optional<DiagnosticFinding> verify(GraphicsBackendKind backend, std::string_view log) {
    // Nuvik's own lines are not evidence. No marker holds a line break, so each is looked for line by line.
    const auto lines = DiagnosticService::splitLines(log);
    // Captures the split lines by reference, so the log is split once for all markers.
    const auto logHolds = [&lines](std::string_view marker) {
        return std::any_of(lines.begin(), lines.end(), [marker](std::string_view line) {
            return !line.starts_with("[Nuvik]") && line.find(marker) != std::string_view::npos;
        });
    };
    const std::string name(displayName(backend));
    DiagnosticFinding finding;
    finding.severity = DiagnosticFinding::Severity::info;
    finding.subject = std::string(rawValue(backend));
    // A backend without an entry in the table skips the search and ends as not confirmed.
    const auto it = markers().find(backend);
    if (it != markers().end()) {
        // Markers form the outer loop, so table order decides, not position in the log: the second
        // marker is reported only if the first occurs nowhere.
        for (auto marker : it->second) {
            if (!logHolds(marker))
                continue;
            finding.kind = DiagnosticFinding::Kind::graphicsBackendConfirmed;
            finding.title = name + " confirmed active";
            finding.detail = "The log contains “" + std::string(marker) + "”.";
            // The evidence is the marker itself, not the line that holds it.
            finding.evidence = std::string(marker);
            return finding;
        }
    }
    finding.kind = DiagnosticFinding::Kind::graphicsBackendNotConfirmed;
    finding.title = name + " requested, not confirmed";
    finding.detail = "No log evidence shows this graphics path was used. Many games log nothing about their renderer, "
                     "so this is not necessarily a problem.";
    finding.suggestion =
        HostWords::string("Enable the Metal HUD to see the active Metal device, or use Verbose logging.");
    return finding;
}

} // namespace nuvik::GraphicsVerifier
