// The Play road: the play request, the launch confirmation, the preparation of the environment, the
// game session with its exit analysis, and stop.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Model/ProgressRelay.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Diagnostics/DiagnosticService.h"
#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Installers/ComponentDownloads.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineMono.h"
#include "NuvikCore/Library/ExecutableValidator.h"
#include "NuvikCore/Platform/DisplayInfo.h"
#include "NuvikCore/Wine/CrashDialog.h"
#include "NuvikCore/Wine/DLSSSafety.h"
#include "NuvikCore/Wine/FreezeCapture.h"
#include "NuvikCore/Wine/MetalFXDLSS.h"
#include "NuvikCore/Wine/MetricsHUD.h"
#include "NuvikCore/Wine/ShaderCache.h"
#include "NuvikCore/Wine/VideoPlayback.h"

namespace nuvik {
namespace {

const QString noRuntimeTitle = QStringLiteral("No Wine runtime installed");
// Where to get a runtime, as the checks before a launch suggest it.
QString noRuntimeMessage() {
    const std::string_view text = RuntimeInstallGuide::summary();
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
const QString noEnvironmentTitle = QStringLiteral("No environment selected");
const QString noEnvironmentMessage =
    QStringLiteral("Edit the game and choose a Nuvik environment (prefix) to run it in.");
const QString bottleTitle = QStringLiteral("CrossOver bottle selected");
const QString launchFailedTitle = QStringLiteral("Launch failed");
const QString dlssOffMessage = QStringLiteral(
    "The game closed unexpectedly soon after starting, so next time it runs without MetalFX standing in for "
    "DLSS. If it crashes again, the cause is something else: you can turn MetalFX back on under Advanced "
    "settings on the game's page.");

// Seconds to wait for the side processes of prepareForLaunch. Running out of time is ignored for
// the crash dialog but stops the launch for the DLSS registry entry.
constexpr double crashDialogTimeout = 30;
constexpr double dlssRegistryTimeout = 60;
// Freeze captures per session, and the seconds between them.
constexpr int freezeCaptureLimit = 3;
constexpr double freezeCaptureSpacing = 60;

QString qText(const std::string& text) { return QString::fromStdString(text); }

// Waits for a side process; one that outlives its wait is stopped (grace, then kill) before the
// caller goes on, so nothing keeps running behind the launch.
LaunchState waitOrStop(LaunchSession& session, double timeout) {
    // The state is kept as it was when the wait ended. For a process that had to be stopped it is
    // therefore not final, and a comparison with exited(0) fails.
    LaunchState state = session.waitUntilExit(timeout);
    if (!state.isFinal()) {
        session.stop(GameLauncher::stopGrace);
        // Five seconds beyond the grace period leave time for the kill to take effect.
        session.waitUntilExit(GameLauncher::stopGrace + 5);
    }
    return state;
}

// Compares the paths as text after normalising them: no symbolic links are followed, and neither
// path has to exist.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::string inner = path.lexically_normal().string();
    std::string outer = folder.lexically_normal().string();
    // The closing slash keeps similar names apart: /a/Runtimes-old/x does not count as inside
    // /a/Runtimes. The folder itself does not count as inside either.
    if (outer.empty() || outer.back() != '/')
        outer += '/';
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    return inner.rfind(outer, 0) == 0;
}

// Video playback, the crash dialog and the DLSS shim; blocks. Throws what stops the launch.
void prepareForLaunch(const LaunchPreparation& preparation) {
    // The three steps run one after another, each under its own flag. An exception from the video
    // or shim step ends the preparation, and the game is not started.
    if (preparation.setUpVideo)
        VideoPlayback::prepare(preparation.prefix, preparation.runtime, preparation.command);

    if (preparation.turnOffCrashDialog) {
        auto session = LaunchSession::create(CrashDialog::turnOffCommand(preparation.command));
        bool started = true;
        // Only a NuvikError is absorbed; any other exception still stops the launch.
        try {
            session->start();
        } catch (const NuvikError&) {
            // Only a convenience: the game starts with the dialog as it is.
            started = false;
        }
        // The result is dropped on purpose: a failed or stopped command leaves the dialog as it
        // was and the launch goes on.
        if (started)
            waitOrStop(*session, crashDialogTimeout);
    }

    if (preparation.installDLSSShim) {
        // Runs at each launch that wants the shim, while the registry command below runs only if
        // the path is not recorded yet.
        MetalFXDLSS::installShims(preparation.runtime, preparation.prefix, preparation.runtimeIsManaged);
        if (!MetalFXDLSS::hasRegistryPath(preparation.prefix)) {
            auto session = LaunchSession::create(MetalFXDLSS::registryCommand(preparation.command));
            session->start();
            // A non-zero exit code and a timeout both end up here, since waitOrStop returns a
            // non-final state for the latter.
            if (!(waitOrStop(*session, dlssRegistryTimeout) == LaunchState::exited(0)))
                throw NuvikError::launchFailed("Wine could not record where the DLSS \xE2\x86\x92 MetalFX shim is in " +
                                               preparation.prefix.name + ".");
        }
    }
}

} // namespace

// Replaces the game's whole list, so findings of an earlier run do not mix with new ones.
void AppModel::setGameFindings(const Uuid& gameID, std::vector<DiagnosticFinding> value) {
    change(
        findings_, [&](auto& findings) { findings[gameID] = std::move(value); }, &AppModel::findingsChanged);
}

// The clock can be replaced through services_. The start time and the end time of a session both
// come from here, so their difference stays meaningful.
Date AppModel::now() const { return services_.now ? services_.now() : Date::now(); }

// Works through the checks in order and leaves at the first that fails. A request that passes ends
// in one of three ways: it waits for an environment being set up, goes straight to confirmLaunch,
// or is held as a pending launch until it is confirmed.
void AppModel::play(const Game& game, const std::vector<std::string>& extraArguments) {
    // Its environment is being prepared: the launch under way starts it.
    if (preparing_.count(game.id))
        return;

    const auto chosenRuntime = runtime(game);
    if (!chosenRuntime) {
        // The findings are refreshed as well, so the reason remains on the game's page once the
        // alert is closed.
        setGameFindings(game.id, freshFindings(game, std::nullopt, prefix(game.prefixID)));
        setAlert(AlertItem::make(noRuntimeTitle, noRuntimeMessage()));
        return;
    }
    const auto environment = prefix(game.prefixID);
    if (!environment) {
        setAlert(AlertItem::make(noEnvironmentTitle, noEnvironmentMessage));
        return;
    }
    // Nuvik treats CrossOver bottles as read-only, and a launch may have to change the
    // environment.
    if (environment->origin == PrefixOrigin::crossover) {
        setAlert(AlertItem::make(bottleTitle, qText(NuvikError::prefixReadOnly(environment->name).errorDescription())));
        return;
    }
    // Refused after a thrown error: what the checks before a launch find, and the error itself.
    const auto refuse = [&](const std::exception& error) {
        setGameFindings(game.id, freshFindings(game, chosenRuntime, environment));
        showError(error, QStringLiteral("Cannot launch ") + qText(game.name));
    };
    PEInfo info;
    try {
        // Done before looking at the environment's set-up, so a program that cannot run is refused
        // at once and not after a long wait.
        info = ExecutableValidator::validate(game);
    } catch (const std::exception& error) {
        refuse(error);
        return;
    }
    // Its environment is being set up: a program that can run waits for it, showing that the game is
    // getting ready.
    if (environmentsSettingUp_.count(environment->id)) {
        // Only the extra arguments are stored. Since the game also enters preparing_, a second
        // request returns at the top and cannot overwrite them.
        waitingForEnvironment_[game.id] = extraArguments;
        change(
            preparing_, [&](auto& preparing) { preparing.insert(game.id); }, &AppModel::preparingChanged);
        return;
    }

    LaunchOptions options;
    options.logLevel = settings_.logLevel;
    options.displayRefreshRate = DisplayInfo::refreshRate();
    // Loaded for every game so the hot key can show it; the start hides it where it was not asked for.
    options.loadMetricsHUD = settings_.metricsShortcut;
    // A cache path set on the game wins. An empty path counts as unset, so a directory is prepared
    // in that case too.
    if (game.graphics.backend == GraphicsBackendKind::dxmt &&
        (!game.graphics.shaderCachePath || game.graphics.shaderCachePath->empty()))
        options.shaderCacheDirectory =
            ShaderCache::prepare(game, supportDirectory(), ShaderCache::systemCacheDirectory());

    // The extra arguments go into a copy that only builds the command. The pending launch carries
    // the original game, which confirmLaunch saves: with own arguments {-a} and extra {-b}, the
    // command is built from both while the record keeps {-a}.
    Game launched = game;
    launched.arguments.insert(launched.arguments.end(), extraArguments.begin(), extraArguments.end());
    LaunchCommand command;
    try {
        command = makeBackend().launchCommand(launched, *environment, *chosenRuntime, options);
    } catch (const std::exception& error) {
        refuse(error);
        return;
    }

    PendingLaunch pending{Uuid::random(), game, std::move(command), info, *chosenRuntime, *environment};
    const auto fingerprint = ExecutableValidator::fingerprint(game.executableURL());
    // Skips the question only if this very file was confirmed before. A missing fingerprint on
    // either side, or a program changed since, asks again.
    if (fingerprint && game.confirmedExecutableFingerprint && *fingerprint == *game.confirmedExecutableFingerprint) {
        // Nothing new to remember: the stored fingerprint has just been found equal.
        confirmLaunch(pending, false);
        return;
    }
    setPendingLaunch(std::move(pending));
}

// Without a tracked session this is a plain start. Otherwise the new start waits until the old
// session has really ended.
void AppModel::restart(const Game& game) {
    auto tracked = sessions_.find(game.id);
    if (tracked == sessions_.end()) {
        play(game);
        return;
    }
    // Taken before the stop, so the wait is for this session even if the entry in sessions_
    // changes meanwhile.
    auto session = tracked->second;
    stop(game);
    // The wait has no limit, so it happens in the background. Afterwards the latest record of the
    // game is played; the captured copy serves only if the library no longer has it.
    runInBackground(
        lifetime_, [session] { session->waitForExit(); },
        [this, game](Outcome<Done>&) { play(this->game(game.id).value_or(game)); }, BackgroundLane::longWait);
}

// Records the confirmation and the time, works out which preparation steps are needed, and starts
// the game directly or through prepareLaunch.
void AppModel::confirmLaunch(const PendingLaunch& pending, bool remember) {
    if (preparing_.count(pending.game.id))
        return;
    Game game = pending.game;
    // With remember set, the fingerprint lets play skip the question for as long as the file stays
    // the same.
    if (remember)
        game.confirmedExecutableFingerprint = ExecutableValidator::fingerprint(game.executableURL());
    // Written before the start, so a launch that fails still counts as recently played.
    game.lastPlayed = now();
    saveGameRecord(game);

    // Filled by position, so the values must follow the order of the fields. Those given as
    // nullopt and false are placeholders that the lines below set where needed.
    LaunchPreparation preparation{game,
                                  pending.command,
                                  pending.runtime,
                                  pending.prefix,
                                  makeBackend(),
                                  supportDirectory() / "Downloads",
                                  settings_.autoInstallComponents,
                                  std::nullopt,
                                  false,
                                  false,
                                  false,
                                  false};
    if (auto known = traits_.find(game.id); known != traits_.end())
        preparation.knownTraits = known->second;
    // Needs both the game's setting and a runtime that can upscale with MetalFX on the chosen
    // backend; the setting alone installs nothing.
    preparation.installDLSSShim =
        game.graphics.dlss &&
        preparation.backend.capabilities(pending.runtime).metalFXUpscaling.contains(game.graphics.backend);
    preparation.setUpVideo = VideoPlayback::needsSetup(pending.prefix, pending.runtime);
    preparation.turnOffCrashDialog =
        pending.prefix.origin != PrefixOrigin::crossover && !CrashDialog::isOff(pending.prefix);

    // With nothing to prepare the game starts at once. Automatic component installs are enough to
    // take the longer road, because what is missing is known only after the game's traits have
    // been looked at.
    if (!preparation.installDLSSShim && !preparation.setUpVideo && !preparation.turnOffCrashDialog &&
        !preparation.installComponents) {
        startSession(game, pending.command);
        return;
    }
    // Worked out this late because only the shim installation reads it.
    preparation.runtimeIsManaged = isInside(pending.runtime.root, supportDirectory() / "Runtimes");
    // From now on play and confirmLaunch ignore this game. The entry is removed in the handler of
    // prepareEnvironmentThenStart, so each path from here has to end there, or the game could not
    // be started again.
    change(
        preparing_, [&](auto& preparing) { preparing.insert(game.id); }, &AppModel::preparingChanged);
    prepareLaunch(std::move(preparation));
}

void AppModel::prepareLaunch(LaunchPreparation preparation) {
    // Shared and const: the jobs and handlers of the later stages all read the same preparation,
    // and none may change it.
    auto shared = std::make_shared<const LaunchPreparation>(std::move(preparation));
    if (!shared->installComponents) {
        prepareEnvironmentThenStart(shared);
        return;
    }
    struct Needs {
        GameTraits traits;
        // True if the traits had to be scanned here. Only then does the handler store them in
        // traits_, where the next launch finds them.
        bool workedOut = false;
        std::vector<WindowsComponent> missing;
    };
    runInBackground(
        lifetime_,
        [shared, scans = scans_] {
            Needs needs;
            needs.workedOut = !shared->knownTraits;
            needs.traits = shared->knownTraits ? *shared->knownTraits : scans->traits(shared->game);
            for (const WindowsComponent component : WindowsComponents::missing(needs.traits, shared->prefix)) {
                // Microsoft's installers are 32-bit programs.
                if (component == WindowsComponent::visualCpp && !VisualCppRuntime::canInstall(shared->prefix))
                    continue;
                needs.missing.push_back(component);
            }
            return needs;
        },
        [this, shared](Outcome<Needs>& outcome) {
            // A failed scan costs only the automatic installs; the launch itself goes on.
            if (outcome.failed()) {
                prepareEnvironmentThenStart(shared);
                return;
            }
            Needs& needs = outcome.get();
            if (needs.workedOut)
                change(
                    traits_, [&](auto& traits) { traits[shared->game.id] = needs.traits; }, &AppModel::traitsChanged);
            // Another install holds the environment: the game starts as after a failed install.
            if (needs.missing.empty() || componentStatus_.contains(shared->prefix.id)) {
                prepareEnvironmentThenStart(shared);
                return;
            }
            installComponentsThenStart(shared, std::move(needs.missing));
        },
        BackgroundLane::longWait);
}

// Installs the missing components one by one in the background, then continues with the launch
// whether or not that worked.
void AppModel::installComponentsThenStart(const std::shared_ptr<const LaunchPreparation>& preparation,
                                          std::vector<WindowsComponent> components) {
    const Uuid id = preparation->prefix.id;
    // Besides being shown, this entry marks the environment as busy: prepareLaunch skips its own
    // install when it finds one.
    change(
        componentStatus_,
        [&](auto& status) {
            status[id] = QStringLiteral("Getting ") + qText(preparation->game.name) + QStringLiteral(" ready\u2026");
        },
        &AppModel::componentStatusChanged);
    const ProgressRelay<std::string> relay(lifetime_, [this, id](const std::string& text) {
        // A message may arrive after the status was removed. Without this test it would create the
        // entry again and leave the environment looking busy.
        if (componentStatus_.contains(id))
            change(
                componentStatus_, [&](auto& status) { status[id] = QString::fromStdString(text); },
                &AppModel::componentStatusChanged);
    });
    runInBackground(
        lifetime_,
        [preparation, components = std::move(components), progress = relay.poster()] {
            for (const WindowsComponent component : components) {
                // Installed by other means since the list was made.
                if (isInstalled(component, preparation->prefix))
                    continue;
                // Each component has its own folder under the downloads folder.
                const auto folder = ComponentDownloads::folder(component, preparation->downloads);
                // Everything that is not Visual C++ goes to WineMono, so a further kind of
                // component would need a branch of its own. An exception from either skips the
                // components still to come.
                if (component == WindowsComponent::visualCpp)
                    VisualCppRuntime::install(preparation->prefix, preparation->runtime, preparation->backend, folder,
                                              progress);
                else
                    WineMono::install(preparation->prefix, preparation->runtime, preparation->backend, folder,
                                      progress);
            }
        },
        [this, preparation, relay](Outcome<Done>& outcome) {
            // Closed before the status changes below, so that late progress text does not
            // overwrite the outcome.
            relay.close();
            if (outcome.failed()) {
                change(
                    componentStatus_, [&](auto& status) { status.erase(preparation->prefix.id); },
                    &AppModel::componentStatusChanged);
                // The user is told, but the game still starts: it may run without the component.
                showError(outcome.error(), QStringLiteral("Some Windows components were not installed"));
            } else {
                refreshComponents(preparation->prefix);
            }
            prepareEnvironmentThenStart(preparation);
        },
        BackgroundLane::longWait);
}

// The stage where the paths of prepareLaunch meet again, with or without installed components.
void AppModel::prepareEnvironmentThenStart(const std::shared_ptr<const LaunchPreparation>& preparation) {
    runInBackground(
        lifetime_, [preparation] { prepareForLaunch(*preparation); },
        [this, preparation](Outcome<Done>& outcome) {
            const LaunchPreparation& done = *preparation;
            // Comes before the outcome is examined, so the game leaves preparing_ after a failure
            // too and can be played again.
            change(
                preparing_, [&](auto& preparing) { preparing.erase(done.game.id); }, &AppModel::preparingChanged);
            if (outcome.failed()) {
                showError(outcome.error(), QStringLiteral("Could not prepare ") + qText(done.prefix.name) +
                                               QStringLiteral(" for ") + qText(done.game.name));
                return;
            }
            // Uses the command built in play; the preparation has changed the environment, not the
            // command.
            startSession(done.game, done.command);
        },
        BackgroundLane::longWait);
}

void AppModel::startSession(const Game& game, const LaunchCommand& command) {
    // The text of an applied fix asks the user to press Play. This start answers it, so it goes;
    // the test avoids a change notice when there is none.
    if (appliedFix_.count(game.id))
        change(
            appliedFix_, [&](auto& applied) { applied.erase(game.id); }, &AppModel::appliedFixChanged);

    // The HUD was loaded only for the hot key: hide it in each process as soon as it shows.
    LaunchSession::LineHandler onLine;
    const auto hud = command.environment.find("MTL_HUD_ENABLED");
    // The variable is 1 while the game did not ask for the display: it is there just for the hot
    // key. If the game wants it, no handler is installed and it stays visible.
    if (hud != command.environment.end() && hud->second == "1" && !game.graphics.metalHUD) {
        auto toggle =
            services_.toggleMetricsHUD ? services_.toggleMetricsHUD : std::function<void()>(MetricsHUD::toggle);
        // Shared because the line handler outlives this function and needs the same hider for each
        // log line.
        auto hider = std::make_shared<MetricsHUD::Hider>(std::move(toggle));
        onLine = [hider](const LogLine& line) { hider->observe(line); };
    }

    std::shared_ptr<LaunchSession> session;
    try {
        session = launcher_->launch(game.id, game.name, command, std::move(onLine));
    } catch (const std::exception& error) {
        // Nothing is tracked after a failed launch, so sessionEnded does not run for it.
        showError(error, launchFailedTitle);
        return;
    }
    // Takes at most three captures, at least 60 seconds apart. The callback is empty because
    // nothing here needs the path of a capture.
    FreezeCapture::watch(session, freezeCaptureLimit, freezeCaptureSpacing, [](const std::filesystem::path&) {});

    const auto store = storeFor(game);
    // A launcher's own DLSS setting is never turned off for it.
    const GameSessionStart start{!store && game.graphics.dlss, now(), game, game.graphics.backend, store};
    track(session, game.id, [this, start](const std::shared_ptr<LaunchSession>& ended) { sessionEnded(ended, start); });
    // A launcher that cannot reach its store cannot sign in: say so while the user looks at it.
    if (store)
        checkConnectivity(*store);
}

// Judges a finished run twice: at once for an early DLSS failure, then in the background for
// findings from its log.
void AppModel::sessionEnded(const std::shared_ptr<LaunchSession>& session, const GameSessionStart& start) {
    const LaunchState state = session->state();
    if (start.dlssAtStart) {
        // Run time in seconds: a start at 1000 and an end at 1012 give 12. shouldTurnOff weighs it
        // together with how the session ended.
        const double ranFor = now().timeIntervalSinceReferenceDate() - start.startedAt.timeIntervalSinceReferenceDate();
        if (DLSSSafety::shouldTurnOff(state, ranFor))
            turnOffDLSSAfterEarlyFailure(start.game);
    }
    // Up to 20,000 lines through the rule table: done away from the GUI thread.
    const Uuid gameID = start.game.id;
    runInBackground(
        lifetime_,
        [log = session->fullLog(), state, requested = start.requestedGraphics] {
            return DiagnosticService::analyze(log, state, requested);
        },
        [this, gameID, session,
         launcherEnded = start.store.has_value()](Outcome<std::vector<DiagnosticFinding>>& outcome) {
            // A newer start of the game has cleared the findings for its own run.
            auto current = sessions_.find(gameID);
            // Comparing the session pointer, not just the game id, keeps the findings of an old
            // run from appearing under a newer one.
            if (!outcome.failed() && current != sessions_.end() && current->second == session)
                setGameFindings(gameID, std::move(outcome.get()));
            // A store launcher may have installed games while it ran.
            if (launcherEnded)
                importStoreGames();
        });
}

void AppModel::turnOffDLSSAfterEarlyFailure(const Game& game) {
    // Fetches the present record, because start.game dates from the launch. If the game has left
    // the library or DLSS is already off, there is nothing to do.
    auto current = this->game(game.id);
    if (!current || !current->graphics.dlss)
        return;
    current->graphics.dlss = false;
    // The alert says that DLSS is off, so it must not appear if the change was not saved.
    if (!saveGameRecord(*current))
        return;
    setAlert(AlertItem::make(QStringLiteral("DLSS \u2192 MetalFX turned off for ") + qText(game.name), dlssOffMessage));
}

void AppModel::stop(const Game& game) {
    // A true result means the launcher took care of the stop, and the wider measure below is not
    // needed.
    if (launcher_->stop(game.id))
        return;
    // Wine's launcher has ended while the game itself runs on: stop the whole environment.
    auto session = launcher_->session(game.id);
    // Stopping the environment ends the other programs in it as well, so it is kept for a session
    // that still reports running after the normal stop was declined.
    if (session && session->state().isRunning()) {
        if (auto environment = prefix(game.prefixID))
            stopAllPrograms(*environment);
    }
}

} // namespace nuvik
