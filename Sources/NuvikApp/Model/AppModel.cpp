/*
 * Holds the model's published state and tells the interface when it changes. A setter passes its
 * value to write, which stores it in the field and calls announce; that emits the field's own
 * signal at once and queues one shared changed() for the event loop. The look-ups hand out copies
 * of games and environments, and the error functions turn exceptions into a sentence that is
 * published as an alert. The fields and the pending flag have no lock, so all of this belongs on
 * the GUI thread.
 */
#include "NuvikApp/Model/AppModel.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Installers/Rosetta.h"
#include "NuvikCore/Wine/CustomDLLs.h"
#include "NuvikCore/Wine/MacConditions.h"
#include "NuvikCore/Wine/MetricsHUD.h"

namespace nuvik {

AppModelServices AppModelServices::standard() {
    AppModelServices services;
    // A function rather than a stored flag, so each call reads the state of that moment.
    services.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    // MangoHud reads Ctrl+Alt+M itself, so the game keeps the key and nothing is grabbed here.
    services.hotKey = nullptr;
    services.toggleMetricsHUD = toggleMetricsOverlay;
    services.openPanel = standardOpenPanel();
    services.savePanel = standardSavePanel();
    services.folderPanel = standardFolderPanel();
    return services;
}

// Members are initialised in the order the class declares them, and services_ comes first there;
// the metrics key must read services_, since the parameter has been moved from by then. Fields set
// here send no signal. startUp runs last, when every member exists.
AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), lifetime_(std::make_shared<ModelLifetime>(this)),
      settings_(supportDirectory()), metricsHotKey_(services_.hotKey, services_.toggleMetricsHUD),
      rosettaInstalled_(Rosetta::isInstalled()), macConditions_(macConditionsNotice()),
      scans_(std::make_shared<GameScanCache>(supportDirectory() / scanCacheFileName)) {
    startUp();
}

// The body runs before the members are destroyed, so the link is cut while the model is still
// whole.
AppModel::~AppModel() {
    // Background work that ends later finds the model gone and delivers nothing.
    lifetime_->end();
}

std::filesystem::path AppModel::supportDirectory() { return AppSettings::supportDirectory(); }

std::optional<QString> AppModel::macConditionsNotice() {
    const auto notice = MacConditions::current();
    if (!notice)
        return std::nullopt;
    return QString::fromStdString(*notice);
}

// Must follow the assignment, as write does, because directly connected slots read the new value
// during the emit. Setting games and then runtimes in one turn gives gamesChanged, runtimesChanged
// and a single changed() afterwards: the second call finds the flag set and returns.
void AppModel::announce(void (AppModel::*signal)()) {
    Q_EMIT(this->*signal)();
    if (changePending_)
        return;
    changePending_ = true;
    // Passing the model as context object lets Qt drop the queued call if the model is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the emit so that a slot of changed() that writes state queues another
            // round; cleared afterwards, that write would find the flag still set and get no
            // changed() of its own.
            changePending_ = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

// This setter and those below replace the whole value in memory and save nothing to disk
// themselves. The old value is not compared, so writing an equal one still announces; a slot that
// writes back the field it listens to would go round forever.
void AppModel::setSettings(AppSettings value) { write(settings_, std::move(value), &AppModel::settingsChanged); }
void AppModel::setGames(std::vector<Game> value) { write(games_, std::move(value), &AppModel::gamesChanged); }
void AppModel::setRuntimes(std::vector<WineRuntime> value) {
    write(runtimes_, std::move(value), &AppModel::runtimesChanged);
}
void AppModel::setPrefixes(std::vector<WinePrefix> value) {
    write(prefixes_, std::move(value), &AppModel::prefixesChanged);
}
void AppModel::setSelection(std::optional<SidebarItem> value) { write(selection_, value, &AppModel::selectionChanged); }
void AppModel::setAdvancedTab(AdvancedTab value) { write(advancedTab_, value, &AppModel::advancedTabChanged); }
// The id is not checked against the games, so it can outlive its game; game() then returns nothing
// for it.
void AppModel::setSelectedGameID(std::optional<Uuid> value) {
    write(selectedGameID_, value, &AppModel::selectedGameIDChanged);
}
void AppModel::setStates(std::map<Uuid, LaunchState> value) {
    write(states_, std::move(value), &AppModel::statesChanged);
}
void AppModel::setLogs(std::map<Uuid, std::vector<LogLine>> value) {
    write(logs_, std::move(value), &AppModel::logsChanged);
}
void AppModel::setFindings(std::map<Uuid, std::vector<DiagnosticFinding>> value) {
    write(findings_, std::move(value), &AppModel::findingsChanged);
}
void AppModel::setBenchmarks(BenchmarkRunsByGame value) {
    write(benchmarks_, std::move(value), &AppModel::benchmarksChanged);
}
void AppModel::setPendingLaunch(std::optional<PendingLaunch> value) {
    write(pendingLaunch_, std::move(value), &AppModel::pendingLaunchChanged);
}
// There is one slot for alerts: a new one replaces the one before it, and an empty value takes it
// away.
void AppModel::setAlert(std::optional<AlertItem> value) { write(alert_, std::move(value), &AppModel::alertChanged); }
void AppModel::setImportingD3DMetal(bool value) {
    write(importingD3DMetal_, value, &AppModel::importingD3DMetalChanged);
}
void AppModel::setStoreInstallStatus(std::map<GameStore, QString> value) {
    write(storeInstallStatus_, std::move(value), &AppModel::storeInstallStatusChanged);
}
void AppModel::setStoreDownloads(std::vector<StoreDownload> value) {
    write(storeDownloads_, std::move(value), &AppModel::storeDownloadsChanged);
}
void AppModel::setCheckingStores(bool value) { write(checkingStores_, value, &AppModel::checkingStoresChanged); }
void AppModel::setRosettaInstalled(bool value) { write(rosettaInstalled_, value, &AppModel::rosettaInstalledChanged); }
void AppModel::setSheet(std::optional<AppSheet> value) { write(sheet_, value, &AppModel::sheetChanged); }
void AppModel::setSetupStates(SetupStates value) {
    write(setupStates_, std::move(value), &AppModel::setupStatesChanged);
}
void AppModel::setRunningSetup(bool value) { write(runningSetup_, value, &AppModel::runningSetupChanged); }
void AppModel::setInstallingRosetta(bool value) {
    write(installingRosetta_, value, &AppModel::installingRosettaChanged);
}
void AppModel::setComponentStatus(std::map<Uuid, QString> value) {
    write(componentStatus_, std::move(value), &AppModel::componentStatusChanged);
}
void AppModel::setPreparing(std::set<Uuid> value) { write(preparing_, std::move(value), &AppModel::preparingChanged); }
void AppModel::setEnvironmentsSettingUp(std::set<Uuid> value) {
    write(environmentsSettingUp_, std::move(value), &AppModel::environmentsSettingUpChanged);
}
void AppModel::setMacConditions(std::optional<QString> value) {
    write(macConditions_, std::move(value), &AppModel::macConditionsChanged);
}
// shownUpgrade offers nothing for a game missing from this map, so publishing a game's traits is
// what makes an upgrade offer possible.
void AppModel::setTraits(std::map<Uuid, GameTraits> value) {
    write(traits_, std::move(value), &AppModel::traitsChanged);
}
void AppModel::setAntiCheat(std::map<Uuid, std::vector<std::string>> value) {
    write(antiCheat_, std::move(value), &AppModel::antiCheatChanged);
}
// Independent of the error below: storing a manifest does not clear an earlier error, and the
// caller has to write both when both change.
void AppModel::setManifest(std::optional<ComponentManifest> value) {
    write(manifest_, std::move(value), &AppModel::manifestChanged);
}
void AppModel::setManifestError(std::optional<QString> value) {
    write(manifestError_, std::move(value), &AppModel::manifestErrorChanged);
}
void AppModel::setEngineProgress(std::optional<EngineProgress> value) {
    write(engineProgress_, std::move(value), &AppModel::engineProgressChanged);
}
void AppModel::setSetupInstallStatus(std::optional<QString> value) {
    write(setupInstallStatus_, std::move(value), &AppModel::setupInstallStatusChanged);
}
void AppModel::setPendingAdd(std::optional<std::filesystem::path> value) {
    write(pendingAdd_, std::move(value), &AppModel::pendingAddChanged);
}
void AppModel::setAddingApp(bool value) { write(addingApp_, value, &AppModel::addingAppChanged); }
void AppModel::setPendingSetup(std::optional<std::filesystem::path> value) {
    write(pendingSetup_, std::move(value), &AppModel::pendingSetupChanged);
}
void AppModel::setVisualCppInstalled(std::map<Uuid, QString> value) {
    write(visualCppInstalled_, std::move(value), &AppModel::visualCppInstalledChanged);
}
void AppModel::setAppliedFix(std::map<Uuid, QString> value) {
    write(appliedFix_, std::move(value), &AppModel::appliedFixChanged);
}

// The result is a copy, so it stays valid when the list is replaced, and editing it changes
// nothing in the model until it is written back.
std::optional<Game> AppModel::game(const std::optional<Uuid>& id) const {
    if (!id)
        return std::nullopt;
    auto it = std::find_if(games_.begin(), games_.end(), [&](const Game& g) { return g.id == *id; });
    if (it == games_.end())
        return std::nullopt;
    return *it;
}

// An id whose environment is gone gives the same empty result as no id, so callers cannot tell the
// two apart.
std::optional<WinePrefix> AppModel::prefix(const std::optional<Uuid>& id) const {
    if (!id)
        return std::nullopt;
    auto it = std::find_if(prefixes_.begin(), prefixes_.end(), [&](const WinePrefix& p) { return p.id == *id; });
    if (it == prefixes_.end())
        return std::nullopt;
    return *it;
}

// The order of the tests matters, from the most specific error to the most general; what() is the
// last resort.
QString AppModel::errorMessage(const std::exception& error) {
    // Errors of our own carry the sentence meant for the user.
    if (const auto* nuvikError = dynamic_cast<const NuvikError*>(&error))
        return QString::fromStdString(nuvikError->errorDescription());
    if (const auto* problem = dynamic_cast<const CustomDLLs::Problem*>(&error))
        return QString::fromStdString(problem->errorDescription());
    // Has to come before the system_error test, because filesystem_error derives from it and the
    // path would be lost. A missing /a/b reads like "No such file or directory: /a/b"; an error
    // without a path gives the first part alone.
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        QString message = QString::fromStdString(fileError->code().message());
        if (!fileError->path1().empty())
            message += QStringLiteral(": ") + QString::fromStdString(fileError->path1().string());
        return message;
    }
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error))
        return QString::fromStdString(systemError->code().message());
    // An exception may carry an empty what(), and the general sentence keeps the alert from being
    // blank.
    const QString text = QString::fromUtf8(error.what());
    return text.isEmpty() ? QStringLiteral("The operation couldn’t be completed.") : text;
}

// Rethrowing is the way to reach the object behind the pointer.
QString AppModel::errorMessage(std::exception_ptr error) {
    try {
        // Rethrowing a null pointer is undefined, so null skips to the general sentence at the
        // end, as does anything thrown that is not a std::exception.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference, so the dynamic type survives for the casts in the other overload.
        return errorMessage(e);
    } catch (...) {
    }
    return QStringLiteral("The operation couldn’t be completed.");
}

void AppModel::showError(const std::exception& error, const QString& title) {
    setAlert(AlertItem::make(title, errorMessage(error)));
}

// Takes an error captured elsewhere, such as on a worker thread, but has to be called on the GUI
// thread because it publishes through setAlert.
void AppModel::showError(std::exception_ptr error, const QString& title) {
    setAlert(AlertItem::make(title, errorMessage(std::move(error))));
}

} // namespace nuvik
