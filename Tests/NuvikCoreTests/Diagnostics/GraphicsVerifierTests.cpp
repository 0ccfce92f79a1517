/*
 * Runs GraphicsVerifier::verify on short logs and checks the finding it builds from them. Each row
 * names a backend, a log and whether a marker in it counts. Both outcomes are info findings with
 * the backend's raw value as subject and no fixes. A confirmed one quotes the matched marker as
 * evidence, while an unconfirmed one has no evidence and suggests where to look instead.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Diagnostics/GraphicsVerifier.h"
#include "Support/HostInfoScope.h"

using namespace nuvik;
using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;

TEST(GraphicsVerifier, MarkersConfirmCaseSensitivelyOutsideOwnNotes) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    struct Case {
        GraphicsBackendKind backend;
        std::string log;
        bool confirmed;
        std::string evidence;
    };
    // The first log also contains the shorter "DXVK: v", yet the longer "info:  DXVK: v" is
    // expected, so the order in which markers are tried matters. The third row fails on its
    // capital V alone, and the fourth because the text stands in a "[Nuvik]" line.
    const Case cases[] = {
        {GraphicsBackendKind::dxvk, "info:  DXVK: v2.3.1\ninfo:  Game: x.exe", true, "info:  DXVK: v"},
        {GraphicsBackendKind::dxvk, "warn: DXVK: v1.10", true, "DXVK: v"},
        {GraphicsBackendKind::dxvk, "INFO:  DXVK: V2.3.1", false, ""},
        {GraphicsBackendKind::dxvk, "[Nuvik] Graphics: DXVK: v2 requested", false, ""},
        {GraphicsBackendKind::d3dMetal, "D3DM: device ready", true, "D3DM"},
        {GraphicsBackendKind::dxmt, "info:  Maximum supported feature level: 11_1", true,
         "info:  Maximum supported feature level: "},
        {GraphicsBackendKind::wined3dVulkan, "wined3d_adapter_vk_init", true, "wined3d_adapter_vk"},
        {GraphicsBackendKind::vkd3d, "vkd3d-proton loaded", true, "vkd3d-"},
        {GraphicsBackendKind::wined3dOpenGL, "Using the OpenGL renderer", true, "Using the OpenGL renderer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const auto finding = GraphicsVerifier::verify(c.backend, c.log);
        // An assertion, since the checks below dereference the optional.
        ASSERT_TRUE(finding.has_value());
        EXPECT_EQ(finding->severity, Severity::info);
        EXPECT_EQ(finding->subject, rawValue(c.backend));
        EXPECT_TRUE(finding->fixes.empty());
        if (c.confirmed) {
            EXPECT_EQ(finding->kind, Kind::graphicsBackendConfirmed);
            EXPECT_EQ(finding->title, std::string(displayName(c.backend)) + " confirmed active");
            EXPECT_EQ(finding->detail, "The log contains “" + c.evidence + "”.");
            EXPECT_EQ(finding->evidence, c.evidence);
            EXPECT_TRUE(finding->suggestion.empty());
        } else {
            EXPECT_EQ(finding->kind, Kind::graphicsBackendNotConfirmed);
            EXPECT_EQ(finding->evidence, std::nullopt);
            EXPECT_EQ(finding->suggestion,
                      "Enable the Metal HUD to see the active Metal device, or use Verbose logging.");
        }
    }
}
