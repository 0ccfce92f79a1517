/*
 * Proposes a runtime and backend for a game from the DirectX versions it uses, its machine type
 * and its DLSS traits. The overload taking GameTraits tries frame generation first, then leaves
 * runtime and backend to the other overload and adds the "-dx11" and DLSS flags to its answer.
 * Runtimes are judged by asking the CompatibilityBackend for their capabilities, and the chosen
 * one is copied into the result.
 */
#include "NuvikCore/Wine/GraphicsDefaults.h"

#include <charconv>
#include <cstdint>

namespace nuvik::GraphicsDefaults {
namespace {

using G = GraphicsBackendKind;

// The leading digits of the version; 0 without a version, without leading digits, or on overflow.
std::int64_t majorVersion(const WineRuntime& runtime) {
    if (!runtime.version)
        return 0;
    const std::string& text = *runtime.version;
    std::size_t end = 0;
    // Stops at the first character that is not a digit: "9.0-rc1" gives 9, "10.2" gives 10, and
    // "wine-9" gives 0.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    std::int64_t value = 0;
    if (end == 0 || std::from_chars(text.data(), text.data() + end, value).ec != std::errc())
        return 0;
    return value;
}

const WineRuntime* newest(const std::vector<const WineRuntime*>& runtimes) {
    const WineRuntime* kept = nullptr;
    // Only a strictly higher major version replaces the kept one, so 10.0 beats 9.5, but of 9.0
    // and 9.5 the first in the list wins. An empty list gives null.
    for (const WineRuntime* runtime : runtimes)
        if (!kept || majorVersion(*runtime) > majorVersion(*kept))
            kept = runtime;
    return kept;
}

// The pointers refer to elements of the caller's vector, so they hold only while that vector is
// alive and unchanged.
std::vector<const WineRuntime*> offering(G kind, const std::vector<WineRuntime>& runtimes,
                                         const CompatibilityBackend& backend) {
    std::vector<const WineRuntime*> result;
    for (const auto& runtime : runtimes)
        if (backend.capabilities(runtime).status(kind).isUsable())
            result.push_back(&runtime);
    return result;
}

// Copies the runtime, so the Choice does not depend on the caller's list.
Choice choiceOf(const WineRuntime* runtime, G backend, std::string_view reason) {
    return Choice{runtime ? std::optional<WineRuntime>(*runtime) : std::nullopt, backend, std::string(reason)};
}

} // namespace

Choice choose(DirectXUsage usage, PEMachine machine, const std::vector<WineRuntime>& runtimes,
              const std::optional<WineRuntime>& preferredRuntime, const CompatibilityBackend& backend) {
    const bool is32Bit = machine == PEMachine::x86;
    // A program that uses 11 and 12 is handled here, as a Direct3D 11 one. If neither backend is
    // on offer it goes straight to the fallback, since the Direct3D 12 branch is an else.
    if (usage.contains(DirectXUsage::d3d10) || usage.contains(DirectXUsage::d3d11)) {
        if (auto dxmt = offering(G::dxmt, runtimes, backend); !dxmt.empty())
            return choiceOf(newest(dxmt), G::dxmt, dxmtReason);
        // D3DMetal is not considered for 32-bit programs; without DXMT they end up at WineD3D.
        if (!is32Bit)
            if (auto metal = offering(G::d3dMetal, runtimes, backend); !metal.empty())
                return choiceOf(newest(metal), G::d3dMetal, d3dMetalForDX11Reason);
    } else if (usage.contains(DirectXUsage::d3d12) && !is32Bit) {
        if (auto metal = offering(G::d3dMetal, runtimes, backend); !metal.empty())
            return choiceOf(newest(metal), G::d3dMetal, d3dMetalForDX12Reason);
    }
    // The preferred runtime comes first, then the first in the list; with neither, the Choice
    // carries no runtime, which callers must expect.
    std::optional<WineRuntime> fallback = preferredRuntime;
    if (!fallback && !runtimes.empty())
        fallback = runtimes.front();
    // The reason separates "nothing detected" from "nothing suitable": a 32-bit Direct3D 12
    // program has usage, so it gets the second.
    return Choice{std::move(fallback), G::wined3dOpenGL,
                  std::string(usage.isEmpty() ? noUsageReason : noSuitableRuntimeReason)};
}

Choice choose(const GameTraits& traits, const std::vector<WineRuntime>& runtimes,
              const std::optional<WineRuntime>& preferredRuntime, const CompatibilityBackend& backend) {
    // Comes before the general choice because it overrides it: a 64-bit game using 11 and 12 with
    // frame generation gets D3DMetal here even where DXMT is installed.
    if (traits.dlss.contains(DLSSUsage::frameGeneration) && traits.usage.contains(DirectXUsage::d3d12) &&
        traits.machine != PEMachine::x86) {
        // Picked by plain text order of the version, as the runtimes name themselves.
        const WineRuntime* kept = nullptr;
        for (const auto& runtime : runtimes) {
            if (!backend.capabilities(runtime).metalFXFrameGeneration.contains(G::d3dMetal))
                continue;
            // A runtime without a version compares as empty text, so it loses to one that has a
            // version. Equal versions keep the earlier runtime.
            if (!kept || kept->version.value_or("") < runtime.version.value_or(""))
                kept = &runtime;
        }
        // The three flags are forceDX11, dlss and frameGeneration. If no runtime qualifies, the
        // game goes through the general choice below.
        if (kept)
            return Choice{*kept, G::d3dMetal, std::string(frameGenerationReason), false, true, true};
    }
    Choice choice = choose(traits.usage, traits.machine, runtimes, preferredRuntime, backend);
    // DXMT is only chosen for programs that use Direct3D 10 or 11, so an Unreal game that also has
    // a 12 path is held to the one DXMT can draw.
    choice.forceDX11 = choice.backend == G::dxmt && traits.isUnreal && traits.usage.contains(DirectXUsage::d3d12);
    // The runtime is tested first because the fallback may have none. Support is asked for the
    // very backend chosen, not for the runtime as a whole.
    if (traits.dlss.contains(DLSSUsage::upscaling) && choice.runtime &&
        backend.capabilities(*choice.runtime).metalFXUpscaling.contains(choice.backend)) {
        choice.dlss = true;
        choice.reason += dlssSuffix;
    }
    return choice;
}

// Usage of 12 alone gives true; 11 and 12 together give false, since the program can then also be
// run through 11.
bool needsD3DMetal(DirectXUsage usage) {
    return usage.contains(DirectXUsage::d3d12) && !usage.contains(DirectXUsage::d3d10) &&
           !usage.contains(DirectXUsage::d3d11);
}

} // namespace nuvik::GraphicsDefaults
