/*
 * Treats a play mode as a name for a combination of two graphics settings, the frame rate cap and
 * the MetalFX spatial factor. One test checks which modes are offered for a backend, its
 * capabilities and the display's refresh rate. Another writes modes into a configuration with
 * apply and reads them back with current, which gives no mode when the pair matches none. The last
 * covers texts and raw values.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Wine/PlayMode.h"
#include "Support/HostInfoScope.h"

namespace nuvik {
namespace {

using G = GraphicsBackendKind;
using P = PlayMode;

TEST(PlayMode, AvailableModes) {
    BackendCapabilities spatialDXMT;
    spatialDXMT.metalFXSpatialUpscaling = {G::dxmt};
    BackendCapabilities spatialGL;
    spatialGL.metalFXSpatialUpscaling = {G::wined3dOpenGL};
    struct Case {
        G backend;
        // Only a reference, so the capability objects have to outlive the table; both are locals
        // declared above it.
        const BackendCapabilities& caps;
        int hz;
        std::vector<P> expected;
    };
    // Battery saver caps at 60 FPS, so it needs a faster display: 60 Hz leaves it out and 61 Hz
    // offers it. Sharp follows the capability set, which is why dxmt has it here and d3dMetal does
    // not. wined3dOpenGL gets no battery saver even at 120 Hz.
    const Case cases[] = {
        {G::dxmt, spatialDXMT, 120, {P::batterySaver, P::balanced, P::sharp}},
        {G::dxmt, spatialDXMT, 60, {P::balanced, P::sharp}},
        {G::dxmt, spatialDXMT, 61, {P::batterySaver, P::balanced, P::sharp}},
        {G::d3dMetal, spatialDXMT, 120, {P::batterySaver, P::balanced}},
        {G::dxvk, spatialDXMT, 144, {P::batterySaver, P::balanced}},
        {G::wined3dOpenGL, spatialDXMT, 120, {P::balanced}},
        {G::wined3dOpenGL, spatialDXMT, 60, {P::balanced}},
        {G::wined3dOpenGL, spatialGL, 120, {P::balanced, P::sharp}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayModes::available(c.backend, c.caps, c.hz), c.expected) << rawValue(c.backend) << " " << c.hz;
}

TEST(PlayMode, RecognisedAndApplied) {
    GraphicsConfiguration graphics(G::dxmt);
    EXPECT_EQ(PlayModes::current(graphics), P::balanced);
    // Both settings have to match a mode. A cap of 30, no cap, or a factor of 1.5 fits none, and a
    // cap of 60 with factor 2.0 mixes two modes and fits none either.
    graphics.frameRateCap = FrameRateCap::fixed(30);
    EXPECT_EQ(PlayModes::current(graphics), std::nullopt);
    graphics.frameRateCap = FrameRateCap::off();
    EXPECT_EQ(PlayModes::current(graphics), std::nullopt);
    graphics.frameRateCap = FrameRateCap::displayMaximum();
    graphics.metalFXSpatialFactor = 1.5;
    EXPECT_EQ(PlayModes::current(graphics), std::nullopt);
    graphics.frameRateCap = FrameRateCap::fixed(60);
    graphics.metalFXSpatialFactor = 2.0;
    EXPECT_EQ(PlayModes::current(graphics), std::nullopt);

    graphics = GraphicsConfiguration(G::d3dMetal, QualityPreset::balanced);
    // Set so that the comparison at the end would notice an apply that resets other settings.
    graphics.forceDX11 = true;
    const GraphicsConfiguration before = graphics;
    // d3dMetal is not offered Sharp in the table above, yet apply sets it: apply and current look
    // at the settings alone.
    PlayModes::apply(P::sharp, graphics);
    EXPECT_EQ(PlayModes::current(graphics), P::sharp);
    // Leaving Sharp has to clear the factor too, or the result would be the unrecognised pair of
    // 60 and 2.0.
    PlayModes::apply(P::batterySaver, graphics);
    EXPECT_EQ(graphics.frameRateCap, FrameRateCap::fixed(60));
    EXPECT_EQ(graphics.metalFXSpatialFactor, std::nullopt);
    EXPECT_EQ(PlayModes::current(graphics), P::batterySaver);
    // Only the two settings move.
    graphics.frameRateCap = before.frameRateCap;
    graphics.metalFXSpatialFactor = before.metalFXSpatialFactor;
    EXPECT_EQ(graphics, before);
}

TEST(PlayMode, TextsAndRawValues) {
    nuvik::test::HostInfoScope host;
    host.system("macOS", 14, 6, 0); // the Mac's words
    EXPECT_EQ(PlayModes::summary(P::balanced, 120), "As smooth as your display allows (120 FPS). Recommended.");
    // A refresh rate of 0 goes into the text as it is.
    EXPECT_EQ(PlayModes::summary(P::balanced, 0), "As smooth as your display allows (0 FPS). Recommended.");
    EXPECT_EQ(PlayModes::summary(P::batterySaver, 120),
              "Limits the game to 60 FPS. Longer battery life and a cooler Mac.");
    EXPECT_EQ(PlayModes::displayName(P::sharp), "Sharp");
    EXPECT_EQ(PlayModes::symbol(P::balanced), "gauge.with.dots.needle.50percent");
    EXPECT_EQ(fromRaw<PlayMode>("batterySaver"), P::batterySaver);
    // Raw values are matched with their case.
    EXPECT_EQ(fromRaw<PlayMode>("Balanced"), std::nullopt);
    EXPECT_TRUE(isCompatibilityMode(G::wined3dOpenGL));
    for (G other : {G::wined3dVulkan, G::vkd3d, G::dxvk, G::d3dMetal, G::dxmt})
        EXPECT_FALSE(isCompatibilityMode(other)) << rawValue(other);
}

} // namespace
} // namespace nuvik
