// The program's one compatibility backend: finds the Wine installations, describes each, weighs what
// each offers, and builds every Wine command. A plain value; copies share nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Launch/GameLauncher.h"
#include "NuvikCore/Wine/CompatibilityBackend.h"
#include "NuvikCore/Wine/WineServer.h"

namespace nuvik {

class WineBackend final : public CompatibilityBackend {
public:
    // Both probes are called from any thread.
    using VersionProbe = std::function<std::optional<std::string>(const std::filesystem::path& wineBinary)>;
    using ServerProbe = std::function<WineServer::State(const WinePrefix& prefix)>;

    // What the constructor takes; anything left out takes its default.
    struct Places {
        std::optional<std::vector<std::filesystem::path>> applicationDirectories;
        std::optional<std::vector<std::filesystem::path>> installRoots;
        std::optional<std::filesystem::path> managedRuntimesDirectory;
        VersionProbe versionProbe;
    };

    static constexpr std::string_view identifier = "wine";
    static constexpr std::string_view name = "Wine";

    // Folders searched for Wine application bundles.
    std::vector<std::filesystem::path> applicationDirectories;
    // Folders that may hold bin/wine or bin/wine64 directly.
    std::vector<std::filesystem::path> installRoots;
    // The runtimes the program installs itself; nothing means there are none.
    std::optional<std::filesystem::path> managedRuntimesDirectory;
    VersionProbe versionProbe;
    ServerProbe serverProbe;

    // Defaults: "/Applications" and ~/Applications; "/opt/homebrew", "/usr/local",
    // "/usr/local/opt/game-porting-toolkit", then this platform's own Wine places; no managed folder;
    // `probeVersion`. The server probe is always `defaultServerProbe`.
    WineBackend();
    explicit WineBackend(Places places);

    std::string id() const override { return std::string(identifier); }
    std::string displayName() const override { return std::string(name); }

    // Never fails; an empty list when nothing is found. Blocks up to 10 seconds per runtime found.
    std::vector<WineRuntime> discoverRuntimes() const override;
    // Describes one installation from the files inside it; never fails.
    WineRuntime makeRuntime(RuntimeKind kind, const std::filesystem::path& binary,
                            const std::filesystem::path& root) const;
    // Depends only on the runtime and on whether the host has Apple silicon.
    BackendCapabilities capabilities(const WineRuntime& runtime) const override;

    // Whether the runtime is what every page and the setup call the game engine. On a Mac: it offers
    // DXMT (available or experimental). Elsewhere nothing can offer DXMT, so: a Wine whose version
    // probe answered and that runs 64-bit Windows programs. Reads a few files off the Mac.
    bool isGameEngine(const WineRuntime& runtime) const;
    // The first of the runtimes, in their order, that is the game engine.
    std::optional<WineRuntime> gameEngine(const std::vector<WineRuntime>& runtimes) const;
    // One of Wine's library folders in the runtime holds both 64-bit halves of ntdll: the Windows one
    // and the Unix one.
    static bool runs64BitPrograms(const WineRuntime& runtime);

    // The notes a command carries when the environment's running server decides the sync switch.
    static constexpr std::string_view msyncOffNote =
        "MSync is off for this start: another program in this environment is running without it, and Wine "
        "can't mix the two.";
    static constexpr std::string_view msyncStaysOnNote =
        "MSync stays on for this start: another program in this environment is running with it on, and Wine "
        "can't mix the two. Quit it (or stop the environment) for this game's setting to apply.";

    // `wine wineboot --init`. Throws NuvikError::prefixReadOnly for a CrossOver bottle.
    LaunchCommand initializePrefixCommand(const WinePrefix& prefix, const WineRuntime& runtime) const override;
    // `wine` with the caller's arguments in an initialised environment of this runtime. Throws
    // NuvikError (prefixReadOnly, prefixNotInitialized, prefixRuntimeMismatch).
    LaunchCommand wineToolCommand(const std::vector<std::string>& arguments, const WinePrefix& prefix,
                                  const WineRuntime& runtime) const;
    // `wineserver -k`; checks nothing.
    LaunchCommand stopPrefixCommand(const WinePrefix& prefix, const WineRuntime& runtime) const override;
    // The game's command: checks the runtime, the environment, the executable and the graphics backend,
    // then builds Wine's variables and the arguments. The executable run is the file the validator
    // checked, links resolved. Throws NuvikError.
    LaunchCommand launchCommand(const Game& game, const WinePrefix& prefix, const WineRuntime& runtime,
                                const LaunchOptions& options) const override;

    // Wine writes system.reg only when its server flushes, seconds after wineboot exits. Runs
    // `wineserver -w` with the variables of `command` (the initialisation command) and waits at most
    // `timeout` seconds; a wait that outlives it is stopped. True when the server ended in time.
    static bool waitForPrefixServer(const WineRuntime& runtime, const LaunchCommand& command, double timeout);

    // The initialisation road: runs initializePrefixCommand as the environment's job in `launcher`
    // (log "prefix-" + the name), waits for it at most `timeout` seconds, and after a clean exit waits
    // (bounded) for the environment's server, so that an environment reported initialised has its
    // system.reg. Returns the session; throws what building or starting the command throws.
    std::shared_ptr<LaunchSession> initializePrefix(const WinePrefix& prefix, const WineRuntime& runtime,
                                                    GameLauncher& launcher, double timeout = 600) const;
    static constexpr double serverWaitTimeout = 60;

    // Moves a managed runtime's folder to the Trash. Throws NuvikError::runtimeUnavailable when the
    // runtime is not managed or an environment still uses it (nothing moves then); a failed move
    // throws the platform's std::system_error.
    void trashManagedRuntime(const WineRuntime& runtime, const std::vector<WinePrefix>& usedBy) const;

    // Runs `wine --version` and parses what it prints. Nothing when it cannot start, prints no
    // version, or outlives the time-out; the process (and anything it left holding its output) is
    // then stopped: SIGTERM, then SIGKILL after the grace. Never leaves a process running.
    static std::optional<std::string> probeVersion(const std::filesystem::path& wineBinary);
    static std::optional<std::string> probeVersion(const std::filesystem::path& wineBinary,
                                                   std::chrono::milliseconds timeout, std::chrono::milliseconds grace);
    // The text after "wine-" on the first non-empty line, trimmed; nothing when it does not start so.
    static std::optional<std::string> parseVersion(std::string_view output);
    // The kind of an application bundle from its lower-cased name.
    static RuntimeKind runtimeKind(std::string_view lowerCasedName);
    // The kind of an install root from its path: the toolkit's folder, Homebrew's two prefixes, else custom.
    static RuntimeKind installRootKind(const std::filesystem::path& root);
    static WineServer::State defaultServerProbe(const WinePrefix& prefix);

    static constexpr std::chrono::milliseconds versionProbeTimeout{10'000};
    static constexpr std::chrono::milliseconds versionProbeGrace{500};

private:
    // Kind, architectures and flags; no version.
    static WineRuntime describeFiles(RuntimeKind kind, const std::filesystem::path& binary,
                                     const std::filesystem::path& root);
    void describeAndProbe(std::vector<WineRuntime>& runtimes) const;
};

} // namespace nuvik
