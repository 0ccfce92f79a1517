// The one object that holds the application's state and carries out every user operation by
// calling the core. It lives on the GUI thread; background work reports back through its lifetime
// link. Its implementation is split by topic: AppModel.cpp (state and look-ups),
// AppModelStartup.cpp, AppModelTick.cpp, AppModelLibrary.cpp, AppModelEnvironments.cpp,
// AppModelStores.cpp and the other topics.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NuvikApp/Model/AlertItem.h"
#include "NuvikApp/Model/AppModelServices.h"
#include "NuvikApp/Model/AppSheet.h"
#include "NuvikApp/Model/LaunchPreparation.h"
#include "NuvikApp/Model/ModelLifetime.h"
#include "NuvikApp/Model/ProgressRelay.h"
#include "NuvikApp/Platform/MetricsHotKey.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Benchmarks/BenchmarkStore.h"
#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Installers/ComponentManifest.h"
#include "NuvikCore/Installers/SetupRunner.h"
#include "NuvikCore/Installers/WindowsComponent.h"
#include "NuvikCore/Launch/GameLauncher.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Library/AppSettings.h"
#include "NuvikCore/Library/CoverArt.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameLibrary.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Stores/StoreConnectivity.h"
#include "NuvikCore/Stores/StoreDownloads.h"
#include "NuvikCore/Stores/StoreGameLink.h"
#include "NuvikCore/Wine/GameScanCache.h"
#include "NuvikCore/Wine/GraphicsBackend.h"
#include "NuvikCore/Wine/GraphicsDefaults.h"
#include "NuvikCore/Wine/PlayMode.h"
#include "NuvikCore/Wine/PrefixManager.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

class AppModel : public QObject {
    Q_OBJECT

public:
    using CoverEntry = std::pair<std::string, CoverArt::Images>;
    using EngineProgress = std::pair<double, QString>;
    using SetupStates = std::map<SetupRunner::Step, SetupRunner::State>;

    // Start-up: migrates legacy data, opens the stores, loads games, benchmarks and environments,
    // checks the accepted terms and starts the refresh tick.
    explicit AppModel(AppModelServices services = AppModelServices::standard(), QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Published state, read.
    const AppSettings& settings() const { return settings_; }
    const std::vector<Game>& games() const { return games_; }
    const std::vector<WineRuntime>& runtimes() const { return runtimes_; }
    const std::vector<WinePrefix>& prefixes() const { return prefixes_; }
    std::optional<SidebarItem> selection() const { return selection_; }
    AdvancedTab advancedTab() const { return advancedTab_; }
    std::optional<Uuid> selectedGameID() const { return selectedGameID_; }
    const std::map<Uuid, LaunchState>& states() const { return states_; }
    const std::map<Uuid, std::vector<LogLine>>& logs() const { return logs_; }
    const std::map<Uuid, std::vector<DiagnosticFinding>>& findings() const { return findings_; }
    const BenchmarkRunsByGame& benchmarks() const { return benchmarks_; }
    const std::optional<PendingLaunch>& pendingLaunch() const { return pendingLaunch_; }
    const std::optional<AlertItem>& alert() const { return alert_; }
    bool importingD3DMetal() const { return importingD3DMetal_; }
    const std::map<GameStore, QString>& storeInstallStatus() const { return storeInstallStatus_; }
    const std::vector<StoreDownload>& storeDownloads() const { return storeDownloads_; }
    bool checkingStores() const { return checkingStores_; }
    bool rosettaInstalled() const { return rosettaInstalled_; }
    const std::optional<AppSheet>& sheet() const { return sheet_; }
    const SetupStates& setupStates() const { return setupStates_; }
    bool runningSetup() const { return runningSetup_; }
    bool installingRosetta() const { return installingRosetta_; }
    const std::map<Uuid, QString>& componentStatus() const { return componentStatus_; }
    const std::set<Uuid>& preparing() const { return preparing_; }
    // Environments whose first set-up runs: from wineboot's start until Wine has written the registry.
    const std::set<Uuid>& environmentsSettingUp() const { return environmentsSettingUp_; }
    const std::optional<QString>& macConditions() const { return macConditions_; }
    const std::map<Uuid, GameTraits>& traits() const { return traits_; }
    const std::map<Uuid, std::vector<std::string>>& antiCheat() const { return antiCheat_; }
    const std::optional<ComponentManifest>& manifest() const { return manifest_; }
    const std::optional<QString>& manifestError() const { return manifestError_; }
    const std::optional<EngineProgress>& engineProgress() const { return engineProgress_; }
    const std::optional<QString>& setupInstallStatus() const { return setupInstallStatus_; }
    const std::optional<std::filesystem::path>& pendingAdd() const { return pendingAdd_; }
    bool addingApp() const { return addingApp_; }
    const std::optional<std::filesystem::path>& pendingSetup() const { return pendingSetup_; }
    const std::map<Uuid, QString>& visualCppInstalled() const { return visualCppInstalled_; }
    const std::map<Uuid, QString>& appliedFix() const { return appliedFix_; }

    // Published state, written: each write announces its own signal and a coalesced changed().
    void setSettings(AppSettings value);
    void setGames(std::vector<Game> value);
    void setRuntimes(std::vector<WineRuntime> value);
    void setPrefixes(std::vector<WinePrefix> value);
    void setSelection(std::optional<SidebarItem> value);
    void setAdvancedTab(AdvancedTab value);
    void setSelectedGameID(std::optional<Uuid> value);
    void setStates(std::map<Uuid, LaunchState> value);
    void setLogs(std::map<Uuid, std::vector<LogLine>> value);
    void setFindings(std::map<Uuid, std::vector<DiagnosticFinding>> value);
    void setBenchmarks(BenchmarkRunsByGame value);
    void setPendingLaunch(std::optional<PendingLaunch> value);
    void setAlert(std::optional<AlertItem> value);
    void setImportingD3DMetal(bool value);
    void setStoreInstallStatus(std::map<GameStore, QString> value);
    void setStoreDownloads(std::vector<StoreDownload> value);
    void setCheckingStores(bool value);
    void setRosettaInstalled(bool value);
    void setSheet(std::optional<AppSheet> value);
    void setSetupStates(SetupStates value);
    void setRunningSetup(bool value);
    void setInstallingRosetta(bool value);
    void setComponentStatus(std::map<Uuid, QString> value);
    void setPreparing(std::set<Uuid> value);
    void setEnvironmentsSettingUp(std::set<Uuid> value);
    void setMacConditions(std::optional<QString> value);
    void setTraits(std::map<Uuid, GameTraits> value);
    void setAntiCheat(std::map<Uuid, std::vector<std::string>> value);
    void setManifest(std::optional<ComponentManifest> value);
    void setManifestError(std::optional<QString> value);
    void setEngineProgress(std::optional<EngineProgress> value);
    void setSetupInstallStatus(std::optional<QString> value);
    void setPendingAdd(std::optional<std::filesystem::path> value);
    void setAddingApp(bool value);
    void setPendingSetup(std::optional<std::filesystem::path> value);
    void setVisualCppInstalled(std::map<Uuid, QString> value);
    void setAppliedFix(std::map<Uuid, QString> value);

    // Plain state: announces nothing.
    const JSONFileStore<AppSettings>& settingsStore() const { return *settingsStore_; }
    GameLibrary& library() { return *library_; }
    PrefixManager& prefixManager() { return *prefixManager_; }
    BenchmarkStore& benchmarkStore() { return *benchmarkStore_; }
    GameLauncher& launcher() { return *launcher_; }
    const std::map<Uuid, std::shared_ptr<LaunchSession>>& sessions() const { return sessions_; }
    const QTimer* refreshTimer() const { return refreshTimer_; }
    std::int64_t storePollTick() const { return storePollTick_; }
    void setStorePollTick(std::int64_t value) { storePollTick_ = value; }
    MetricsHotKey& metricsHotKey() { return metricsHotKey_; }
    bool offerSetupAfterDiscovery() const { return offerSetupAfterDiscovery_; }
    const std::map<Uuid, CoverEntry>& covers() const { return covers_; }
    // Cached game traits, valid while the executable is unchanged.
    GameScanCache& scans() { return *scans_; }
    // The link background work reports through; it ends with the model.
    const std::shared_ptr<ModelLifetime>& lifetime() const { return lifetime_; }

    // Look-ups: the first game or environment with the id; nothing for no id.
    std::optional<Game> game(const std::optional<Uuid>& id) const;
    std::optional<WinePrefix> prefix(const std::optional<Uuid>& id) const;

    // Replaces any alert with one titled `title` whose message is the error's own description.
    void showError(const std::exception& error, const QString& title);
    void showError(std::exception_ptr error, const QString& title);
    // The text showError uses for an error.
    static QString errorMessage(std::exception_ptr error);
    static QString errorMessage(const std::exception& error);

    // Refresh tick and sessions.
    void refreshTick();
    // Keeps a started session under the id; after its exit the model ticks once, then runs onExit.
    void track(std::shared_ptr<LaunchSession> session, const Uuid& id,
               std::function<void(const std::shared_ptr<LaunchSession>&)> onExit = {});

    // Settings and runtimes.
    void saveSettings();
    // A fresh backend for the current settings: the default install roots, then the custom ones.
    WineBackend makeBackend() const;
    // Discovers the runtimes in the background and publishes them; of overlapping discoveries only
    // the one started last publishes.
    void rediscoverRuntimes(WineBackend backend);
    void offerSetupIfNeeded();

    // Runtime capabilities, computed afresh on every call.
    std::optional<WineRuntime> runtime(const Game& game) const;
    std::optional<BackendCapabilities> capabilities(const Game& game) const;
    bool hasRuntime(GraphicsBackendKind backend) const;
    // The first discovered runtime that is the game engine (WineBackend::isGameEngine): on a Mac one
    // offering DXMT, elsewhere a Wine that answered its version probe and runs 64-bit programs.
    std::optional<WineRuntime> gameEngine() const;
    bool hasGameEngine() const { return gameEngine().has_value(); }
    bool hasD3DMetalRuntime() const { return hasRuntime(GraphicsBackendKind::d3dMetal); }
    bool hasFrameGenerationRuntime() const;

    // Game library.
    void addGame(const Game& game);
    void open(const std::filesystem::path& url);
    void removeGame(const Game& game);
    void chooseDLLs(const Game& game);
    void addDLLs(const std::vector<std::filesystem::path>& urls, const Game& game);
    void removeDLL(const CustomDLL& dll, const Game& game);
    CoverArt::Images cover(const Game& game);
    // Saves a changed record and publishes the library; false, with the alert, when the save failed.
    // A game moved to another environment takes its extra DLLs along; those that cannot come are
    // taken off it and named in an alert.
    bool saveGameRecord(const Game& game);

    // Environments.
    std::vector<WinePrefix> ownPrefixes() const;
    std::vector<WinePrefix> crossOverBottles() const;
    std::optional<WinePrefix> createEnvironment(const std::string& name, const std::optional<WineRuntime>& runtime);
    void removeEnvironment(const Uuid& id);
    void initializeEnvironment(const WinePrefix& prefix);
    void stopAllPrograms(const WinePrefix& prefix);
    void installDXVK(const WinePrefix& prefix);
    // The environment's runtime: the discovered one it was made with, else the first discovered.
    std::optional<WineRuntime> environmentRuntime(const WinePrefix& prefix) const;

    // Setup-program installs. Makes a new environment named after the game, initialises it, runs the
    // setup file there and adds the program it installed; returns at once. One install at a time:
    // setupInstallStatus holds the current stage and is its lock.
    void prepareEnvironment(const std::filesystem::path& setup, const std::string& name);

    // Windows components.
    // Installs the components, in the order given, into the environment in the background; one
    // install per environment at a time, its latest progress sentence in componentStatus.
    void installComponents(const std::vector<WindowsComponent>& components, const WinePrefix& prefix);
    // After an install into the environment ended: clears its status, records its Visual C++ version
    // and takes the missing-component findings off its games.
    void refreshComponents(const WinePrefix& prefix);

    // Updates: whether a game runs, and why an update cannot be installed now (games, installs or
    // preparations under way); nothing when it can.
    bool gamesRunning() const;
    std::optional<QString> updateRefusal() const;

    // Backtraces, reports, benchmarks and file panels.
    // Captures every thread's backtrace of the game's running session into a file beside its log.
    void saveThreadBacktraces(const Uuid& id);
    void exportReport(const Game& game, const std::filesystem::path& url);
    // One file of the given extensions (any file for none); nothing when cancelled.
    std::optional<std::filesystem::path> chooseFile(const QStringList& types, const QString& prompt);
    std::optional<std::filesystem::path> chooseSaveLocation(const QString& name);
    // Reads the benchmark store afresh from its file and publishes what it holds.
    void reloadBenchmarks();
    // The findings the checks before a launch would give the game now; reads the game's files, so
    // pages call it off the GUI thread.
    static std::vector<DiagnosticFinding> freshFindings(const Game& game, const std::optional<WineRuntime>& runtime,
                                                        const std::optional<WinePrefix>& prefix);

    // Play road: Play and restart, the launch confirmation, the preparation of the environment, game
    // sessions with their exit analysis, and stop.
    void play(const Game& game, const std::vector<std::string>& extraArguments = {});
    void restart(const Game& game);
    void confirmLaunch(const PendingLaunch& pending, bool remember);
    void prepareLaunch(LaunchPreparation preparation);
    void startSession(const Game& game, const LaunchCommand& command);
    void sessionEnded(const std::shared_ptr<LaunchSession>& session, const GameSessionStart& start);
    void turnOffDLSSAfterEarlyFailure(const Game& game);
    void stop(const Game& game);
    // The injected clock, else the system's.
    Date now() const;

    // Store links through launchers.
    // Hands the link to the store's launcher in the library: a running launcher gets it through a
    // second copy started in its environment, otherwise the launcher starts through Play with the
    // link as its last argument. The store downloads are polled on the next tick.
    void installViaStore(const StoreGameLink& link);

    // Graphics choices and play modes. Without traits the scan cache gives them; with an environment
    // id the choice is made among that environment's runtime only.
    GraphicsDefaults::Choice graphicsChoice(const Game& game, const std::optional<Uuid>& environmentID = std::nullopt,
                                            const std::optional<GameTraits>& traits = std::nullopt) const;
    std::optional<GraphicsDefaults::Choice> upgradeChoice(const Game& game, const GameTraits& traits) const;
    std::optional<GraphicsDefaults::Choice> frameGenerationChoice(const Game& game, const GameTraits& traits) const;
    void setGraphics(const GraphicsDefaults::Choice& choice, const Game& game);
    void setCompatibilityMode(bool on, const Game& game);
    void setPlayMode(PlayMode mode, const Game& game);
    void declineFrameGeneration(const Game& game);

    // Game engine, Rosetta 2 and D3DMetal, and the one-click setup. Each returns at once; the work
    // runs in the background and reports through the published fields, which are also its locks.
    std::optional<std::filesystem::path> chooseFolder(const QString& prompt);
    // Off the Mac there is no engine package to offer: nothing is fetched.
    void fetchEngineManifest();
    // Looks for the engine again: rediscovers the runtimes and surveys the setup's steps anew.
    void checkForEngine();
    void installEngine(const RuntimePackage& package);
    void installEngine(const std::filesystem::path& archive);
    void installRosetta();
    void importD3DMetal();
    void refreshSetupStates();
    void runSetupInstallingRosetta();

    // One-click fixes: whether the problems card offers a fix, and carrying it out.
    bool canApply(DiagnosticFix fix, const std::optional<WinePrefix>& environment, const Game& game) const;
    void apply(DiagnosticFix fix, const DiagnosticFinding& finding, const Game& game);

    // Store games and downloads (Steam and Epic Games, in this order).
    // The library entry of the store's own launcher: the first in library order.
    std::optional<Game> launcherGame(GameStore store) const;
    std::vector<GameStore> storesWithLauncher() const;
    // Adds the games installed inside the launchers that are not in the library yet.
    void importStoreGames();
    // Re-reads the downloads under way; a download that left the list brings an import.
    void refreshStoreDownloads();

    // Store launcher installs and connectivity. An install runs in the background with its latest
    // progress text in storeInstallStatus, which is also its lock: a second install of a store while
    // one runs is ignored. The probes run in the background; each result is published as it comes.
    const std::map<GameStore, StoreConnectivity::Status>& storeConnectivity() const { return storeConnectivity_; }
    void setStoreConnectivity(std::map<GameStore, StoreConnectivity::Status> value);
    void installStore(GameStore store);
    void checkStoreConnectivity(const std::vector<GameStore>& stores);
    // One store, when its launcher starts; a blocked or missing connection is explained in an alert.
    void checkConnectivity(GameStore store);

    // The support folder every stored path of the model starts from.
    static std::filesystem::path supportDirectory();
    // The game scan cache's file in the support folder.
    static constexpr const char* scanCacheFileName = "game-scans.json";

Q_SIGNALS:
    // At most once per event-loop turn, after any published change.
    void changed();
    void settingsChanged();
    void gamesChanged();
    void runtimesChanged();
    void prefixesChanged();
    void selectionChanged();
    void advancedTabChanged();
    void selectedGameIDChanged();
    void statesChanged();
    void logsChanged();
    void findingsChanged();
    void benchmarksChanged();
    void pendingLaunchChanged();
    void alertChanged();
    void importingD3DMetalChanged();
    void storeInstallStatusChanged();
    void storeConnectivityChanged();
    void storeDownloadsChanged();
    void checkingStoresChanged();
    void rosettaInstalledChanged();
    void sheetChanged();
    void setupStatesChanged();
    void runningSetupChanged();
    void installingRosettaChanged();
    void componentStatusChanged();
    void preparingChanged();
    void environmentsSettingUpChanged();
    void macConditionsChanged();
    void traitsChanged();
    void antiCheatChanged();
    void manifestChanged();
    void manifestErrorChanged();
    void engineProgressChanged();
    void setupInstallStatusChanged();
    void pendingAddChanged();
    void addingAppChanged();
    void pendingSetupChanged();
    void visualCppInstalledChanged();
    void appliedFixChanged();

private:
    // The one write path of published state.
    template <class T, class V> void write(T& field, V&& value, void (AppModel::*signal)()) {
        field = std::forward<V>(value);
        announce(signal);
    }
    // Changes part of a published value in place (an entry of a dictionary) and announces it.
    template <class T, class F> void change(T& field, F&& edit, void (AppModel::*signal)()) {
        edit(field);
        announce(signal);
    }
    void announce(void (AppModel::*signal)());

    void startUp();
    // Publishes the scan cache's traits of the library's games when a background look has found them.
    void loadCachedTraits();
    // The Mac's power and heat notice as read now.
    static std::optional<QString> macConditionsNotice();
    // Publishes the notice as read now when its text changed.
    void refreshMacConditions();
    void checkTerms();
    void startRefreshTimer();
    void reopenStores();
    // Whether a tracked session of the environment, or of a game using it, is running.
    bool environmentInUse(const Uuid& id) const;
    // The environment's set-up is over, well or not: the games waiting for it are played now.
    void environmentSetUpEnded(const Uuid& id);

    AppModelServices services_;
    std::shared_ptr<ModelLifetime> lifetime_;
    bool changePending_ = false;
    // Numbers each runtime discovery; only the newest may publish.
    std::uint64_t discoveryGeneration_ = 0;

    AppSettings settings_;
    std::vector<Game> games_;
    std::vector<WineRuntime> runtimes_;
    std::vector<WinePrefix> prefixes_;
    std::optional<SidebarItem> selection_ = SidebarItem::library;
    AdvancedTab advancedTab_ = AdvancedTab::environments;
    std::optional<Uuid> selectedGameID_;
    std::map<Uuid, LaunchState> states_;
    std::map<Uuid, std::vector<LogLine>> logs_;
    std::map<Uuid, std::vector<DiagnosticFinding>> findings_;
    BenchmarkRunsByGame benchmarks_;
    std::optional<PendingLaunch> pendingLaunch_;
    std::optional<AlertItem> alert_;
    std::unique_ptr<JSONFileStore<AppSettings>> settingsStore_;
    std::unique_ptr<GameLibrary> library_;
    std::unique_ptr<PrefixManager> prefixManager_;
    std::unique_ptr<BenchmarkStore> benchmarkStore_;
    std::unique_ptr<GameLauncher> launcher_;
    std::map<Uuid, std::shared_ptr<LaunchSession>> sessions_;
    QTimer* refreshTimer_ = nullptr;
    bool importingD3DMetal_ = false;
    std::map<GameStore, QString> storeInstallStatus_;
    std::map<GameStore, StoreConnectivity::Status> storeConnectivity_;
    std::vector<StoreDownload> storeDownloads_;
    std::int64_t storePollTick_ = 0;
    bool checkingStores_ = false;
    MetricsHotKey metricsHotKey_;
    bool rosettaInstalled_ = false;
    std::optional<AppSheet> sheet_;
    SetupStates setupStates_;
    bool runningSetup_ = false;
    bool offerSetupAfterDiscovery_ = false;
    bool installingRosetta_ = false;
    std::map<Uuid, QString> componentStatus_;
    std::set<Uuid> preparing_;
    std::set<Uuid> environmentsSettingUp_;
    // Games whose Play waits for their environment's set-up, with the extra launch arguments.
    std::map<Uuid, std::vector<std::string>> waitingForEnvironment_;
    std::optional<QString> macConditions_;
    std::map<Uuid, CoverEntry> covers_;
    std::map<Uuid, GameTraits> traits_;
    // Shared with the start-up read of cached traits, which may outlive the model.
    std::shared_ptr<GameScanCache> scans_;
    std::map<Uuid, std::vector<std::string>> antiCheat_;
    std::optional<ComponentManifest> manifest_;
    std::optional<QString> manifestError_;
    std::optional<EngineProgress> engineProgress_;
    std::optional<QString> setupInstallStatus_;
    std::optional<std::filesystem::path> pendingAdd_;
    bool addingApp_ = false;
    std::optional<std::filesystem::path> pendingSetup_;
    std::map<Uuid, QString> visualCppInstalled_;
    std::map<Uuid, QString> appliedFix_;

    // Game library: a moved game's extra DLLs copied from its old environment into its new one;
    // those that could not come are taken off `moved`.
    struct CarriedDLLs {
        std::vector<CustomDLL> copied;
        std::vector<CustomDLL> dropped;
    };
    CarriedDLLs carryCustomDLLs(const Game& before, Game& moved);

    // Game engine and one-click setup.
    void finishEngineInstall(const ProgressRelay<EngineProgress>& relay, std::exception_ptr failure);
    SetupRunner makeSetupRunner(bool installRosetta) const;

    // Play road.
    void setGameFindings(const Uuid& gameID, std::vector<DiagnosticFinding> value);
    // The stages of a launch's preparation: components (when due), then the environment, then the start.
    void installComponentsThenStart(const std::shared_ptr<const LaunchPreparation>& preparation,
                                    std::vector<WindowsComponent> components);
    void prepareEnvironmentThenStart(const std::shared_ptr<const LaunchPreparation>& preparation);
};

} // namespace nuvik
