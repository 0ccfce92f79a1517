#include <gtest/gtest.h>

#include <memory>

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/HostInfoScope.h"

namespace nuvik {
namespace {

using G = GraphicsBackendKind;
using S = CapabilityStatus;

// A Mac with or without Apple silicon (an Intel Mac is named by its system, and reads the Mac's
// words). Vulkan and the overlay off Apple silicon are the system's: these cases give it no Vulkan
// loader and an installed MangoHud unless they say otherwise.
struct AppleSiliconScope {
    explicit AppleSiliconScope(bool value) {
        host.appleSilicon(value)
            .system("macOS", 14, 6, 0)
            .vulkanLoader(false)
            .mangoHud("/usr/lib/x86_64-linux-gnu/mangohud");
    }
    test::HostInfoScope host;
};

// A backend that probes nothing, so no test here starts a process.
WineBackend quietBackend() {
    return WineBackend({.applicationDirectories = std::vector<std::filesystem::path>{},
                        .installRoots = std::vector<std::filesystem::path>{},
                        .versionProbe = [](const std::filesystem::path&) { return std::optional<std::string>(); }});
}

WineRuntime plainRuntime() {
    return WineRuntime{.kind = RuntimeKind::custom,
                       .wineBinary = "/opt/wine/bin/wine",
                       .root = "/opt/wine",
                       .version = "9.0",
                       .architectures = {HostArchitecture::x86_64}};
}

constexpr const char* noMoltenVK = "No MoltenVK (libMoltenVK.dylib) found in this runtime.";
constexpr const char* noVulkanLoader = "No Vulkan loader (libvulkan.so.1) found on this system.";

TEST(CompatibilityBackend, WineBackendIsUsableThroughTheInterface) {
    std::unique_ptr<CompatibilityBackend> backend = std::make_unique<WineBackend>(quietBackend());
    EXPECT_EQ(backend->id(), "wine");
    EXPECT_EQ(backend->displayName(), "Wine");
    EXPECT_EQ(backend->capabilities(plainRuntime()).status(G::wined3dOpenGL), S::available());
}

TEST(WineBackendCapabilities, PlainRuntimeOnEachKindOfHost) {
    struct Case {
        bool appleSilicon;
        BackendCapabilities expected;
    };
    const Case cases[] = {
        {true,
         BackendCapabilities(
             {{G::wined3dOpenGL, S::available()},
              {G::wined3dVulkan, S::unavailable(noMoltenVK)},
              {G::vkd3d, S::unavailable(noMoltenVK)},
              {G::dxvk, S::unavailable(noMoltenVK)},
              {G::d3dMetal, S::unavailable("Needs a Game Porting Toolkit-based Wine containing D3DMetal.framework. "
                                           "Proprietary; you supply it.")},
              {G::dxmt, S::unavailable("Needs the Nuvik game engine with DXMT. Install it from Setup.")}},
             {SyncMode::default_}, true, true, {"x86_64 build: runs under Rosetta 2."})},
        {false, BackendCapabilities(
                    {{G::wined3dOpenGL, S::available()},
                     {G::wined3dVulkan, S::unavailable(noVulkanLoader)},
                     {G::vkd3d, S::unavailable(noVulkanLoader)},
                     {G::dxvk, S::unavailable(noVulkanLoader)},
                     {G::d3dMetal, S::unavailable("D3DMetal needs a Mac with Apple silicon.")},
                     {G::dxmt, S::unavailable("DXMT needs a Mac with Apple silicon. On Intel Macs, games use OpenGL or "
                                              "Vulkan.")}},
                    {SyncMode::default_}, true, false, {"Intel Mac: the engine runs natively, without Rosetta."})},
    };
    for (const auto& c : cases) {
        AppleSiliconScope host(c.appleSilicon);
        EXPECT_EQ(quietBackend().capabilities(plainRuntime()), c.expected) << "Apple silicon: " << c.appleSilicon;
    }
}

TEST(WineBackendCapabilities, EveryBackendWithItsFilesPresent) {
    WineRuntime runtime = plainRuntime();
    runtime.hasMoltenVK = runtime.hasD3DMetal = runtime.hasDXMT = true;
    struct Case {
        bool appleSilicon;
        G backend;
        S expected;
    };
    const Case cases[] = {
        {true, G::wined3dVulkan, S::experimental("Vulkan renderer over MoltenVK. Not always faster than OpenGL.")},
        {true, G::vkd3d, S::experimental("Wine's built-in D3D12 over MoltenVK. Low game compatibility.")},
        {true, G::dxvk,
         S::experimental("Needs DXVK-macOS DLLs installed into the prefix. Upstream DXVK 2.x/3.x does not run on "
                         "MoltenVK.")},
        {true, G::d3dMetal, S::available()},
        {true, G::dxmt,
         S::experimental("Open-source D3D10/11 \u2192 Metal. Replaces Wine's d3d11/dxgi in this runtime copy.")},
        // Off a Mac the runtime's MoltenVK counts for nothing: the system's loader decides.
        {false, G::wined3dVulkan, S::unavailable(noVulkanLoader)},
        {false, G::d3dMetal, S::unavailable("D3DMetal needs a Mac with Apple silicon.")},
        {false, G::dxmt,
         S::unavailable("DXMT needs a Mac with Apple silicon. On Intel Macs, games use OpenGL or Vulkan.")},
    };
    for (const auto& c : cases) {
        AppleSiliconScope host(c.appleSilicon);
        const auto caps = quietBackend().capabilities(runtime);
        EXPECT_EQ(caps.status(c.backend), c.expected) << rawValue(c.backend) << " " << c.appleSilicon;
        EXPECT_EQ(caps.graphics.size(), 6u);
    }
    AppleSiliconScope host(true);
    EXPECT_TRUE(quietBackend().capabilities(runtime).status(G::dxmt).isUsable());
}

TEST(WineBackendCapabilities, SyncModesFollowFlagsAndKind) {
    struct Case {
        RuntimeKind kind;
        bool msync;
        bool esync;
        std::vector<SyncMode> expected;
    };
    using M = SyncMode;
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
    for (bool appleSilicon : {true, false}) {
        AppleSiliconScope host(appleSilicon);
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
    struct Case {
        bool appleSilicon;
        std::vector<A> architectures;
        bool versionKnown;
        bool avx;
        std::vector<std::string> notes;
    };
    const std::string rosetta = "x86_64 build: runs under Rosetta 2.";
    const std::string intel = "Intel Mac: the engine runs natively, without Rosetta.";
    const std::string noVersion = "Version could not be determined.";
    const Case cases[] = {
        {true, {A::x86_64}, true, true, {rosetta}},
        {true, {A::x86_64}, false, true, {rosetta, noVersion}},
        {true, {A::x86_64, A::arm64}, true, false, {}},
        {true, {A::arm64}, true, false, {}},
        {true, {}, true, false, {}},
        {true, {}, false, false, {noVersion}},
        {false, {A::x86_64}, true, false, {intel}},
        {false, {}, false, false, {intel, noVersion}},
    };
    for (const auto& c : cases) {
        AppleSiliconScope host(c.appleSilicon);
        WineRuntime runtime = plainRuntime();
        runtime.architectures = c.architectures;
        if (!c.versionKnown)
            runtime.version.reset();
        const auto caps = quietBackend().capabilities(runtime);
        EXPECT_EQ(caps.supportsAVXAdvertisement, c.avx);
        EXPECT_TRUE(caps.supportsMetalHUD);
        EXPECT_EQ(caps.notes, c.notes);
    }
}

TEST(WineBackendCapabilities, MetalFXSetsOnEachKindOfHost) {
    struct Case {
        bool appleSilicon;
        bool nvngx, d3dMetal, dxmt, interpolation;
        std::set<G> upscaling, frameGeneration, spatial;
    };
    const Case cases[] = {
        {true, true, true, false, true, {G::d3dMetal}, {G::d3dMetal}, {}},
        {true, true, true, false, false, {G::d3dMetal}, {}, {}},
        {true, false, true, false, true, {}, {}, {}},
        {true, true, true, true, true, {G::d3dMetal, G::dxmt}, {G::d3dMetal}, {G::dxmt}},
        {true, true, false, true, true, {G::dxmt}, {}, {G::dxmt}},
        {true, false, false, true, false, {}, {}, {G::dxmt}},
        // An Intel host gets no DLSS to MetalFX whatever the flags, yet the spatial factor works through DXMT.
        {false, true, true, true, true, {}, {}, {G::dxmt}},
        {false, true, true, false, true, {}, {}, {}},
    };
    for (const auto& c : cases) {
        AppleSiliconScope host(c.appleSilicon);
        WineRuntime runtime = plainRuntime();
        runtime.hasNVNGX = c.nvngx;
        runtime.hasD3DMetal = c.d3dMetal;
        runtime.hasDXMT = c.dxmt;
        runtime.hasFrameInterpolation = c.interpolation;
        const auto caps = quietBackend().capabilities(runtime);
        EXPECT_EQ(caps.metalFXUpscaling, c.upscaling);
        EXPECT_EQ(caps.metalFXFrameGeneration, c.frameGeneration);
        EXPECT_EQ(caps.metalFXSpatialUpscaling, c.spatial);
    }
}

TEST(WineBackendCapabilities, VulkanAndTheOverlayComeFromTheSystemOffAMac) {
    struct Case {
        const char* label;
        bool appleSilicon;
        bool moltenVK;
        bool loader;
        bool mangoHud;
        S vulkan;
        bool hud;
    };
    const S experimental = S::experimental("Vulkan renderer over MoltenVK. Not always faster than OpenGL.");
    const S systemVulkan =
        S::experimental("Vulkan renderer through the system's Vulkan driver. Not always faster than OpenGL.");
    const Case cases[] = {
        {"loader and MangoHud", false, false, true, true, systemVulkan, true},
        {"no loader, MoltenVK in the runtime", false, true, false, true, S::unavailable(noVulkanLoader), true},
        {"loader, no MangoHud", false, false, true, false, systemVulkan, false},
        {"a Mac: MoltenVK decides, the Metal HUD is always there", true, true, false, false, experimental, true},
        {"a Mac without MoltenVK ignores the loader", true, false, true, false, S::unavailable(noMoltenVK), true},
    };
    for (const auto& c : cases) {
        test::HostInfoScope host;
        host.appleSilicon(c.appleSilicon).vulkanLoader(c.loader);
        host.mangoHud(c.mangoHud ? std::optional<std::filesystem::path>("/opt/mangohud") : std::nullopt);
        WineRuntime runtime = plainRuntime();
        runtime.hasMoltenVK = c.moltenVK;
        const auto caps = quietBackend().capabilities(runtime);
        for (G kind : {G::wined3dVulkan, G::vkd3d, G::dxvk})
            EXPECT_EQ(caps.status(kind).kind, c.vulkan.kind) << c.label << " " << rawValue(kind);
        EXPECT_EQ(caps.status(G::wined3dVulkan), c.vulkan) << c.label;
        EXPECT_EQ(caps.supportsMetalHUD, c.hud) << c.label;
    }
}

TEST(WineBackendCapabilities, RealHostJudgesVulkanByItsLoader) {
    test::HostInfoScope host;
    host.appleSilicon(false);
    std::error_code error;
    const bool loaderInstalled = std::filesystem::exists("/usr/lib/x86_64-linux-gnu/libvulkan.so.1", error) ||
                                 std::filesystem::exists("/usr/lib64/libvulkan.so.1", error);
    const auto caps = quietBackend().capabilities(plainRuntime());
    EXPECT_EQ(caps.status(G::wined3dVulkan).isUsable(), loaderInstalled);
    EXPECT_EQ(caps.status(G::dxvk).isUsable(), loaderInstalled);
}

} // namespace
} // namespace nuvik
