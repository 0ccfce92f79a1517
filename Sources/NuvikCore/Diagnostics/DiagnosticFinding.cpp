/*
 * Holds the captions of the diagnostic fixes, the rules for offering and applying them, and the
 * identity of a finding. `applies` and `apply` are counterparts: the first reads the game's
 * settings to decide whether a fix is worth offering, the second changes them. Once a settings fix
 * has been applied, its own condition in `applies` is no longer met. Captions come from a table
 * indexed by the enum value, so the enum and the table must change together.
 */
#include "NuvikCore/Diagnostics/DiagnosticFinding.h"

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

namespace nuvik {

namespace {

// The views point at string literals, so what `title` and `done` return stays valid for the whole
// run.
struct FixRow {
    std::string_view title;
    std::string_view done;
};

// Indexed by case, in declaration order.
constexpr FixRow fixTable[] = {
    {"Install Visual C++", ""},
    {"Install .NET", ""},
    {"Add D3DMetal…", ""},
    {"Use DirectX 11", "The game now starts with -dx11."},
    {"Turn On AVX", "Rosetta now tells the game the CPU has AVX."},
    {"Turn Off DLSS → MetalFX", "DLSS → MetalFX is off."},
    {"Turn Off MetalFX Upscaling", "MetalFX upscaling is off."},
    {"Turn Off MSync", "MSync is off; Wine's own synchronisation is used."},
    {"Try Compatibility Mode",
     "Compatibility mode (WineD3D) is on. It's slower; turn it off on the game page once the game works."},
    {"Stop Everything in This Environment", "Every program in this environment was stopped."},
    {"Open Setup", ""},
    {"Add DLL…", ""},
};
// Compares the counts only. Two swapped rows would still build and show the wrong caption, so keep
// the rows in enum order.
static_assert(std::size(fixTable) == std::size(EnumTraits<DiagnosticFix>::raw));

// Relies on the enumerators having no explicit values, so that they count up from 0.
const FixRow& row(DiagnosticFix fix) { return fixTable[static_cast<int>(fix)]; }

} // namespace

std::string_view title(DiagnosticFix fix) { return row(fix).title; }
std::string_view done(DiagnosticFix fix) { return row(fix).done; }

bool apply(DiagnosticFix fix, Game& game) {
    auto& graphics = game.graphics;
    switch (fix) {
    case DiagnosticFix::forceDX11:
        graphics.forceDX11 = true;
        return true;
    case DiagnosticFix::advertiseAVX:
        graphics.advertiseAVX = true;
        return true;
    case DiagnosticFix::turnOffDLSS:
        graphics.dlss = false;
        return true;
    case DiagnosticFix::turnOffMetalFXUpscaling:
        // An empty factor means that upscaling is off; `applies` tests the same optional.
        graphics.metalFXSpatialFactor.reset();
        return true;
    case DiagnosticFix::syncOff:
        graphics.syncMode = SyncMode::off;
        return true;
    case DiagnosticFix::compatibilityMode:
        graphics.backend = GraphicsBackendKind::wined3dOpenGL;
        // Leaving D3DMetal or any other backend for WineD3D also drops the upscaling factor, so
        // that fix is no longer offered afterwards. The remaining graphics settings stay as they
        // were.
        graphics.metalFXSpatialFactor.reset();
        return true;
    // These are actions rather than settings, so false leaves it to the caller to carry them out.
    case DiagnosticFix::installVisualCpp:
    case DiagnosticFix::installDotNet:
    case DiagnosticFix::addD3DMetal:
    case DiagnosticFix::stopEnvironment:
    case DiagnosticFix::openSetup:
    case DiagnosticFix::addDLL:
        return false;
    }
    return false;
}

bool applies(DiagnosticFix fix, const Game& game, const std::optional<BackendCapabilities>& capabilities,
             const std::optional<GameTraits>& traits, bool visualCppInstalled, bool dotNetInstalled, bool hasD3DMetal) {
    const auto& graphics = game.graphics;
    switch (fix) {
    case DiagnosticFix::installVisualCpp:
        return !visualCppInstalled;
    case DiagnosticFix::installDotNet:
        return !dotNetInstalled;
    case DiagnosticFix::addD3DMetal:
        // Nothing can supply D3DMetal off a Mac.
        return !hasD3DMetal && HostInfo::isMac();
    case DiagnosticFix::forceDX11:
        // `traits` is tested before it is read: without known traits the fix isn't offered. It
        // also needs the DXMT backend and an Unreal game, as `-dx11` is not offered for others.
        return !graphics.forceDX11 && graphics.backend == GraphicsBackendKind::dxmt && traits && traits->isUnreal;
    case DiagnosticFix::advertiseAVX:
        // Unknown capabilities count as no support, so the fix stays hidden.
        return !graphics.advertiseAVX && capabilities && capabilities->supportsAVXAdvertisement;
    case DiagnosticFix::turnOffDLSS:
        return graphics.dlss;
    case DiagnosticFix::turnOffMetalFXUpscaling:
        return graphics.metalFXSpatialFactor.has_value();
    case DiagnosticFix::syncOff:
        return graphics.syncMode != SyncMode::off;
    case DiagnosticFix::compatibilityMode:
        return graphics.backend != GraphicsBackendKind::wined3dOpenGL;
    // Nothing in the game's record rules these out, so they are always on offer here.
    case DiagnosticFix::stopEnvironment:
    case DiagnosticFix::openSetup:
    case DiagnosticFix::addDLL:
        return true;
    }
    return false;
}

// A missing DLL with the subject "xinput1_3.dll" becomes "missingDLL:xinput1_3.dll". Severity and
// texts play no part, so findings that differ only there share an id.
std::string DiagnosticFinding::id() const { return std::string(rawValue(kind)) + ":" + subject; }

} // namespace nuvik

// Mixes in every member that `operator==` compares and nothing else, so equal findings hash alike.
// A member left out of the comparison must stay out of here too.
std::size_t std::hash<nuvik::DiagnosticFinding>::operator()(const nuvik::DiagnosticFinding& f) const noexcept {
    std::size_t h = 1469598103934665603ull;
    // Multiplying after each xor makes the order count, so the same text in `title` or in `detail`
    // leads to different values. Unsigned overflow simply wraps.
    auto mix = [&h](std::size_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<std::size_t>(f.kind));
    mix(static_cast<std::size_t>(f.severity));
    for (const auto* text : {&f.title, &f.detail, &f.suggestion, &f.subject})
        mix(std::hash<std::string>()(*text));
    // A fixed number stands in for absent evidence. A clash with some text's hash would do no
    // harm, as equality still tells the two apart.
    mix(f.evidence ? std::hash<std::string>()(*f.evidence) : 0x5bd1e995u);
    mix(f.fixes.size());
    for (auto fix : f.fixes)
        mix(std::hash<std::string_view>()(rawValue(fix)));
    return h;
}
