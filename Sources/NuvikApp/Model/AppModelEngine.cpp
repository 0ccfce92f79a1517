// The graphics stack: the components manifest, the game engine from it or from a package file,
// Rosetta 2, D3DMetal added to a copy of a toolkit Wine build, and the one-click setup that runs the
// same installs in order. Each operation returns at once; its lock is the published field it sets.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Model/ProgressRelay.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/D3DMetalImporter.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik {
namespace {

// The installs here share one shape: test a lock field, set it, hand copies of the inputs to a
// background worker, and release the field in the completion. Those that add a runtime then look
// for runtimes again. Both engine installs end in one common completion. The one-click run has its
// own lock but also writes the engine and Rosetta 2 fields as its steps report, so the same
// published state shows manual and automatic work.
const QString noComponentsAddressMessage =
    QStringLiteral("This copy of Nuvik was built without a download address for the game engine. Install it from "
                   "a package file instead.");
const QString engineFailedTitle = QStringLiteral("The game engine was not installed");
const QString rosettaFailedTitle = QStringLiteral("Rosetta 2 was not installed");
const QString d3dMetalNotFoundTitle = QStringLiteral("D3DMetal not found");
const QString d3dMetalNotFoundMessage = QStringLiteral(
    "Select the mounted \u201cEvaluation environment for Windows games\u201d volume (or a folder containing "
    "redist/lib/external/D3DMetal.framework).");
const QString noToolkitBuildTitle = QStringLiteral("No Game Porting Toolkit Wine build");
const QString noToolkitBuildMessage = QStringLiteral(
    "D3DMetal needs a Wine build made from Apple's Game Porting Toolkit sources. Install one (for example the "
    "game-porting-toolkit Wine build that a community Homebrew tap publishes), then try again.");
const QString d3dMetalFailedTitle = QStringLiteral("D3DMetal import failed");
// How deep below the chosen folder the toolkit's redistributable is looked for.
constexpr int redistributableSearchDepth = 4;

QString qText(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// Without a folder panel service the answer is empty, and importD3DMetal then ends quietly with no
// alert.
std::optional<std::filesystem::path> AppModel::chooseFolder(const QString& prompt) {
    if (!services_.folderPanel)
        return std::nullopt;
    return services_.folderPanel(prompt);
}

void AppModel::fetchEngineManifest() {
    if (!HostInfo::isMac())
        return;
    const auto address = settings_.componentsURL();
    // A missing address and one that does not parse both leave url empty, so both end in the same
    // message.
    const auto url = address ? URL::parse(*address) : std::nullopt;
    if (!url) {
        setManifestError(noComponentsAddressMessage);
        return;
    }
    // Clears the error of an earlier attempt before the new fetch starts, so an old message does
    // not stand beside a fresh result.
    setManifestError(std::nullopt);
    runInBackground(
        lifetime_, [url = *url] { return RuntimeInstaller::fetchManifest(url); },
        [this](Outcome<ComponentManifest>& outcome) {
            if (outcome.failed()) {
                setManifestError(errorMessage(outcome.error()));
                return;
            }
            setManifest(std::move(outcome.get()));
        });
}

// Runtimes are looked up again first, then the setup steps are read in the background, so the
// states arrive after this call has returned.
void AppModel::checkForEngine() {
    rediscoverRuntimes(makeBackend());
    refreshSetupStates();
}

void AppModel::installEngine(const RuntimePackage& package) {
    // The one-click setup installs the engine itself.
    if (engineProgress_ || runningSetup_)
        return;
    // Set before the worker starts, so a second click finds the lock taken even if no progress has
    // arrived yet.
    setEngineProgress(EngineProgress{0.0, QStringLiteral("Starting the download\u2026")});
    ProgressRelay<EngineProgress> relay(lifetime_,
                                        [this](const EngineProgress& progress) { setEngineProgress(progress); });
    const auto support = supportDirectory();
    runInBackground(
        lifetime_,
        [package, support, relay] {
            RuntimeInstaller::install(package, support / "Runtimes", support / "Downloads" / "runtimes",
                                      [relay](double fraction, const std::string& text) {
                                          // Runs on the worker, which touches no model field: it
                                          // posts a value and the relay's handler sets it on the
                                          // model.
                                          relay.post(EngineProgress{fraction, QString::fromStdString(text)});
                                      });
        },
        [this, relay](Outcome<Done>& outcome) { finishEngineInstall(relay, outcome.error()); });
}

void AppModel::installEngine(const std::filesystem::path& archive) {
    if (engineProgress_ || runningSetup_)
        return;
    // Unpacking reports no progress, so the bar stands at a fixed half until the completion clears
    // it.
    setEngineProgress(EngineProgress{0.5, QStringLiteral("Unpacking ") + qText(archive.filename().string()) +
                                              QStringLiteral("\u2026")});
    // Nothing posts to this relay. It exists so that this install can end through
    // finishEngineInstall like the download does.
    ProgressRelay<EngineProgress> relay(lifetime_,
                                        [this](const EngineProgress& progress) { setEngineProgress(progress); });
    const auto runtimes = supportDirectory() / "Runtimes";
    runInBackground(
        lifetime_, [archive, runtimes] { RuntimeInstaller::unpack(archive, runtimes); },
        [this, relay](Outcome<Done>& outcome) { finishEngineInstall(relay, outcome.error()); });
}

// Common end of both engine installs. A null failure means success, and then the runtimes are
// looked up again so the new engine is found. The lock is released on both paths before any error
// is shown.
void AppModel::finishEngineInstall(const ProgressRelay<EngineProgress>& relay, std::exception_ptr failure) {
    // No report still on its way may set the lock again.
    relay.close();
    setEngineProgress(std::nullopt);
    if (failure) {
        showError(failure, engineFailedTitle);
        return;
    }
    rediscoverRuntimes(makeBackend());
}

void AppModel::installRosetta() {
    if (installingRosetta_ || runningSetup_)
        return;
    setInstallingRosetta(true);
    // The same copy of the system serves the install and the check after it, so a substituted
    // service is used for both.
    const Rosetta::System system = services_.rosetta ? *services_.rosetta : Rosetta::System::host();
    runInBackground(
        lifetime_, [system] { Rosetta::install(system); },
        [this, system](Outcome<Done>& outcome) {
            setInstallingRosetta(false);
            // Asked of the system whatever the outcome was, so the published flag follows what is
            // there and not whether the install call succeeded.
            setRosettaInstalled(Rosetta::isInstalled(system));
            if (outcome.failed())
                setAlert(AlertItem::make(rosettaFailedTitle, errorMessage(outcome.error())));
        });
}

void AppModel::importD3DMetal() {
    if (importingD3DMetal_)
        return;
    const auto folder = chooseFolder(QStringLiteral("Use This Toolkit"));
    if (!folder)
        return;
    // The search goes a limited number of levels down, so the user may pick the mounted volume
    // itself or a folder further in.
    const auto redist = D3DMetalImporter::locate(*folder, redistributableSearchDepth);
    if (!redist) {
        setAlert(AlertItem::make(d3dMetalNotFoundTitle, d3dMetalNotFoundMessage));
        return;
    }
    // A plain managed build is preferred as the base. Failing that, the first Game Porting Toolkit
    // runtime that can take the layer is used. With a layerable toolkit build listed first and a
    // plain managed one second, the second is chosen.
    auto base = std::find_if(runtimes_.begin(), runtimes_.end(),
                             [](const WineRuntime& r) { return D3DMetalImporter::isPlainManagedBuild(r); });
    if (base == runtimes_.end())
        base = std::find_if(runtimes_.begin(), runtimes_.end(), [](const WineRuntime& r) {
            return r.kind == RuntimeKind::gamePortingToolkit && D3DMetalImporter::isLayerableBase(r);
        });
    if (base == runtimes_.end()) {
        setAlert(AlertItem::make(noToolkitBuildTitle, noToolkitBuildMessage));
        return;
    }
    // The lock is taken only after the folder, the redistributable and the base are known, so the
    // early returns above have nothing to release.
    setImportingD3DMetal(true);
    // A version of 2.1 gives "D3DMetal 2.1". With no version the text ends in a space, which the
    // trim removes, leaving "D3DMetal".
    const std::string name(UnicodeText::trimWhitespaceAndNewlines("D3DMetal " + redist->version.value_or("")));
    const auto runtimes = supportDirectory() / "Runtimes";
    runInBackground(
        lifetime_,
        [name, base = *base, redist = *redist, runtimes] {
            D3DMetalImporter::makeManagedRuntime(name, base, redist, runtimes);
        },
        [this](Outcome<Done>& outcome) {
            setImportingD3DMetal(false);
            if (outcome.failed()) {
                showError(outcome.error(), d3dMetalFailedTitle);
                return;
            }
            rediscoverRuntimes(makeBackend());
        });
}

// Collects what a setup run needs into a runner that can be moved to a worker. The address stays
// empty when none is set or it does not parse, and the runner is still made. Substituted services,
// where present, replace the runner's own.
SetupRunner AppModel::makeSetupRunner(bool installRosetta) const {
    const auto support = supportDirectory();
    std::optional<URL> address;
    if (const auto text = settings_.componentsURL())
        address = URL::parse(*text);
    SetupRunner runner(makeBackend(), support / "Runtimes", support / "Downloads", address, installRosetta);
    if (services_.setupRunnerServices)
        runner.services = *services_.setupRunnerServices;
    return runner;
}

void AppModel::refreshSetupStates() {
    // The runner is built here on the model and captured by value, so the worker reads no model
    // field.
    runInBackground(
        lifetime_, [runner = makeSetupRunner(false)] { return runner.currentStates(); },
        [this](Outcome<std::map<SetupRunner::Step, SetupRunner::State>>& outcome) {
            // A run started meanwhile shows its own live states.
            if (outcome.failed() || runningSetup_)
                return;
            setSetupStates(std::move(outcome.get()));
        });
}

void AppModel::runSetupInstallingRosetta() {
    // The manual engine and Rosetta 2 installs hold the same locks the setup reports through.
    if (runningSetup_ || engineProgress_ || installingRosetta_)
        return;
    // Holds for the whole run, while the engine and Rosetta 2 fields below come and go with their
    // steps. The manual engine and Rosetta 2 installs test this flag too, so they stay shut out
    // between steps.
    setRunningSetup(true);
    using Report = std::pair<SetupRunner::Step, SetupRunner::State>;
    ProgressRelay<Report> relay(lifetime_, [this](const Report& report) {
        const auto& [step, state] = report;
        // Replaces the state of the reported step and leaves the other steps as they were.
        change(
            setupStates_, [&](auto& states) { states[step] = state; }, &AppModel::setupStatesChanged);
        if (step == SetupRunner::Step::rosetta)
            setInstallingRosetta(state.kind == SetupRunner::State::Kind::working);
        if (step == SetupRunner::Step::engine) {
            // While the engine step works, its state becomes the engine's progress, with 0.0 when
            // it has no fraction. Any other state, done or failed, clears the field.
            if (state.kind == SetupRunner::State::Kind::working)
                setEngineProgress(EngineProgress{state.fraction.value_or(0.0), QString::fromStdString(state.text)});
            else
                setEngineProgress(std::nullopt);
        }
    });
    const Rosetta::System system = services_.rosetta ? *services_.rosetta : Rosetta::System::host();
    runInBackground(
        lifetime_,
        [runner = makeSetupRunner(true), relay] {
            runner.run([relay](SetupRunner::Step step, const SetupRunner::State& state) { relay.post({step, state}); });
        },
        [this, relay, system](Outcome<Done>&) {
            // Reports still queued were posted before this delivery, so they have been applied.
            relay.close();
            // The three locks are released however the run ended, since a run that stopped early
            // may have left a step's last report at working.
            setRunningSetup(false);
            setEngineProgress(std::nullopt);
            setInstallingRosetta(false);
            setRosettaInstalled(Rosetta::isInstalled(system));
            rediscoverRuntimes(makeBackend());
        },
        BackgroundLane::longWait);
}

} // namespace nuvik
