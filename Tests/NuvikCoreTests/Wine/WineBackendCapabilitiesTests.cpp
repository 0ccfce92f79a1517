/*
 * Checks the report WineBackend gives on what a runtime can do: the status of six graphics
 * backends, the sync modes, the notes, AVX, the performance overlay and the MetalFX sets. The
 * answer depends on both the runtime's flags and the host, so most tests loop over a table, set up
 * a simulated host for the row, adjust a plain runtime and compare the result. The host must be
 * set before capabilities is called. Expected texts are compared word for word, and the last test
 * uses the real host instead of a simulated one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/HostInfoScope.h"

namespace nuvik {
namespace {

using G = GraphicsBackendKind;
using S = CapabilityStatus;

// Off a Mac Vulkan and the overlay are the system's: these cases give it no Vulkan loader and an
// installed MangoHud unless they say otherwise.
using Host = test::HostKind;

// Create this before asking for capabilities and keep it alive until the answer is there. The
// member is public so that a test can change the loader or the overlay afterwards.
struct HostScope {
    explicit HostScope(Host kind) {
        host.simulate(kind).vulkanLoader(false).mangoHud("/usr/lib/x86_64-linux-gnu/mangohud");
    }
    test::HostInfoScope host;
};

// A backend that probes nothing, so no test here starts a process.
WineBackend quietBackend() {
    return WineBackend({.applicationDirectories = std::vector<std::filesystem::path>{},
                        .installRoots = std::vector<std::filesystem::path>{},
                        .versionProbe = [](const std::filesystem::path&) { return std::optional<std::string>(); }});
}

// None of the optional features is set, so a test turns on just the flags it is about. The version
// is known and the build is x86_64 only, which decides the notes a test must expect.
WineRuntime plainRuntime() {
    return WineRuntime{.kind = RuntimeKind::custom,
                       .wineBinary = "/opt/wine/bin/wine",
                       .root = "/opt/wine",
                       .version = "9.0",
                       .architectures = {HostArchitecture::x86_64}};
}

// These texts must match the backend's wording exactly, so a reworded message has to be changed
// here as well.
constexpr const char* noMoltenVK = "No MoltenVK (libMoltenVK.dylib) found in this runtime.";
constexpr const char* noVulkanLoader = "No Vulkan loader (libvulkan.so.1) found on this system.";
constexpr const char* d3dMetalNeedsAppleSilicon = "D3DMetal needs a Mac with Apple silicon.";
constexpr const char* dxmtNeedsAppleSilicon =
    "DXMT needs a Mac with Apple silicon. On Intel Macs, games use OpenGL or Vulkan.";
constexpr const char* intelNote = "Intel Mac: the engine runs natively, without Rosetta.";

// A listed text as this host reads it (the words table decides the words; these tests the rules).
std::string here(const char* macText) { return HostWords::string(macText); }

TEST(CompatibilityBackend, WineBackendIsUsableThroughTheInterface) {
    // The object is held by its interface type, so the calls below go through the virtual methods
    // and not straight to WineBackend.
    std::unique_ptr<CompatibilityBackend> backend = std::make_unique<WineBackend>(quietBackend());
    EXPECT_EQ(backend->id(), "wine");
    EXPECT_EQ(backend->displayName(), "Wine");
    EXPECT_EQ(backend->capabilities(plainRuntime()).status(G::wined3dOpenGL), S::available());
}

TEST(WineBackendCapabilities, PlainRuntimeOnEachKindOfHost) {
    // Builds the complete report for a host, so a change in any compared part fails the test.
    // After the graphics map and the sync modes come the overlay flag, the AVX flag and the notes.
    // The overlay is true on all three hosts, while AVX is true only on Apple silicon.
    const auto expected = [](Host host) {
        switch (host) {
        case Host::appleSilicon:
            return BackendCapabilities(
                {{G::wined3dOpenGL, S::available()},
                 {G::wined3dVulkan, S::unavailable(noMoltenVK)},
                 {G::vkd3d, S::unavailable(noMoltenVK)},
                 {G::dxvk, S::unavailable(noMoltenVK)},
                 {G::d3dMetal, S::unavailable("Needs a Game Porting Toolkit-based Wine containing D3DMetal.framework. "
                                              "Proprietary; you supply it.")},
                 {G::dxmt, S::unavailable("Needs the Nuvik game engine with DXMT. Install it from Setup.")}},
                {SyncMode::default_}, true, true, {"x86_64 build: runs under Rosetta 2."});
        case Host::intelMac:
            // The Mac's rules without Apple silicon: Vulkan is the runtime's MoltenVK, the Metal HUD is there.
            return BackendCapabilities({{G::wined3dOpenGL, S::available()},
                                        {G::wined3dVulkan, S::unavailable(noMoltenVK)},
                                        {G::vkd3d, S::unavailable(noMoltenVK)},
                                        {G::dxvk, S::unavailable(noMoltenVK)},
                                        {G::d3dMetal, S::unavailable(d3dMetalNeedsAppleSilicon)},
                                        {G::dxmt, S::unavailable(dxmtNeedsAppleSilicon)}},
                                       {SyncMode::default_}, true, false, {intelNote});
        // Leaves the switch for the return below it, so the function gives a value for this host
        // too.
        case Host::thisHost:
            break;
        }
        // The system's Vulkan loader (none here) and MangoHud (installed here) decide.
        return BackendCapabilities({{G::wined3dOpenGL, S::available()},
                                    {G::wined3dVulkan, S::unavailable(noVulkanLoader)},
                                    {G::vkd3d, S::unavailable(noVulkanLoader)},
                                    {G::dxvk, S::unavailable(noVulkanLoader)},
                                    {G::d3dMetal, S::unavailable(d3dMetalNeedsAppleSilicon)},
                                    {G::dxmt, S::unavailable(here(dxmtNeedsAppleSilicon))}},
                                   {SyncMode::default_}, true, false, {here(intelNote)});
    };
    for (Host host : {Host::thisHost, Host::intelMac, Host::appleSilicon}) {
        HostScope scope(host);
        EXPECT_EQ(quietBackend().capabilities(plainRuntime()), expected(host)) << name(host);
    }
}

TEST(WineBackendCapabilities, EveryBackendWithItsFilesPresent) {
    WineRuntime runtime = plainRuntime();
    // The files for these three are present at once, so whatever is still unavailable below is
    // held back by the host and not by the runtime.
    runtime.hasMoltenVK = runtime.hasD3DMetal = runtime.hasDXMT = true;
    struct Case {
        Host host;
        G backend;
        S expected;
    };
    // Having the files makes a Vulkan backend experimental, not available. The three texts differ,
    // so each backend is checked against its own.
    const S vulkan = S::experimental("Vulkan renderer over MoltenVK. Not always faster than OpenGL.");
    const S vkd3d = S::experimental("Wine's built-in D3D12 over MoltenVK. Low game compatibility.");
    const S dxvk = S::experimental("Needs DXVK-macOS DLLs installed into the prefix. Upstream DXVK 2.x/3.x does not "
                                   "run on MoltenVK.");
    const Case cases[] = {
        {Host::appleSilicon, G::wined3dVulkan, vulkan},
        {Host::appleSilicon, G::vkd3d, vkd3d},
        {Host::appleSilicon, G::dxvk, dxvk},
        {Host::appleSilicon, G::d3dMetal, S::available()},
        {Host::appleSilicon, G::dxmt,
         S::experimental("Open-source D3D10/11 \u2192 Metal. Replaces Wine's d3d11/dxgi in this runtime copy.")},
        // Any Mac runs Vulkan through the runtime's MoltenVK; the Metal backends need Apple silicon.
        {Host::intelMac, G::wined3dVulkan, vulkan},
        {Host::intelMac, G::vkd3d, vkd3d},
        {Host::intelMac, G::dxvk, dxvk},
        {Host::intelMac, G::d3dMetal, S::unavailable(d3dMetalNeedsAppleSilicon)},
        {Host::intelMac, G::dxmt, S::unavailable(dxmtNeedsAppleSilicon)},
        // Off a Mac the runtime's MoltenVK counts for nothing: the system's loader decides.
        {Host::thisHost, G::wined3dVulkan, S::unavailable(noVulkanLoader)},
        {Host::thisHost, G::vkd3d, S::unavailable(noVulkanLoader)},
        {Host::thisHost, G::d3dMetal, S::unavailable(d3dMetalNeedsAppleSilicon)},
        {Host::thisHost, G::dxmt, S::unavailable(here(dxmtNeedsAppleSilicon))},
    };
    for (const auto& c : cases) {
        HostScope host(c.host);
        const auto caps = quietBackend().capabilities(runtime);
        EXPECT_EQ(caps.status(c.backend), c.expected) << rawValue(c.backend) << " on " << name(c.host);
        // Unavailable backends stay in the map with their reason instead of being left out, so the
        // count is six on every host.
        EXPECT_EQ(caps.graphics.size(), 6u);
    }
    HostScope host(Host::appleSilicon);
    // DXMT is reported as experimental here, so this shows that experimental counts as usable.
    EXPECT_TRUE(quietBackend().capabilities(runtime).status(G::dxmt).isUsable());
}

TEST(WineBackendCapabilities, SyncModesFollowFlagsAndKind) {
    struct Case {
        RuntimeKind kind;
        bool msync;
        bool esync;
        // The order is part of the check, since vectors are compared element by element: default,
        // off, esync, msync.
        std::vector<SyncMode> expected;
    };
    using M = SyncMode;
    // The default mode is always there. Off and msync come together and need the msync flag, while
    // esync needs its own flag or one of the kinds gamePortingToolkit and wineStaging. So
    // wineStaging with only the msync flag yields all four modes, whereas custom with the same
    // flag yields default, off and msync.
    const Case cases[] = {
        {RuntimeKind::custom, false, false, {M::default_}},
        {RuntimeKind::homebrew, false, false, {M::default_}},
        {RuntimeKind::custom, false, true, {M::default_, M::esync}},
        {RuntimeKind::gamePortingToolkit, false, false, {M::default_, M::esync}},
        {RuntimeKind::wineStaging, false, false, {M::default_, M::esync}},
        {RuntimeKind::custom, true, false, {M::default_, M::off, M::msync}},
        {RuntimeKind::custom, true, true, {M::default_, M::off, M::esync, M::msync}},
        {RuntimeKind::wineStaging, true, false, {M::default_, M::off, M::esync, M::msync}},
    };
    // The same expectations are run on the three hosts, because the sync modes must depend on the
    // runtime alone.
    for (Host kind : {Host::thisHost, Host::intelMac, Host::appleSilicon}) {
        HostScope host(kind);
        for (const auto& c : cases) {
            WineRuntime runtime = plainRuntime();
            runtime.kind = c.kind;
            runtime.hasMSync = c.msync;
            runtime.hasESync = c.esync;
            EXPECT_EQ(quietBackend().capabilities(runtime).syncModes, c.expected)
                << rawValue(c.kind) << " msync " << c.msync << " esync " << c.esync;
        }
    }
}

TEST(WineBackendCapabilities, AVXAdvertisementAndNotesFollowArchitecturesHostAndVersion) {
    using A = HostArchitecture;
    // AVX is advertised only on Apple silicon with a build that is x86_64 and nothing else, the
    // same condition as for the Rosetta note. A build that also contains arm64 gets neither, and
    // an empty list of architectures is not taken for x86_64.
    struct Case {
        Host host;
        std::vector<A> architectures;
        bool versionKnown;
        bool avx;
        std::vector<std::string> notes;
    };
    const std::string rosetta = "x86_64 build: runs under Rosetta 2.";
    const std::string noVersion = "Version could not be determined.";
    // The Intel note speaks of the host, so it appears even when the architectures are unknown.
    // The note on the version comes last: x86_64 on Apple silicon without a version gives the
    // Rosetta note first and then that one.
    const Case cases[] = {
        {Host::appleSilicon, {A::x86_64}, true, true, {rosetta}},
        {Host::appleSilicon, {A::x86_64}, false, true, {rosetta, noVersion}},
        {Host::appleSilicon, {A::x86_64, A::arm64}, true, false, {}},
        {Host::appleSilicon, {A::arm64}, true, false, {}},
        {Host::appleSilicon, {}, true, false, {}},
        {Host::appleSilicon, {}, false, false, {noVersion}},
        {Host::intelMac, {A::x86_64}, true, false, {intelNote}},
        {Host::intelMac, {}, false, false, {intelNote, noVersion}},
        {Host::thisHost, {A::x86_64}, true, false, {here(intelNote)}},
        {Host::thisHost, {}, false, false, {here(intelNote), noVersion}},
    };
    for (const auto& c : cases) {
        HostScope host(c.host);
        WineRuntime runtime = plainRuntime();
        runtime.architectures = c.architectures;
        // An empty optional, not an empty string, is what stands for an unknown version.
        if (!c.versionKnown)
            runtime.version.reset();
        const auto caps = quietBackend().capabilities(runtime);
        EXPECT_EQ(caps.supportsAVXAdvertisement, c.avx) << name(c.host);
        // This holds on the present host too, because HostScope gives it an installed MangoHud.
        EXPECT_TRUE(caps.supportsMetalHUD) << name(c.host);
        EXPECT_EQ(caps.notes, c.notes) << name(c.host);
    }
}

TEST(WineBackendCapabilities, MetalFXSetsOnEachKindOfHost) {
    // On Apple silicon, upscaling needs NVNGX and then lists D3DMetal and DXMT as far as they are
    // present. Frame generation needs NVNGX, D3DMetal and interpolation together. Spatial
    // upscaling needs DXMT alone, on either kind of Mac.
    struct Case {
        Host host;
        bool nvngx, d3dMetal, dxmt, interpolation;
        std::set<G> upscaling, frameGeneration, spatial;
    };
    // The second row drops only interpolation and loses only frame generation. The third drops
    // NVNGX and loses both sets. In the fifth, interpolation is there but D3DMetal is not, so DXMT
    // gets upscaling and no frame generation.
    const Case cases[] = {
        {Host::appleSilicon, true, true, false, true, {G::d3dMetal}, {G::d3dMetal}, {}},
        {Host::appleSilicon, true, true, false, false, {G::d3dMetal}, {}, {}},
        {Host::appleSilicon, false, true, false, true, {}, {}, {}},
        {Host::appleSilicon, true, true, true, true, {G::d3dMetal, G::dxmt}, {G::d3dMetal}, {G::dxmt}},
        {Host::appleSilicon, true, false, true, true, {G::dxmt}, {}, {G::dxmt}},
        {Host::appleSilicon, false, false, true, false, {}, {}, {G::dxmt}},
        // An Intel Mac gets no DLSS to MetalFX whatever the flags, yet the spatial factor works through DXMT.
        {Host::intelMac, true, true, true, true, {}, {}, {G::dxmt}},
        {Host::intelMac, true, true, false, true, {}, {}, {}},
        // Off a Mac no MetalFX at all.
        {Host::thisHost, true, true, true, true, {}, {}, {}},
    };
    for (const auto& c : cases) {
        HostScope host(c.host);
        WineRuntime runtime = plainRuntime();
        runtime.hasNVNGX = c.nvngx;
        runtime.hasD3DMetal = c.d3dMetal;
        runtime.hasDXMT = c.dxmt;
        runtime.hasFrameInterpolation = c.interpolation;
        const auto caps = quietBackend().capabilities(runtime);
        // Sets are compared whole, so a backend that should not be listed fails the test as much
        // as one that is missing.
        EXPECT_EQ(caps.metalFXUpscaling, c.upscaling) << name(c.host);
        EXPECT_EQ(caps.metalFXFrameGeneration, c.frameGeneration);
        EXPECT_EQ(caps.metalFXSpatialUpscaling, c.spatial);
    }
}

TEST(WineBackendCapabilities, VulkanAndTheOverlayComeFromTheSystemOffAMac) {
    struct Case {
        const char* label;
        Host host;
        bool moltenVK;
        bool loader;
        bool mangoHud;
        S vulkan;
        bool hud;
    };
    // The two texts tell where Vulkan comes from: the first is expected on Macs, the second where
    // the system's loader is used.
    const S experimental = S::experimental("Vulkan renderer over MoltenVK. Not always faster than OpenGL.");
    const S systemVulkan =
        S::experimental("Vulkan renderer through the system's Vulkan driver. Not always faster than OpenGL.");
    // The rows set MoltenVK and the loader against each other. On the present host a runtime with
    // MoltenVK but no loader stays unavailable, and on a Mac a loader without MoltenVK does not
    // help. Taking MangoHud away turns the overlay off on the present host only.
    const Case cases[] = {
        {"loader and MangoHud", Host::thisHost, false, true, true, systemVulkan, true},
        {"no loader, MoltenVK in the runtime", Host::thisHost, true, false, true, S::unavailable(noVulkanLoader), true},
        {"loader, no MangoHud", Host::thisHost, false, true, false, systemVulkan, false},
        {"a Mac: MoltenVK decides, the Metal HUD is always there", Host::appleSilicon, true, false, false, experimental,
         true},
        {"a Mac without MoltenVK ignores the loader", Host::appleSilicon, false, true, false,
         S::unavailable(noMoltenVK), true},
        {"an Intel Mac: MoltenVK decides, the Metal HUD is always there", Host::intelMac, true, false, false,
         experimental, true},
        {"an Intel Mac without MoltenVK ignores the loader", Host::intelMac, false, true, true,
         S::unavailable(noMoltenVK), true},
    };
    for (const auto& c : cases) {
        HostScope host(c.host);
        // These two calls must follow the construction of the scope, which has already set no
        // loader and an installed MangoHud. They replace those defaults with the values of the
        // row.
        host.host.vulkanLoader(c.loader);
        // An empty optional means that MangoHud is not installed.
        host.host.mangoHud(c.mangoHud ? std::optional<std::filesystem::path>("/opt/mangohud") : std::nullopt);
        WineRuntime runtime = plainRuntime();
        runtime.hasMoltenVK = c.moltenVK;
        const auto caps = quietBackend().capabilities(runtime);
        // The three Vulkan backends share the kind of status but not the text, so only the kind is
        // compared here. The full status is checked for wined3dVulkan alone.
        for (G kind : {G::wined3dVulkan, G::vkd3d, G::dxvk})
            EXPECT_EQ(caps.status(kind).kind, c.vulkan.kind) << c.label << " " << rawValue(kind);
        EXPECT_EQ(caps.status(G::wined3dVulkan), c.vulkan) << c.label;
        EXPECT_EQ(caps.supportsMetalHUD, c.hud) << c.label;
    }
}

TEST(WineBackendCapabilities, RealHostJudgesVulkanByItsLoader) {
    // No host is simulated, so the answers come from the machine the test runs on.
    test::HostInfoScope host;
    // The expectations below rest on the system's loader, which does not decide on a Mac, so the
    // test stops here on one.
    ASSERT_FALSE(HostInfo::isMac());
    std::error_code error;
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    const bool loaderInstalled = std::filesystem::exists("/usr/lib/x86_64-linux-gnu/libvulkan.so.1", error) ||
                                 std::filesystem::exists("/usr/lib64/libvulkan.so.1", error);
    const auto caps = quietBackend().capabilities(plainRuntime());
    // Compared as equality, this checks both directions: usable when the loader is found, and not
    // usable when it is missing.
    EXPECT_EQ(caps.status(G::wined3dVulkan).isUsable(), loaderInstalled);
    EXPECT_EQ(caps.status(G::dxvk).isUsable(), loaderInstalled);
}

} // namespace
} // namespace nuvik
