// One detected problem (or informational note) about a game, and the one-click fixes offered for it.
// Findings live in memory only; they are recomputed after every launch.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"

namespace nuvik {

struct Game;
struct BackendCapabilities;
struct GameTraits;

// Declaration order is the order in which fixes are listed.
enum class DiagnosticFix {
    installVisualCpp,
    installDotNet,
    addD3DMetal,
    forceDX11,
    advertiseAVX,
    turnOffDLSS,
    turnOffMetalFXUpscaling,
    syncOff,
    compatibilityMode,
    stopEnvironment,
    openSetup,
    addDLL,
};

template <> struct EnumTraits<DiagnosticFix> {
    static constexpr std::pair<DiagnosticFix, std::string_view> raw[] = {
        {DiagnosticFix::installVisualCpp, "installVisualCpp"},
        {DiagnosticFix::installDotNet, "installDotNet"},
        {DiagnosticFix::addD3DMetal, "addD3DMetal"},
        {DiagnosticFix::forceDX11, "forceDX11"},
        {DiagnosticFix::advertiseAVX, "advertiseAVX"},
        {DiagnosticFix::turnOffDLSS, "turnOffDLSS"},
        {DiagnosticFix::turnOffMetalFXUpscaling, "turnOffMetalFXUpscaling"},
        {DiagnosticFix::syncOff, "syncOff"},
        {DiagnosticFix::compatibilityMode, "compatibilityMode"},
        {DiagnosticFix::stopEnvironment, "stopEnvironment"},
        {DiagnosticFix::openSetup, "openSetup"},
        {DiagnosticFix::addDLL, "addDLL"},
    };
};

// Button caption of the fix.
std::string_view title(DiagnosticFix fix);
// Confirmation shown after the fix; empty for an action whose outcome the user sees later.
std::string_view done(DiagnosticFix fix);

// Applies a settings fix to the game's graphics settings and returns true (also when nothing
// changes); an action fix leaves the record untouched and returns false.
bool apply(DiagnosticFix fix, Game& game);

// Whether the fix is worth offering for this game now (the game-side rule only).
bool applies(DiagnosticFix fix, const Game& game, const std::optional<BackendCapabilities>& capabilities,
             const std::optional<GameTraits>& traits, bool visualCppInstalled, bool dotNetInstalled, bool hasD3DMetal);

struct DiagnosticFinding {
    // Ordered by position: info < warning < error.
    enum class Severity { info, warning, error };

    enum class Kind {
        missingDLL,
        rosettaMissing,
        runtimeBroken,
        runtimeMissing,
        badPath,
        vulkanUnavailable,
        directX12Unsupported,
        crash,
        antiCheat,
        wineserverMismatch,
        prefixPermissions,
        nonZeroExit,
        graphicsBackendConfirmed,
        graphicsBackendNotConfirmed,
        unsupportedArchitecture,
        runtimeLimitation,
        missingRuntimeComponent,
        freeze,
        illegalInstruction,
        outOfMemory,
        graphicsDeviceLost,
        storeRequired,
    };

    Kind kind = Kind::crash;
    Severity severity = Severity::info;
    std::string title;
    std::string detail;
    // May be empty.
    std::string suggestion;
    // A short lower-case word such as "lock", or a name, path or number taken from the log.
    std::string subject;
    // The log line or marker that gave the finding away.
    std::optional<std::string> evidence;
    // Most likely to help first.
    std::vector<DiagnosticFix> fixes;

    // Kind's raw value, ":" and the subject; findings with the same id are one problem.
    std::string id() const;

    bool operator==(const DiagnosticFinding&) const = default;
};

template <> struct EnumTraits<DiagnosticFinding::Severity> {
    static constexpr std::pair<DiagnosticFinding::Severity, std::string_view> raw[] = {
        {DiagnosticFinding::Severity::info, "info"},
        {DiagnosticFinding::Severity::warning, "warning"},
        {DiagnosticFinding::Severity::error, "error"},
    };
};

template <> struct EnumTraits<DiagnosticFinding::Kind> {
    using K = DiagnosticFinding::Kind;
    static constexpr std::pair<K, std::string_view> raw[] = {
        {K::missingDLL, "missingDLL"},
        {K::rosettaMissing, "rosettaMissing"},
        {K::runtimeBroken, "runtimeBroken"},
        {K::runtimeMissing, "runtimeMissing"},
        {K::badPath, "badPath"},
        {K::vulkanUnavailable, "vulkanUnavailable"},
        {K::directX12Unsupported, "directX12Unsupported"},
        {K::crash, "crash"},
        {K::antiCheat, "antiCheat"},
        {K::wineserverMismatch, "wineserverMismatch"},
        {K::prefixPermissions, "prefixPermissions"},
        {K::nonZeroExit, "nonZeroExit"},
        {K::graphicsBackendConfirmed, "graphicsBackendConfirmed"},
        {K::graphicsBackendNotConfirmed, "graphicsBackendNotConfirmed"},
        {K::unsupportedArchitecture, "unsupportedArchitecture"},
        {K::runtimeLimitation, "runtimeLimitation"},
        {K::missingRuntimeComponent, "missingRuntimeComponent"},
        {K::freeze, "freeze"},
        {K::illegalInstruction, "illegalInstruction"},
        {K::outOfMemory, "outOfMemory"},
        {K::graphicsDeviceLost, "graphicsDeviceLost"},
        {K::storeRequired, "storeRequired"},
    };
};

} // namespace nuvik

template <> struct std::hash<nuvik::DiagnosticFinding> {
    std::size_t operator()(const nuvik::DiagnosticFinding& f) const noexcept;
};
