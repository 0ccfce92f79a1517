// Store games and downloads: the launchers' entries in the library, the import of the games
// installed inside Steam and the Epic Games Launcher, and the downloads they have under way. Store
// launcher installs, each in an environment of its own, and the checks of the stores' sign-in servers.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>
#include <memory>
#include <set>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Model/ProgressRelay.h"
#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Library/PEInspector.h"
#include "NuvikCore/Stores/StoreInstaller.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"

namespace nuvik {
namespace {

// The stores whose games are imported and whose downloads are followed, in this order.
constexpr GameStore importableStores[] = {GameStore::steam, GameStore::epic};

const QString noRuntimeTitle = QStringLiteral("No Wine runtime");
const QString notInstalledSuffix = QStringLiteral(" was not installed");
const QString offlineTitle = QStringLiteral("No internet connection");
const QString blockedTitlePrefix = QStringLiteral("This network blocks ");

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

using StoreProbe = std::function<StoreConnectivity::Status(GameStore)>;

StoreProbe storeProbe(const AppModelServices& services) {
    if (services.checkStore)
        return services.checkStore;
    return [](GameStore store) { return StoreConnectivity::check(store); };
}

} // namespace

std::optional<Game> AppModel::launcherGame(GameStore store) const {
    for (const Game& game : games_) {
        if (storeFor(game) == store && !StoreLibraryScanner::startsAGame(game))
            return game;
    }
    return std::nullopt;
}

std::vector<GameStore> AppModel::storesWithLauncher() const {
    std::vector<GameStore> stores;
    for (GameStore store : importableStores) {
        if (launcherGame(store))
            stores.push_back(store);
    }
    return stores;
}

void AppModel::importStoreGames() {
    for (GameStore store : importableStores) {
        const auto launcher = launcherGame(store);
        if (!launcher)
            continue;
        const auto environment = prefix(launcher->prefixID);
        if (!environment)
            continue;
        const auto found = StoreLibraryScanner::installedGames(store, *environment);
        for (const Game& entry : StoreLibraryScanner::newEntries(found, *launcher, games_)) {
            try {
                library_->add(entry);
            } catch (const std::exception& error) {
                showError(error, QStringLiteral("Could not add ") + QString::fromStdString(entry.name));
                // What the library holds now, so that the next import adds nothing twice.
                setGames(library_->games());
                return;
            }
        }
    }
    setGames(library_->games());
}

void AppModel::refreshStoreDownloads() {
    std::vector<StoreDownload> downloads;
    for (GameStore store : storesWithLauncher()) {
        const auto environment = prefix(launcherGame(store)->prefixID);
        if (!environment)
            continue;
        auto current = StoreDownloads::current(store, *environment);
        downloads.insert(downloads.end(), std::make_move_iterator(current.begin()),
                         std::make_move_iterator(current.end()));
    }
    if (downloads == storeDownloads_)
        return;
    std::set<std::string> now;
    for (const auto& download : downloads)
        now.insert(download.id);
    // A download that ended, finished or cancelled, may have left a game to import.
    const bool someEnded = std::any_of(storeDownloads_.begin(), storeDownloads_.end(),
                                       [&](const StoreDownload& old) { return !now.contains(old.id); });
    setStoreDownloads(std::move(downloads));
    if (someEnded)
        importStoreGames();
}

void AppModel::setStoreConnectivity(std::map<GameStore, StoreConnectivity::Status> value) {
    write(storeConnectivity_, std::move(value), &AppModel::storeConnectivityChanged);
}

void AppModel::installStore(GameStore store) {
    // The entry is the store's lock: a second install would overwrite an installer that still runs.
    if (storeInstallStatus_.contains(store))
        return;

    std::vector<WineRuntime> candidates;
    std::copy_if(runtimes_.begin(), runtimes_.end(), std::back_inserter(candidates),
                 [store](const WineRuntime& runtime) { return missingRequirements(store, runtime).empty(); });
    // A runtime that lacks something still installs the launcher; the preflight says what will fail.
    if (candidates.empty())
        candidates = runtimes_;
    std::optional<WineRuntime> preferred;
    if (settings_.defaultRuntimeID) {
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const WineRuntime& runtime) {
            return runtime.id() == *settings_.defaultRuntimeID;
        });
        if (found != candidates.end())
            preferred = *found;
    }
    // A store launcher counts as a 64-bit Direct3D 11 program, so the game engine is chosen when present.
    const GraphicsDefaults::Choice choice =
        GraphicsDefaults::choose(DirectXUsage::d3d11, PEMachine::x64, candidates, preferred, makeBackend());
    if (!choice.runtime) {
        setAlert(AlertItem::make(noRuntimeTitle, qText(RuntimeInstallGuide::summary())));
        return;
    }
    const WineRuntime runtime = *choice.runtime;

    const std::string name(environmentName(store));
    std::optional<WinePrefix> environment;
    for (const WinePrefix& prefix : ownPrefixes()) {
        if (prefix.name == name && prefix.runtimeID == runtime.id()) {
            environment = prefix;
            break;
        }
    }
    if (!environment) {
        environment = createEnvironment(name, runtime);
        if (!environment)
            return;
    }

    GraphicsConfiguration graphics;
    graphics.backend = choice.backend;
    const std::filesystem::path installer = supportDirectory() / "Downloads" / std::string(installerFileName(store));

    change(
        storeInstallStatus_,
        [&](auto& status) {
            status[store] = QStringLiteral("Setting up the ") + qText(name) + QStringLiteral(" environment\u2026");
        },
        &AppModel::storeInstallStatusChanged);
    // Closed before the entry goes, so no late text can bring it back.
    const ProgressRelay<std::string> relay(lifetime_, [this, store](const std::string& text) {
        if (storeInstallStatus_.contains(store))
            change(
                storeInstallStatus_, [&](auto& status) { status[store] = QString::fromStdString(text); },
                &AppModel::storeInstallStatusChanged);
    });
    runInBackground(
        lifetime_,
        [store, prefix = *environment, runtime, backend = makeBackend(), graphics, installer,
         progress = relay.poster()] {
            return StoreInstaller::install(store, prefix, runtime, backend, graphics, installer, progress);
        },
        [this, relay, store](Outcome<Game>& outcome) {
            relay.close();
            change(
                storeInstallStatus_, [&](auto& status) { status.erase(store); }, &AppModel::storeInstallStatusChanged);
            if (outcome.failed()) {
                showError(outcome.error(), qText(displayName(store)) + notInstalledSuffix);
                // A filtered network is the usual cause; the Setup page shows what the check finds.
                checkStoreConnectivity({store});
                return;
            }
            setPrefixes(prefixManager_->allPrefixes());
            addGame(outcome.get());
        },
        BackgroundLane::longWait);
}

void AppModel::checkStoreConnectivity(const std::vector<GameStore>& stores) {
    if (stores.empty())
        return;
    setCheckingStores(true);
    // Each result shows as soon as its own probe ends; the flag drops with the last.
    auto remaining = std::make_shared<std::size_t>(stores.size());
    const StoreProbe probe = storeProbe(services_);
    for (const GameStore store : stores) {
        runInBackground(
            lifetime_, [probe, store] { return probe(store); },
            [this, store, remaining](Outcome<StoreConnectivity::Status>& outcome) {
                if (!outcome.failed())
                    change(
                        storeConnectivity_, [&](auto& known) { known[store] = outcome.get(); },
                        &AppModel::storeConnectivityChanged);
                if (--*remaining == 0)
                    setCheckingStores(false);
            },
            BackgroundLane::longWait);
    }
}

void AppModel::checkConnectivity(GameStore store) {
    runInBackground(
        lifetime_, [probe = storeProbe(services_), store] { return probe(store); },
        [this, store](Outcome<StoreConnectivity::Status>& outcome) {
            if (outcome.failed())
                return;
            const StoreConnectivity::Status status = outcome.get();
            change(
                storeConnectivity_, [&](auto& known) { known[store] = status; }, &AppModel::storeConnectivityChanged);
            const auto explanation = StoreConnectivity::explanation(status, store);
            if (!explanation)
                return;
            const QString title = status == StoreConnectivity::Status::offline
                                      ? offlineTitle
                                      : blockedTitlePrefix + qText(displayName(store));
            setAlert(AlertItem::make(title, QString::fromStdString(*explanation)));
        },
        BackgroundLane::longWait);
}

} // namespace nuvik
