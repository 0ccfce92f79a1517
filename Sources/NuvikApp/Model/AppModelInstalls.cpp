// Setup-program installs: a new environment for the game, initialised, the setup file run in it, and
// the program it installed added to the library with graphics suited to it.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>
#include <iterator>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Stores/GameInstaller.h"

namespace nuvik {
namespace {

const QString noEngineTitle = QStringLiteral("No game engine");
const QString noEngineMessage = QStringLiteral("Install the game engine from Setup first.");

QString qText(const std::string& text) { return QString::fromStdString(text); }

// What one install carries from stage to stage.
struct SetupInstall {
    std::filesystem::path setup;
    std::string name;
    WinePrefix environment;
    WineRuntime runtime;
    WineBackend backend;
    // Executables present before the setup ran. Empty until the first background job fills it; the
    // second job subtracts it from a later snapshot.
    GameInstaller::Snapshot before;
};
using SharedInstall = std::shared_ptr<SetupInstall>;

// Result of the second background job. The traits travel with the game so that adding it needs no
// second scan.
struct InstalledProgram {
    Game game;
    GameTraits traits;
};

std::string fileName(const std::filesystem::path& file) { return file.filename().string(); }

// Clears the status as well as reporting, because prepareEnvironment refuses to start while a
// status is set: a failure that skipped this would block later installs.
void fail(AppModel& model, const SetupInstall& install, std::exception_ptr error) {
    model.setSetupInstallStatus(std::nullopt);
    model.showError(std::move(error), qText(install.name) + QStringLiteral(" was not installed"));
}

// Final stage, run once a startable program was found. The game arrives without suitable graphics
// settings, so they are chosen here from its traits and the reason is kept in its notes.
void addInstalledProgram(AppModel& model, const SetupInstall& install, InstalledProgram& installed) {
    Game game = installed.game;
    const GraphicsDefaults::Choice choice = model.graphicsChoice(game, std::nullopt, installed.traits);
    game.graphics.backend = choice.backend;
    game.graphics.forceDX11 = choice.forceDX11;
    game.graphics.dlss = choice.dlss;
    game.notes = "Installed from " + fileName(install.setup) + ". Graphics default: " + choice.reason;

    // Marks the install as finished, which lets another one begin.
    model.setSetupInstallStatus(std::nullopt);
    // The traits are stored before the game is added, so they are already known when the library
    // first sees it.
    std::map<Uuid, GameTraits> traits = model.traits();
    traits[game.id] = installed.traits;
    model.setTraits(std::move(traits));
    model.addGame(game);
    model.setSelection(SidebarItem::library);
}

// Runs the setup program and waits for it without limit: the user works through its windows.
void runSetup(AppModel& model, const SharedInstall& install, std::shared_ptr<GameScanCache> scans) {
    // The new environment has been initialised by now, so the list is read again from the prefix
    // manager.
    model.setPrefixes(model.prefixManager().allPrefixes());
    model.setSetupInstallStatus(QStringLiteral("Running ") + qText(fileName(install->setup)) +
                                QStringLiteral(". Follow its steps; keep the suggested install folder."));
    std::shared_ptr<LaunchSession> session;
    try {
        LaunchCommand command =
            GameInstaller::setupCommand(install->setup, install->environment, install->runtime, install->backend);
        // Launched under a random id because no library game exists yet to stand for this session.
        session = model.launcher().launch(Uuid::random(), "setup-" + install->name, std::move(command));
    } catch (...) {
        fail(model, *install, std::current_exception());
        return;
    }
    AppModel* target = &model;
    runInBackground(
        model.lifetime(),
        [install, session, scans = std::move(scans)] {
            // Can block for as long as the user takes, which is why this job runs in the longWait
            // lane.
            const LaunchState ended = session->waitForExit();
            const GameInstaller::Snapshot after =
                GameInstaller::executables(install->environment, GameInstaller::standardLimit);
            GameInstaller::Snapshot added;
            // Needs both snapshots sorted by the same order. With before {a.exe} and after {a.exe,
            // b.exe, c.exe}, added becomes {b.exe, c.exe}.
            std::set_difference(after.begin(), after.end(), install->before.begin(), install->before.end(),
                                std::inserter(added, added.end()));
            // The setup's exit code does not matter: what it left in drive C does.
            auto game = GameInstaller::installedGame(install->name, added, install->environment);
            // The exception reaches the handler below as a failed outcome, which clears the status
            // and shows this text.
            if (!game)
                throw NuvikError::launchFailed(
                    "The setup ended (" + UnicodeText::lowercased(ended.summary()) +
                    ") without installing a program Nuvik can start. If it installed somewhere unusual, add the game "
                    "with Add Game Folder and choose that folder inside the environment.");
            // Scanned before the return statement moves the game away; the traits must be taken
            // while *game is still intact.
            GameTraits traits = scans->traits(*game);
            return InstalledProgram{std::move(*game), std::move(traits)};
        },
        [target, install](Outcome<InstalledProgram>& outcome) {
            if (outcome.failed()) {
                fail(*target, *install, outcome.error());
                return;
            }
            addInstalledProgram(*target, *install, outcome.get());
        },
        BackgroundLane::longWait);
}

} // namespace

// Starts an install and returns long before it ends. It picks a runtime, creates an environment
// and launches its initialisation; a background job waits for that, and its handler goes on to
// runSetup.
void AppModel::prepareEnvironment(const std::filesystem::path& setup, const std::string& name) {
    std::optional<WineRuntime> defaultRuntime;
    if (settings_.defaultRuntimeID) {
        auto it = std::find_if(runtimes_.begin(), runtimes_.end(),
                               [&](const WineRuntime& r) { return r.id() == *settings_.defaultRuntimeID; });
        if (it != runtimes_.end())
            defaultRuntime = *it;
    }
    // A setup program is treated as a 64-bit Direct3D 11 game.
    const GraphicsDefaults::Choice choice =
        GraphicsDefaults::choose(DirectXUsage::d3d11, PEMachine::x64, runtimes_, defaultRuntime, makeBackend());
    if (!choice.runtime) {
        setAlert(AlertItem::make(noEngineTitle, noEngineMessage));
        return;
    }
    // Another setup install is running.
    if (setupInstallStatus_)
        return;
    // Created after the checks above, so a refused request leaves no unused environment behind.
    const auto environment = createEnvironment(name, choice.runtime);
    if (!environment)
        return;
    // From here on the status marks an install as running, so each way out that fails has to go
    // through fail.
    setSetupInstallStatus(QStringLiteral("Preparing an environment for ") + qText(name) + QStringLiteral("\u2026"));

    // Shared because the background jobs and their handlers use it after this function has
    // returned. The snapshot starts empty.
    auto install = std::make_shared<SetupInstall>(
        SetupInstall{setup, name, *environment, *choice.runtime, makeBackend(), GameInstaller::Snapshot{}});
    // Declared outside the try block because the background job needs the same command again to
    // wait for the Wine server.
    LaunchCommand initialize;
    std::shared_ptr<LaunchSession> session;
    try {
        initialize = install->backend.initializePrefixCommand(*environment, *choice.runtime);
        session = launcher_->launch(environment->id, "prefix-" + environment->name, initialize);
    } catch (...) {
        fail(*this, *install, std::current_exception());
        return;
    }
    runInBackground(
        lifetime_,
        [install, session, initialize, timeout = services_.newEnvironmentSetUpTimeout] {
            // A set-up that outlives its wait is stopped, so it never holds the environment's launch slot.
            const LaunchState state = session->waitUntilExitOrStop(timeout, GameLauncher::stopGrace);
            // Only a normal exit with code 0 is accepted. A set-up stopped after its timeout fails
            // here too, unlike the setup program later, whose exit code is ignored.
            if (!(state == LaunchState::exited(0)))
                throw NuvikError::launchFailed("The environment for " + install->name + " could not be set up.");
            // Wine writes the registry when its server flushes; without it nothing can run there yet.
            WineBackend::waitForPrefixServer(install->runtime, initialize, WineBackend::serverWaitTimeout);
            // Taken after the initialisation, so the programs Wine itself puts into the
            // environment count as already there and are not mistaken for the installed game.
            install->before = GameInstaller::executables(install->environment, GameInstaller::standardLimit);
        },
        [this, install, scans = scans_](Outcome<Done>& outcome) {
            if (outcome.failed()) {
                fail(*this, *install, outcome.error());
                return;
            }
            // Must wait for the job above: runSetup relies on the initialised environment and on
            // the snapshot in before.
            runSetup(*this, install, scans);
        },
        BackgroundLane::longWait);
}

} // namespace nuvik
