// What one runtime offers on this host: the single place where its flags and the host's processor
// are weighed against each graphics backend.
#include <algorithm>

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Platform/VulkanLoader.h"
#include "NuvikCore/Wine/MetricsHUD.h"
#include "NuvikCore/Wine/WineBackend.h"

namespace nuvik {

namespace {
constexpr const char* noMoltenVK = "No MoltenVK (libMoltenVK.dylib) found in this runtime.";
constexpr const char* noVulkanLoader = "No Vulkan loader (libvulkan.so.1) found on this system.";
constexpr const char* vulkanExperimental = "Vulkan renderer over MoltenVK. Not always faster than OpenGL.";
constexpr const char* vkd3dExperimental = "Wine's built-in D3D12 over MoltenVK. Low game compatibility.";
constexpr const char* dxvkExperimental =
    "Needs DXVK-macOS DLLs installed into the prefix. Upstream DXVK 2.x/3.x does not run on MoltenVK.";
constexpr const char* d3dMetalNeedsAppleSilicon = "D3DMetal needs a Mac with Apple silicon.";
constexpr const char* d3dMetalMissing =
    "Needs a Game Porting Toolkit-based Wine containing D3DMetal.framework. Proprietary; you supply it.";
constexpr const char* dxmtNeedsAppleSilicon =
    "DXMT needs a Mac with Apple silicon. On Intel Macs, games use OpenGL or Vulkan.";
constexpr const char* dxmtExperimental =
    "Open-source D3D10/11 \u2192 Metal. Replaces Wine's d3d11/dxgi in this runtime copy.";
constexpr const char* dxmtMissing = "Needs the Nuvik game engine with DXMT. Install it from Setup.";

constexpr const char* rosettaNote = "x86_64 build: runs under Rosetta 2.";
constexpr const char* intelNote = "Intel Mac: the engine runs natively, without Rosetta.";
constexpr const char* unknownVersionNote = "Version could not be determined.";
} // namespace

// Weighs the runtime's flags against the host and gives each graphics backend one status, with the
// reason beside it when it is unavailable. launchCommand calls this too and refuses a backend
// marked unavailable, so a change here changes both what is offered and what can start.
BackendCapabilities WineBackend::capabilities(const WineRuntime& runtime) const {
    using S = CapabilityStatus;
    using G = GraphicsBackendKind;
    const bool mac = HostInfo::isMac();
    const bool appleSilicon = HostInfo::hasAppleSilicon();
    const auto has = [&](HostArchitecture a) {
        return std::find(runtime.architectures.begin(), runtime.architectures.end(), a) != runtime.architectures.end();
    };
    // A build that holds both architectures counts as native here, and so does an empty list. Only
    // x86_64 without arm64 means translation on Apple silicon.
    const bool runsUnderRosetta = has(HostArchitecture::x86_64) && !has(HostArchitecture::arm64);

    // A Mac runs Vulkan through the runtime's own MoltenVK; elsewhere the system's loader does.
    const bool hasVulkan = mac ? runtime.hasMoltenVK : VulkanLoader::isAvailable();
    // The reason has to follow the same choice as hasVulkan above, or a Mac user would be told to
    // look for a system loader.
    const char* noVulkan = mac ? noMoltenVK : noVulkanLoader;

    BackendCapabilities c;
    // OpenGL is offered without a check, so there is a backend left when Vulkan and the Metal ones
    // are ruled out.
    c.graphics[G::wined3dOpenGL] = S::available();
    c.graphics[G::wined3dVulkan] =
        hasVulkan ? S::experimental(HostWords::string(vulkanExperimental)) : S::unavailable(noVulkan);
    c.graphics[G::vkd3d] = hasVulkan ? S::experimental(HostWords::string(vkd3dExperimental)) : S::unavailable(noVulkan);
    c.graphics[G::dxvk] = hasVulkan ? S::experimental(HostWords::string(dxvkExperimental)) : S::unavailable(noVulkan);
    // The processor is tested before the runtime's files: without Apple silicon the reason names
    // the hardware, even if the runtime does contain D3DMetal.
    if (!appleSilicon)
        c.graphics[G::d3dMetal] = S::unavailable(d3dMetalNeedsAppleSilicon);
    else
        c.graphics[G::d3dMetal] = runtime.hasD3DMetal ? S::available() : S::unavailable(d3dMetalMissing);
    if (!appleSilicon)
        c.graphics[G::dxmt] = S::unavailable(HostWords::string(dxmtNeedsAppleSilicon));
    else
        c.graphics[G::dxmt] = runtime.hasDXMT ? S::experimental(dxmtExperimental) : S::unavailable(dxmtMissing);

    // The list keeps this order. A runtime with MSync alone yields default_, off, msync; a Staging
    // build with neither flag set yields default_, esync.
    c.syncModes.push_back(SyncMode::default_);
    if (runtime.hasMSync)
        c.syncModes.push_back(SyncMode::off);
    // Staging and the toolkit builds carry ESync whatever their files show.
    if (runtime.hasESync || runtime.kind == RuntimeKind::wineStaging || runtime.kind == RuntimeKind::gamePortingToolkit)
        c.syncModes.push_back(SyncMode::esync);
    if (runtime.hasMSync)
        c.syncModes.push_back(SyncMode::msync);

    c.supportsMetalHUD = MetricsHUD::overlay() != MetricsHUD::Overlay::none;
    // The AVX setting acts on Rosetta's translation, so it means nothing for a native arm64 build
    // or on an Intel processor.
    c.supportsAVXAdvertisement = appleSilicon && runsUnderRosetta;

    if (appleSilicon && runsUnderRosetta)
        c.notes.emplace_back(rosettaNote);
    if (!appleSilicon)
        c.notes.emplace_back(HostWords::text(intelNote));
    if (!runtime.version)
        c.notes.emplace_back(unknownVersionNote);

    // These sets decide whether launchCommand acts on a game's DLSS setting for the chosen
    // backend; a backend left out simply gets no variable.
    if (appleSilicon && runtime.hasNVNGX) {
        if (runtime.hasD3DMetal)
            c.metalFXUpscaling.insert(G::d3dMetal);
        if (runtime.hasDXMT)
            c.metalFXUpscaling.insert(G::dxmt);
    }
    // Building on the upscaling set carries its conditions along: Apple silicon, NVNGX and
    // D3DMetal must all hold before frame interpolation counts. DXMT is never entered here.
    if (c.metalFXUpscaling.contains(G::d3dMetal) && runtime.hasFrameInterpolation)
        c.metalFXFrameGeneration.insert(G::d3dMetal);
    // Spatial upscaling does not depend on NVNGX, so it stands outside the block above.
    if (mac && runtime.hasDXMT)
        c.metalFXSpatialUpscaling.insert(G::dxmt);
    return c;
}

} // namespace nuvik
