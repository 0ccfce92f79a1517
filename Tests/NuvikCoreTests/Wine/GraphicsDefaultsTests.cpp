/*
 * Checks which runtime and graphics backend are picked for a game, and the reason text shown with
 * the choice. Runtimes are built in memory from a name, a version and layer bits, then passed to
 * choose() together with the game's Direct3D usage or its full traits. The Apple silicon answer
 * comes from an override held by a scope object, which must be alive while choose() runs. Whole
 * Choice values are mostly compared, so a changed reason or flag fails as well as a changed
 * backend.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Wine/GraphicsDefaults.h"
#include "NuvikCore/Wine/WineBackend.h"

namespace nuvik {
namespace {

using G = GraphicsBackendKind;
namespace GD = GraphicsDefaults;

// The destructor clears the override rather than restoring an earlier value. When two scopes
// overlap, the later one decides, and the end of either leaves no override at all.
struct AppleSiliconScope {
    explicit AppleSiliconScope(bool value) { HostInfo::setAppleSiliconOverride(value); }
    ~AppleSiliconScope() { HostInfo::setAppleSiliconOverride(std::nullopt); }
};

// Empty search lists and a probe that finds no version keep Wine installations on the test machine
// from affecting the choice.
WineBackend quietBackend() {
    return WineBackend({.applicationDirectories = std::vector<std::filesystem::path>{},
                        .installRoots = std::vector<std::filesystem::path>{},
                        .versionProbe = [](const std::filesystem::path&) { return std::optional<std::string>(); }});
}

// Each layer is its own bit, so sets are joined with |: metal | nvngx | frameGen is 2 + 4 + 8 =
// 14.
enum Layers : unsigned { none = 0, dxmt = 1, metal = 2, nvngx = 4, frameGen = 8 };

WineRuntime runtime(const std::string& name, std::optional<std::string> version, unsigned layers) {
    WineRuntime r{.kind = RuntimeKind::custom,
                  .wineBinary = "/opt/" + name + "/bin/wine",
                  .root = "/opt/" + name,
                  .version = std::move(version),
                  .architectures = {HostArchitecture::arm64}};
    // A nonzero mask result turns the flag on. For layers 14, 14 & 1 is 0 and leaves DXMT off,
    // while 14 & 2, 14 & 4 and 14 & 8 turn the other three on.
    r.hasDXMT = layers & dxmt;
    r.hasD3DMetal = layers & metal;
    r.hasNVNGX = layers & nvngx;
    r.hasFrameInterpolation = layers & frameGen;
    return r;
}

const DirectXUsage d9 = DirectXUsage::d3d9, d11 = DirectXUsage::d3d11, d12 = DirectXUsage::d3d12;

TEST(GraphicsDefaults, BackendAndRuntimeTable) {
    const WineRuntime plain = runtime("plain", "9.0", none);
    // The versions separate numeric from text order: major 10 beats major 8, though "8.0" sorts
    // after "10.2" as text. 10.2 and 10.9 share a major, so the minor number is ignored and the
    // first in the list is kept.
    const WineRuntime dxmtA = runtime("a", "8.0", dxmt), dxmtB = runtime("b", "10.2", dxmt),
                      dxmtC = runtime("c", "10.9", dxmt);
    // Neither "v12" nor an absent version yields a leading number. Both count as major 0 and lose
    // to 8.0, whichever comes first in the list.
    const WineRuntime metalRT = runtime("m", "9.0", metal), lettered = runtime("l", "v12", dxmt),
                      noVersion = runtime("n", std::nullopt, dxmt);
    struct Case {
        const char* name;
        bool appleSilicon;
        DirectXUsage usage;
        PEMachine machine;
        std::vector<WineRuntime> runtimes;
        std::optional<WineRuntime> preferred;
        GD::Choice expected;
    };
    // DX11 prefers DXMT, then D3DMetal; DX12 without DX11 goes to D3DMetal; the rest falls back to
    // WineD3D (OpenGL). A 32-bit program can use DXMT but not D3DMetal. The preferred runtime
    // counts only in the fallback, where it wins even when it is not in the list; without one, the
    // first runtime is used. Each reason appears at least once as literal text, so editing a
    // shared constant is noticed here.
    const Case cases[] = {
        {"newest major wins",
         true,
         d11,
         PEMachine::x64,
         {dxmtA, dxmtB},
         {},
         {dxmtB, G::dxmt, "Uses Direct3D 10/11: DXMT measured fastest for DX11 on this Mac."}},
        {"equal majors keep the first",
         true,
         d11,
         PEMachine::x64,
         {dxmtB, dxmtC},
         {},
         {dxmtB, G::dxmt, std::string(GD::dxmtReason)}},
        {"32-bit DXMT", true, d11, PEMachine::x86, {plain, dxmtA}, {}, {dxmtA, G::dxmt, std::string(GD::dxmtReason)}},
        {"32-bit no D3DMetal",
         true,
         d11,
         PEMachine::x86,
         {metalRT},
         {},
         {metalRT, G::wined3dOpenGL, "No DXMT or D3DMetal runtime suits this program: WineD3D (OpenGL)."}},
        {"DX11+12 keeps the DX11 reason",
         true,
         d11 | d12,
         PEMachine::x64,
         {plain, metalRT},
         {},
         {metalRT, G::d3dMetal, "Uses Direct3D 10/11: no DXMT runtime installed, so D3DMetal."}},
        {"DX12 on arm64",
         true,
         d12,
         PEMachine::arm64,
         {metalRT},
         {},
         {metalRT, G::d3dMetal, "Uses Direct3D 12: D3DMetal is the only DX12 path here."}},
        {"DX12 on unknown",
         true,
         d12,
         PEMachine::unknown,
         {metalRT},
         {},
         {metalRT, G::d3dMetal, std::string(GD::d3dMetalForDX12Reason)}},
        {"DX12 32-bit",
         true,
         d9 | d12,
         PEMachine::x86,
         {metalRT},
         {},
         {metalRT, G::wined3dOpenGL, std::string(GD::noSuitableRuntimeReason)}},
        {"DX9 only",
         true,
         d9,
         PEMachine::x64,
         {dxmtA},
         {},
         {dxmtA, G::wined3dOpenGL, std::string(GD::noSuitableRuntimeReason)}},
        {"no usage",
         true,
         {},
         PEMachine::x64,
         {dxmtA},
         {},
         {dxmtA, G::wined3dOpenGL, "No Direct3D 10\u201312 usage detected: WineD3D (OpenGL)."}},
        {"preferred ignored for DXMT",
         true,
         d11,
         PEMachine::x64,
         {dxmtB},
         dxmtA,
         {dxmtB, G::dxmt, std::string(GD::dxmtReason)}},
        {"preferred in the fallback",
         true,
         d9,
         PEMachine::x64,
         {dxmtA},
         plain,
         {plain, G::wined3dOpenGL, std::string(GD::noSuitableRuntimeReason)}},
        {"nothing known",
         true,
         d11,
         PEMachine::x64,
         {},
         {},
         {std::nullopt, G::wined3dOpenGL, std::string(GD::noSuitableRuntimeReason)}},
        {"lettered version is major 0",
         true,
         d11,
         PEMachine::x64,
         {dxmtA, lettered},
         {},
         {dxmtA, G::dxmt, std::string(GD::dxmtReason)}},
        {"absent version is major 0",
         true,
         d11,
         PEMachine::x64,
         {noVersion, dxmtA},
         {},
         {dxmtA, G::dxmt, std::string(GD::dxmtReason)}},
        {"Intel Mac has no Metal layers",
         false,
         d11 | d12,
         PEMachine::x64,
         {dxmtA, metalRT},
         {},
         {dxmtA, G::wined3dOpenGL, std::string(GD::noSuitableRuntimeReason)}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that each row sets its own host and clears it before the
        // next row.
        AppleSiliconScope host(c.appleSilicon);
        EXPECT_EQ(GD::choose(c.usage, c.machine, c.runtimes, c.preferred, quietBackend()), c.expected) << c.name;
    }
}

TEST(GraphicsDefaults, FrameGenerationDX11AndDLSS) {
    AppleSiliconScope host(true);
    // Frame generation needs D3DMetal, NVNGX and frame interpolation in one runtime; these two
    // differ only in version.
    const WineRuntime fg9 = runtime("fg9", "9.0", metal | nvngx | frameGen);
    const WineRuntime fg10 = runtime("fg10", "10.0", metal | nvngx | frameGen);
    const WineRuntime dxmtDLSS = runtime("dx", "10.0", dxmt | nvngx);
    const WineRuntime dxmtPlain = runtime("dp", "10.0", dxmt);

    // The game is Unreal but uses DX12 alone, so the expected choice does not force DX11. The last
    // three Choice flags stand for forced DX11, DLSS and frame generation.
    GameTraits fg{.usage = d12, .dlss = DLSSUsage::frameGeneration | DLSSUsage::upscaling, .isUnreal = true};
    // Text order: "9.0" sorts after "10.0".
    EXPECT_EQ(GD::choose(fg, {fg10, fg9}, std::nullopt, quietBackend()),
              (GD::Choice{fg9, G::d3dMetal, std::string(GD::frameGenerationReason), false, true, true}));

    // This game also ships frame generation, but the runtimes offered have no D3DMetal. It falls
    // to the DX11 path, and DX11 is forced because an Unreal game could otherwise start with DX12.
    GameTraits unreal{.usage = d11 | d12, .dlss = DLSSUsage::frameGeneration | DLSSUsage::upscaling, .isUnreal = true};
    // DXMT together with NVNGX is enough for DLSS upscaling, so the second flag is on and a
    // sentence is appended to the usual DXMT reason.
    EXPECT_EQ(
        GD::choose(unreal, {dxmtDLSS}, std::nullopt, quietBackend()),
        (GD::Choice{dxmtDLSS, G::dxmt,
                    "Uses Direct3D 10/11: DXMT measured fastest for DX11 on this Mac. DLSS \u2192 MetalFX on: the "
                    "game ships DLSS.",
                    true, true, false}));
    // No MetalFX upscaling for DXMT in this runtime: no DLSS, reason unchanged.
    EXPECT_EQ(GD::choose(unreal, {dxmtPlain}, std::nullopt, quietBackend()),
              (GD::Choice{dxmtPlain, G::dxmt, std::string(GD::dxmtReason), true, false, false}));
    // The same DX11 and DX12 usage on the same runtime, but for a game that is not Unreal and
    // ships no DLSS: DXMT is still available, and DX11 is not forced.
    GameTraits notUnreal = unreal;
    notUnreal.isUnreal = false;
    notUnreal.dlss = {};
    EXPECT_FALSE(GD::choose(notUnreal, {dxmtPlain}, std::nullopt, quietBackend()).forceDX11);
    // A 32-bit game never takes the frame-generation path.
    GameTraits x86 = fg;
    // Only the machine changes; fg9 is the runtime that won above. D3DMetal is ruled out for
    // 32-bit, which leaves the OpenGL fallback.
    x86.machine = PEMachine::x86;
    EXPECT_EQ(GD::choose(x86, {fg9}, std::nullopt, quietBackend()).backend, G::wined3dOpenGL);
    // On an Intel Mac there is no frame generation at all.
    AppleSiliconScope intel(false);
    // Both scopes are alive here and the later one, false, is in force. The runtime still has all
    // its layers, so the host alone causes the fallback.
    EXPECT_EQ(GD::choose(fg, {fg9}, std::nullopt, quietBackend()),
              (GD::Choice{fg9, G::wined3dOpenGL, std::string(GD::noSuitableRuntimeReason)}));
}

TEST(GraphicsDefaults, NeedsD3DMetal) {
    // True when DX12 is present without DX10 or DX11, as either of those gives the game another
    // path. DX9 beside DX12 makes no difference, and an empty usage needs nothing.
    EXPECT_TRUE(GD::needsD3DMetal(d12));
    EXPECT_TRUE(GD::needsD3DMetal(d9 | d12));
    EXPECT_FALSE(GD::needsD3DMetal(d11 | d12));
    EXPECT_FALSE(GD::needsD3DMetal(DirectXUsage::d3d10 | d12));
    EXPECT_FALSE(GD::needsD3DMetal(d9));
    EXPECT_FALSE(GD::needsD3DMetal({}));
}

} // namespace
} // namespace nuvik
