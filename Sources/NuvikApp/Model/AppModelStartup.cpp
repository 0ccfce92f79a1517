// Start-up, the settings save and what depends on the settings.
#include "NuvikApp/Model/AppModel.h"

#include <QtGlobal>

#include "NuvikCore/Guides/Guides.h"
#include "NuvikCore/Library/DataMigration.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik {
namespace {
// The refresh tick's period.
constexpr int refreshIntervalMilliseconds = 300;
constexpr const char* snapshotVariable = "NUVIK_SNAPSHOT_DIR";
const QString saveSettingsFailedTitle = QStringLiteral("Could not save settings");
} // namespace

void AppModel::startUp() {
    const auto applicationSupport = PlatformPaths::applicationSupportDirectory();
    try {
        DataMigration::migrateIfNeeded(applicationSupport);
    } catch (...) {
        // Start-up goes on with whatever is on disk.
    }
    DataMigration::renameEngines(applicationSupport);

    const auto support = supportDirectory();
    settingsStore_ = std::make_unique<JSONFileStore<AppSettings>>(support / AppSettings::fileName);
    settings_ = settingsStore_->load(std::function<AppSettings()>([&] { return AppSettings(support); }));
    library_ = std::make_unique<GameLibrary>(settings_.libraryLocation);
    prefixManager_ =
        std::make_unique<PrefixManager>(settings_.prefixStorageLocation, PrefixManager::defaultCrossOverBottles());
    benchmarkStore_ = std::make_unique<BenchmarkStore>(support / BenchmarkStore::fileName);
    launcher_ = std::make_unique<GameLauncher>(support / "Logs");
    games_ = library_->games();
    benchmarks_ = benchmarkStore_->runs();
    prefixes_ = prefixManager_->allPrefixes();
    rediscoverRuntimes(makeBackend());

    // The screenshot tour runs without the terms check and the setup offer.
    if (!qEnvironmentVariableIsSet(snapshotVariable)) {
        offerSetupAfterDiscovery_ = true;
        checkTerms();
    }
    if (services_.startsRefreshTimer)
        startRefreshTimer();
}

void AppModel::checkTerms() {
    if (settings_.acceptedTermsVersion && *settings_.acceptedTermsVersion >= Terms::version)
        return;
    const auto recorded = Terms::acceptedByInstaller(Terms::installerRecord());
    if (recorded && *recorded >= Terms::version) {
        // The current version, whatever higher number the installer wrote.
        AppSettings accepted = settings_;
        accepted.acceptedTermsVersion = Terms::version;
        setSettings(std::move(accepted));
        saveSettings();
        return;
    }
    setSheet(AppSheet::wizard(WizardPage::welcome));
}

void AppModel::startRefreshTimer() {
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(refreshIntervalMilliseconds);
    // Queued, so that each tick runs as its own turn of the event loop, one at a time.
    connect(
        refreshTimer_, &QTimer::timeout, this, [this] { refreshTick(); }, Qt::QueuedConnection);
    refreshTimer_->start();
}

void AppModel::saveSettings() {
    try {
        settingsStore_->save(settings_);
    } catch (const std::exception& error) {
        showError(error, saveSettingsFailedTitle);
        return;
    }
    setManifestError(std::nullopt);
    reopenStores();
}

void AppModel::reopenStores() {
    library_ = std::make_unique<GameLibrary>(settings_.libraryLocation);
    setGames(library_->games());
    prefixManager_ =
        std::make_unique<PrefixManager>(settings_.prefixStorageLocation, PrefixManager::defaultCrossOverBottles());
    setPrefixes(prefixManager_->allPrefixes());
    rediscoverRuntimes(makeBackend());
}

} // namespace nuvik
