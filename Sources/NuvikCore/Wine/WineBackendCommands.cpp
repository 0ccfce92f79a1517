// The Wine commands of the backend: the environment commands and the game's launch command with
// its checks, variables and arguments.
#include <sys/stat.h>
#include <unistd.h>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Launch/EnvironmentValidator.h"
#include "NuvikCore/Library/ExecutableValidator.h"
#include "NuvikCore/Platform/MangoHud.h"
#include "NuvikCore/Wine/CustomDLLs.h"
#include "NuvikCore/Wine/MetalFXDLSS.h"
#include "NuvikCore/Wine/MetricsHUD.h"
#include "NuvikCore/Wine/VideoPlayback.h"
#include "NuvikCore/Wine/WineBackend.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// Only the presence of this file in the prefix folder is tested; launchCommand takes it as the
// sign that the DXVK DLLs are installed there.
constexpr const char* dxvkMarker = ".nuvik-dxvk";
// Counted in UTF-16 units and compared with "<", so a path of 249 units is still passed on and one
// of 250 is not.
constexpr std::size_t shaderCachePathLimit = 250;

using Environment = std::map<std::string, std::string>;

// The error_code overload keeps an unreadable folder from throwing; such a path counts as not
// existing.
bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// stat follows symbolic links, so a link to a Wine binary passes. The regular-file test is needed
// because a searchable directory also satisfies X_OK.
bool isExecutableFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Code units the text takes in UTF-16: one per character, two beyond the Basic Multilingual Plane.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // Continuation bytes (10xxxxxx) add nothing and each lead byte stands for its character. A
        // lead byte from 0xF0 starts a four-byte sequence, which needs a surrogate pair: the bytes
        // C3 A9 count 1, F0 9F 98 80 count 2.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string joined(const std::vector<std::string>& entries, char separator) {
    std::string out;
    for (const auto& entry : entries) {
        // The test looks at the text so far, not at the position, so an empty first entry leaves
        // no leading separator. An empty entry further on does show: "a", "", "b" become "a;;b".
        if (!out.empty())
            out.push_back(separator);
        out += entry;
    }
    return out;
}

// A prefix without a runtimeID goes with any runtime; a recorded one must equal the runtime's id
// exactly.
void checkRuntimeMatches(const WinePrefix& prefix, const WineRuntime& runtime) {
    if (prefix.runtimeID && *prefix.runtimeID != runtime.id())
        throw NuvikError::prefixRuntimeMismatch(prefix.name, *prefix.runtimeID, runtime.displayName());
}

} // namespace

namespace {

// MSync for the environment commands: on unless a server of the environment already runs without it.
void environmentCommandSync(const WineBackend& backend, const WinePrefix& prefix, const WineRuntime& runtime,
                            Environment& environment, std::vector<std::string>& notes) {
    if (!runtime.hasMSync)
        return;
    // All Wine processes of a prefix share one wineserver, and client and server must agree on
    // MSync. A server that is already running therefore decides, and the note tells the user why
    // MSync is off.
    const WineServer::State state = backend.serverProbe(prefix);
    if (state.isRunning() && !state.msync)
        notes.emplace_back(WineBackend::msyncOffNote);
    else
        environment["WINEMSYNC"] = "1";
}

} // namespace

// Builds the "wineboot --init" command without running it; initializePrefix does that. There is no
// check for system.reg, since this is the command that brings it about.
LaunchCommand WineBackend::initializePrefixCommand(const WinePrefix& prefix, const WineRuntime& runtime) const {
    if (prefix.origin == PrefixOrigin::crossover)
        throw NuvikError::prefixReadOnly(prefix.name);
    Environment environment{
        {"WINEPREFIX", prefix.path.string()}, {"WINEDEBUG", "fixme-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    std::vector<std::string> notes;
    environmentCommandSync(*this, prefix, runtime, environment, notes);
    LaunchCommand command(runtime.wineBinary, {"wineboot", "--init"}, std::move(environment), std::nullopt, false);
    command.notes = std::move(notes);
    return command;
}

LaunchCommand WineBackend::wineToolCommand(const std::vector<std::string>& arguments, const WinePrefix& prefix,
                                           const WineRuntime& runtime) const {
    if (prefix.origin == PrefixOrigin::crossover)
        throw NuvikError::prefixReadOnly(prefix.name);
    // Tested after the origin, so a CrossOver bottle is reported as read-only even when it has no
    // registry file. Without this check Wine would quietly create the prefix as a side effect of
    // running the tool.
    if (!pathExists(prefix.path / "system.reg"))
        throw NuvikError::prefixNotInitialized(prefix.name);
    checkRuntimeMatches(prefix, runtime);
    Environment environment{{"WINEPREFIX", prefix.path.string()}, {"WINEDEBUG", "fixme-all"}};
    std::vector<std::string> notes;
    environmentCommandSync(*this, prefix, runtime, environment, notes);
    LaunchCommand command(runtime.wineBinary, arguments, std::move(environment), std::nullopt, true);
    command.notes = std::move(notes);
    return command;
}

// "-k" ends the wineserver of one prefix and the programs attached to it. WINEPREFIX selects which
// one; without it the command would reach the user's default prefix. Neither the origin nor the
// recorded runtime is checked here.
LaunchCommand WineBackend::stopPrefixCommand(const WinePrefix& prefix, const WineRuntime& runtime) const {
    return LaunchCommand(runtime.wineserver(), {"-k"}, {{"WINEPREFIX", prefix.path.string()}}, std::nullopt, false);
}

// Runs every check first and throws before any variable is set. The environment is then built in
// layers, where later ones win: basics, backend, overlay and MetalFX settings, sync mode, and last
// the game's own variables. Nothing is started here; the caller gets a command with notes about
// any sync mode that had to change.
LaunchCommand WineBackend::launchCommand(const Game& game, const WinePrefix& prefix, const WineRuntime& runtime,
                                         const LaunchOptions& options) const {
    const GraphicsConfiguration& graphics = game.graphics;
    const GraphicsBackendKind backend = graphics.backend;

    if (!isExecutableFile(runtime.wineBinary))
        throw NuvikError::runtimeUnavailable(runtime.wineBinary.string() + " is missing or not executable.");
    if (!pathExists(prefix.path / "system.reg"))
        throw NuvikError::prefixNotInitialized(prefix.name);
    checkRuntimeMatches(prefix, runtime);
    const ExecutableValidator::ValidatedExecutable executable = ExecutableValidator::validatedExecutable(game);
    // The machine comes from the PE header of the validated file. The two 32-bit checks that
    // follow stand before the capability lookup because capabilities knows only the runtime and
    // the host, not the game.
    const bool is32Bit = executable.info.machine == PEMachine::x86;
    if (is32Bit && runtime.kind == RuntimeKind::gamePortingToolkit) {
        throw NuvikError::unsupportedExecutableArchitecture(
            "32-bit x86, and this Game Porting Toolkit runtime runs 64-bit programs only");
    }
    if (is32Bit && backend == GraphicsBackendKind::d3dMetal) {
        throw NuvikError::graphicsBackendUnavailable(std::string(nuvik::displayName(backend)),
                                                     "D3DMetal supports 64-bit programs only; this one is 32-bit.");
    }
    // Has to come before the merge near the end, where the game's variables may replace nearly all
    // of those set here.
    EnvironmentValidator::validate(game.environment);
    const BackendCapabilities caps = capabilities(runtime);
    // A backend with no entry at all is refused like an unavailable one, but with a general
    // reason, as there is no status to take one from.
    const auto entry = caps.graphics.find(backend);
    if (entry == caps.graphics.end()) {
        throw NuvikError::graphicsBackendUnavailable(std::string(nuvik::displayName(backend)),
                                                     std::string(BackendCapabilities::notSupportedReason));
    }
    if (entry->second.kind == CapabilityStatus::Kind::unavailable)
        throw NuvikError::graphicsBackendUnavailable(std::string(nuvik::displayName(backend)), entry->second.reason);
    // capabilities cannot see this, because the DLLs live in the prefix and not in the runtime.
    // The same runtime may run DXVK in one environment and not in another.
    if (backend == GraphicsBackendKind::dxvk && !pathExists(prefix.path / dxvkMarker)) {
        throw NuvikError::graphicsBackendUnavailable(std::string(nuvik::displayName(backend)),
                                                     "DXVK DLLs are not installed in " + prefix.name +
                                                         ". Install them from the Environments page.");
    }

    Environment env{{"WINEPREFIX", prefix.path.string()}, {"WINEDEBUG", std::string(wineDebug(options.logLevel))}};
    std::vector<std::string> overrides;
    std::vector<std::string> dxmtConfig;
    // An empty path counts as no path, so DXMT then falls back to the directory from the options.
    const bool hasShaderCachePath = graphics.shaderCachePath && !graphics.shaderCachePath->empty();

    switch (backend) {
    case GraphicsBackendKind::wined3dOpenGL:
        env["WINE_D3D_CONFIG"] = "renderer=gl";
        break;
    case GraphicsBackendKind::wined3dVulkan:
        env["WINE_D3D_CONFIG"] = "renderer=vulkan";
        break;
    case GraphicsBackendKind::dxvk:
        // "n,b" makes Wine try the native DLL, here DXVK's, before its built-in one. Without it
        // Wine's own d3d11 and dxgi could be loaded instead.
        overrides.emplace_back("d3d11,d3d10core,dxgi=n,b");
        env["DXVK_LOG_LEVEL"] = "info";
        if (hasShaderCachePath)
            env["DXVK_STATE_CACHE_PATH"] = *graphics.shaderCachePath;
        break;
    case GraphicsBackendKind::dxmt:
        env["DXMT_LOG_LEVEL"] = "info";
        // A path chosen for the game is passed on as it is. The directory from the options is used
        // only if it is absolute and short enough; otherwise the variable stays unset and DXMT
        // keeps its own default.
        if (hasShaderCachePath) {
            env["DXMT_SHADER_CACHE_PATH"] = *graphics.shaderCachePath;
        } else if (options.shaderCacheDirectory) {
            // Longer paths do not fit the shader cache's own path buffer.
            const std::string path = options.shaderCacheDirectory->string();
            if (path.starts_with("/") && utf16Length(path) < shaderCachePathLimit)
                env["DXMT_SHADER_CACHE_PATH"] = path;
        }
        break;
    // These two need no variables at this point; naming them keeps each backend kind covered by
    // the switch.
    case GraphicsBackendKind::vkd3d:
    case GraphicsBackendKind::d3dMetal:
        break;
    }

    // limit may give no value, and then nothing is set. D3DMetal takes the cap only when its kind
    // is fixed, and the wined3d and vkd3d backends get no variable for it at all.
    if (const auto cap = graphics.frameRateCap.limit(options.displayRefreshRate)) {
        const std::string value = std::to_string(*cap);
        if (backend == GraphicsBackendKind::dxvk)
            env["DXVK_FRAME_RATE"] = value;
        else if (backend == GraphicsBackendKind::d3dMetal && graphics.frameRateCap.kind() == FrameRateCap::Kind::fixed)
            env["D3DM_MAX_FPS"] = value;
        else if (backend == GraphicsBackendKind::dxmt)
            dxmtConfig.push_back("d3d11.preferredMaxFrameRate=" + value);
    }

    // The factor has to be set, be one of the valid ones and belong to a backend that offers
    // spatial upscaling. If one of these fails, the setting is dropped without an error and the
    // game starts unscaled.
    if (graphics.metalFXSpatialFactor &&
        MetalFXSpatialUpscaling::validFactors.contains(*graphics.metalFXSpatialFactor) &&
        caps.metalFXSpatialUpscaling.contains(backend)) {
        env["DXMT_METALFX_SPATIAL_SWAPCHAIN"] = "1";
        dxmtConfig.push_back("d3d11.metalSpatialUpscaleFactor=" +
                             MetalFXSpatialUpscaling::configValue(*graphics.metalFXSpatialFactor));
    }
    // DXMT reads its options from one variable, so the frame cap and the scale factor are
    // collected first. A cap of 60 alone gives "d3d11.preferredMaxFrameRate=60"; with a factor the
    // second entry follows after ";".
    if (!dxmtConfig.empty())
        env["DXMT_CONFIG"] = joined(dxmtConfig, ';');

    if (runtime.hasGStreamer) {
        for (const auto& [name, value] : VideoPlayback::environment(runtime, VideoPlayback::defaultCacheDirectory()))
            env[name] = value;
    }
    // loadMetricsHUD brings the overlay in even when the game's own switch is off. MangoHud is
    // told of that switch separately, while Apple's HUD gets the same variable in both cases.
    if ((graphics.metalHUD || options.loadMetricsHUD) && caps.supportsMetalHUD) {
        if (MetricsHUD::overlay() == MetricsHUD::Overlay::metalHUD) {
            env["MTL_HUD_ENABLED"] = "1";
        } else if (const auto folder = MangoHud::libraryFolder()) {
            // Loaded only for the toggle, it starts hidden.
            for (auto& [name, value] : MangoHud::environment(*folder, graphics.metalHUD))
                env[name] = std::move(value);
        }
    }
    // The backend has to be in the upscaling set and also have a key of its own; otherwise the
    // DLSS setting has no effect.
    if (graphics.dlss && caps.metalFXUpscaling.contains(backend)) {
        if (const auto key = MetalFXDLSS::environmentKey(backend))
            env[*key] = "1";
    }
    if (graphics.advertiseAVX && caps.supportsAVXAdvertisement)
        env["ROSETTA_ADVERTISE_AVX"] = "1";

    // The sync mode: the game's choice as far as the runtime offers it, then the running server's.
    const auto offers = [&](SyncMode mode) {
        return std::find(caps.syncModes.begin(), caps.syncModes.end(), mode) != caps.syncModes.end();
    };
    SyncMode sync = graphics.syncMode;
    // default_ becomes MSync wherever the runtime has it. Without MSync it stays default_, which
    // sets no variable. A stored choice the runtime does not offer becomes off: esync on a custom
    // build with MSync but no ESync, for example.
    if (sync == SyncMode::default_ && offers(SyncMode::msync))
        sync = SyncMode::msync;
    if (!offers(sync))
        sync = SyncMode::off;
    std::vector<std::string> notes;
    if (runtime.hasMSync) {
        // A running server's state overrides the choice in both directions, because a game that
        // disagrees with its server on MSync cannot work with it. A game set to esync that joins
        // an MSync server is switched to msync and gets a note. This must stay after the choice
        // above and before the variables below.
        const WineServer::State state = serverProbe(prefix);
        if (state.isRunning() && state.msync && sync != SyncMode::msync) {
            sync = SyncMode::msync;
            notes.emplace_back(msyncStaysOnNote);
        } else if (state.isRunning() && !state.msync && sync == SyncMode::msync) {
            sync = SyncMode::off;
            notes.emplace_back(msyncOffNote);
        }
    }
    if (sync == SyncMode::esync)
        env["WINEESYNC"] = "1";
    else if (sync == SyncMode::msync)
        env["WINEMSYNC"] = "1";

    if (const auto custom = CustomDLLs::overrides(game.customDLLs))
        overrides.push_back(*custom);
    // Most names simply replace what was set above. WINEDLLOVERRIDES is collected instead, since
    // replacing it would drop the entries DXVK needs: "d3d11,d3d10core,dxgi=n,b" and a game's
    // "xinput1_3=n" end up joined by ";".
    for (const auto& [name, value] : game.environment) {
        if (name == "WINEDLLOVERRIDES")
            overrides.push_back(value);
        else if (name == "MANGOHUD_CONFIG" && env.contains(name))
            // The game's own overlay settings come last, so they win, and the toggle key stays.
            env[name] += "," + value;
        else
            env[name] = value;
    }
    if (!overrides.empty())
        env["WINEDLLOVERRIDES"] = joined(overrides, ';');

    std::vector<std::string> arguments{executable.path.string()};
    arguments.insert(arguments.end(), game.arguments.begin(), game.arguments.end());
    // The comparison ignores case, so a game that already has "-DX11" among its arguments does not
    // get the switch twice.
    if (graphics.forceDX11 && std::none_of(game.arguments.begin(), game.arguments.end(),
                                           [](const std::string& a) { return UnicodeText::lowercased(a) == "-dx11"; }))
        arguments.emplace_back("-dx11");

    LaunchCommand command(runtime.wineBinary, std::move(arguments), std::move(env), game.executableURL().parent_path(),
                          true);
    command.notes = std::move(notes);
    return command;
}

// "wineserver -w" returns once the prefix's server has ended. It takes the environment of the
// earlier command, so that it waits for the same prefix. True means the server ended within the
// timeout; a helper that cannot start, fails or runs too long gives false.
bool WineBackend::waitForPrefixServer(const WineRuntime& runtime, const LaunchCommand& command, double timeout) {
    const auto session =
        LaunchSession::create(LaunchCommand(runtime.wineserver(), {"-w"}, command.environment, std::nullopt, false));
    try {
        session->start();
    } catch (const NuvikError&) {
        return false;
    }
    const LaunchState state = session->waitUntilExit(timeout);
    if (state.isRunning()) {
        // Only the waiting helper is stopped here, not the server it waits for. The second wait
        // allows five seconds beyond the grace period for the helper to go.
        session->stop(GameLauncher::stopGrace);
        session->waitUntilExit(GameLauncher::stopGrace + 5);
        return false;
    }
    return state == LaunchState::exited(0);
}

std::shared_ptr<LaunchSession> WineBackend::initializePrefix(const WinePrefix& prefix, const WineRuntime& runtime,
                                                             GameLauncher& launcher, double timeout) const {
    const LaunchCommand command = initializePrefixCommand(prefix, runtime);
    auto session = launcher.launch(prefix.id, "prefix-" + prefix.name, command);
    // The wait for the server follows only a clean exit of wineboot, as Wine's server may still be
    // saving the registry after wineboot has returned. On a failure or timeout the session is
    // returned as it is, and the caller reads the outcome from it.
    if (session->waitUntilExit(timeout) == LaunchState::exited(0)) {
        // A server that is slow to end is no failure: the session gets a note and still counts as
        // exited normally.
        if (!waitForPrefixServer(runtime, command, serverWaitTimeout))
            session->note("The environment's Wine server did not finish writing its registry in time.");
    }
    return session;
}

} // namespace nuvik
