// Start-up, the settings save and what depends on the settings.
#include "NuvikApp/Model/AppModel.h"

#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <system_error>

#include "NuvikCore/Guides/Guides.h"
#include "NuvikCore/Library/DataMigration.h"
#include "NuvikCore/Platform/PlatformPaths.h"

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Platform/PowerProfiles.h"

namespace nuvik {
namespace {
// The refresh tick's period.
constexpr int refreshIntervalMilliseconds = 300;
constexpr const char* snapshotVariable = "NUVIK_SNAPSHOT_DIR";
const QString saveSettingsFailedTitle = QStringLiteral("Could not save settings");
const QString damagedDataTitle = QStringLiteral("Some saved data couldn’t be read");

QString fileName(const std::filesystem::path& path) { return QString::fromStdString(path.filename().string()); }

// What one store found at start-up, as a paragraph for the user; empty when there is nothing to say.
// A copy set aside before this start (the damaged file is still in place) was reported then.
QString damageNote(const std::filesystem::path& file, const StoreLoadReport& report,
                   std::filesystem::file_time_type startedAt) {
    if (report.saveRefusal) {
        return QStringLiteral("“") + fileName(file) + QStringLiteral("” couldn’t be read (") +
               QString::fromStdString(report.saveRefusal->errorDescription()) +
               QStringLiteral("). Nuvik won’t save over it until it can be read.");
    }
    if (!report.damagedFileCopy)
        return {};
    std::error_code error;
    const auto copiedAt = std::filesystem::last_write_time(*report.damagedFileCopy, error);
    if (!error && copiedAt < startedAt)
        return {};
    return QStringLiteral("“") + fileName(file) + QStringLiteral("” was damaged. It was kept as “") +
           fileName(*report.damagedFileCopy) + QStringLiteral("” and Nuvik started without it.");
}
} // namespace

void AppModel::startUp() {
    // Low Power Mode is read from the system bus in the background; the notice follows its answer.
    connect(&PowerProfiles::watcher(), &PowerProfiles::Watcher::answered, this, &AppModel::refreshMacConditions);
    const auto applicationSupport = PlatformPaths::applicationSupportDirectory();
    try {
        DataMigration::migrateIfNeeded(applicationSupport);
    } catch (...) {
        // Start-up goes on with whatever is on disk.
    }
    DataMigration::renameEngines(applicationSupport);

    const auto support = supportDirectory();
    // A whole second back, since file times may be coarser than the clock.
    const auto startedAt = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    settingsStore_ = std::make_unique<JSONFileStore<AppSettings>>(support / AppSettings::fileName);
    auto loaded = settingsStore_->loadReporting(std::function<AppSettings()>([&] { return AppSettings(support); }));
    settings_ = std::move(loaded.value);
    // Discovery needs only the settings, and the scan cache nothing: both are read in the
    // background while the stores below are opened.
    rediscoverRuntimes(makeBackend());
    runInBackground(
        lifetime_, [scans = scans_] { scans->preload(); }, [](Outcome<Done>&) {});
    library_ = std::make_unique<GameLibrary>(settings_.libraryLocation);
    prefixManager_ =
        std::make_unique<PrefixManager>(settings_.prefixStorageLocation, PrefixManager::defaultCrossOverBottles());
    benchmarkStore_ = std::make_unique<BenchmarkStore>(support / BenchmarkStore::fileName);
    launcher_ = std::make_unique<GameLauncher>(support / "Logs");
    games_ = library_->games();
    loadCachedTraits();
    benchmarks_ = benchmarkStore_->runs();
    prefixes_ = prefixManager_->allPrefixes();
    importStoreGames();

    // The screenshot tour runs without the terms check and the setup offer.
    if (!qEnvironmentVariableIsSet(snapshotVariable)) {
        offerSetupAfterDiscovery_ = true;
        checkTerms();
    }

    // Nothing damaged or unreadable is passed over in silence: one alert names every such file.
    QStringList notes;
    const std::pair<std::filesystem::path, StoreLoadReport> reports[] = {
        {settingsStore_->fileURL(), loaded.report},
        {library_->store().fileURL(), library_->loadReport()},
        {prefixManager_->storageRoot() / PrefixManager::fileName, prefixManager_->loadReport()},
        {support / BenchmarkStore::fileName, benchmarkStore_->loadReport()},
    };
    for (const auto& [file, report] : reports) {
        const QString note = damageNote(file, report, startedAt);
        if (!note.isEmpty())
            notes << note;
    }
    if (!notes.isEmpty()) {
        const QString text = notes.join(QStringLiteral("\n\n"));
        // An alert raised above (a failed settings save) keeps its title and gains the explanation.
        if (alert_)
            setAlert(AlertItem::make(alert_->title, alert_->message + QStringLiteral("\n\n") + text));
        else
            setAlert(AlertItem::make(damagedDataTitle, text));
    }
    if (services_.startsRefreshTimer)
        startRefreshTimer();
}

void AppModel::loadCachedTraits() {
    if (games_.empty())
        return;
    // Cached traits only, valid while each executable's size and date are unchanged; the look at a
    // thousand executables happens off the GUI thread.
    runInBackground(
        lifetime_,
        [scans = scans_, games = games_] {
            std::map<Uuid, GameTraits> found;
            for (const auto& game : games) {
                if (auto saved = scans->saved(game))
                    found.emplace(game.id, std::move(*saved));
            }
            return found;
        },
        [this](Outcome<std::map<Uuid, GameTraits>>& outcome) {
            if (outcome.failed() || outcome.get().empty())
                return;
            // Traits an inspection found meanwhile are newer and stay.
            change(
                traits_,
                [&](auto& traits) {
                    for (auto& [id, saved] : outcome.get())
                        traits.try_emplace(id, std::move(saved));
                },
                &AppModel::traitsChanged);
        });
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
    setManifest(std::nullopt);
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
