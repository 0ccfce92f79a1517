// Environment operations: own environments and bottles apart, create, move to the Trash, DXVK, and
// the runtime an environment runs with.
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Diagnostics/Preflight.h"

namespace nuvik {
namespace {

// Manages the environments games run in, from creation and Wine set-up to removal, and chooses the
// runtime for each. The prefix manager changes what is on disk, after which the published list is
// read again from it. Setting up is the long path: a launched session ends, the Wine server is
// awaited, and then games that were waiting for the environment are played. Sessions are filed
// under a game's id or an environment's id, which is how use of an environment is detected.
const QString createFailedTitle = QStringLiteral("Could not create environment");
const QString removeFailedTitle = QStringLiteral("Could not remove environment");
const QString saveGameFailedTitle = QStringLiteral("Could not save game");
const QString dxvkFailedTitle = QStringLiteral("DXVK install failed");
const QString dxvkNotSetTitle = QStringLiteral("DXVK location not set");
// A function and not a constant, so hostText runs when the message is needed and not during static
// initialisation.
QString dxvkNotSetMessage() {
    return hostText(
        "Download a DXVK-macOS build yourself and select its folder (containing x64/ and x32/) in Settings.");
}
const QString droppedDLLsTitle = QStringLiteral("Extra DLLs need adding again");
const QString noRuntimeTitle = QStringLiteral("No Wine runtime");
// Where to get a runtime, as the checks before a launch suggest it.
QString noRuntimeMessage() {
    // Converted with an explicit length because a string view need not end in a null character.
    const std::string_view text = RuntimeInstallGuide::summary();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString qText(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// Takes every origin except CrossOver. With crossOverBottles it splits prefixes_ in two with no
// overlap, and both keep the order of the list.
std::vector<WinePrefix> AppModel::ownPrefixes() const {
    std::vector<WinePrefix> result;
    std::copy_if(prefixes_.begin(), prefixes_.end(), std::back_inserter(result),
                 [](const WinePrefix& p) { return p.origin != PrefixOrigin::crossover; });
    return result;
}

std::vector<WinePrefix> AppModel::crossOverBottles() const {
    std::vector<WinePrefix> result;
    std::copy_if(prefixes_.begin(), prefixes_.end(), std::back_inserter(result),
                 [](const WinePrefix& p) { return p.origin == PrefixOrigin::crossover; });
    return result;
}

// Looks for the runtime the environment names, then falls back to the first in the list. An
// environment naming a runtime that is no longer listed therefore still gets one. The result is
// empty only when there are no runtimes, which callers must handle.
std::optional<WineRuntime> AppModel::environmentRuntime(const WinePrefix& prefix) const {
    if (prefix.runtimeID) {
        auto it = std::find_if(runtimes_.begin(), runtimes_.end(),
                               [&](const WineRuntime& r) { return r.id() == *prefix.runtimeID; });
        if (it != runtimes_.end())
            return *it;
    }
    if (runtimes_.empty())
        return std::nullopt;
    return runtimes_.front();
}

std::optional<WinePrefix> AppModel::createEnvironment(const std::string& name,
                                                      const std::optional<WineRuntime>& runtime) {
    try {
        WinePrefix created =
            prefixManager_->createPrefix(name, runtime ? std::optional<std::string>(runtime->id()) : std::nullopt);
        // The whole list is read again from the manager, not appended to, so it matches what the
        // manager holds.
        setPrefixes(prefixManager_->allPrefixes());
        return created;
    } catch (const std::exception& error) {
        showError(error, createFailedTitle);
        return std::nullopt;
    }
}

// Two kinds of session count: one filed under the environment's own id, as initializeEnvironment
// does, and one filed under the id of a game assigned to it. An ended session still in the map
// does not count.
bool AppModel::environmentInUse(const Uuid& id) const {
    const auto running = [&](const Uuid& sessionID) {
        auto it = sessions_.find(sessionID);
        return it != sessions_.end() && it->second->state().isRunning();
    };
    if (running(id))
        return true;
    return std::any_of(games_.begin(), games_.end(),
                       [&](const Game& game) { return game.prefixID == id && running(game.id); });
}

void AppModel::removeEnvironment(const Uuid& id) {
    // Wine would go on writing into a folder that is already in the Trash.
    if (environmentInUse(id)) {
        const auto environment = prefix(id);
        const QString name = environment ? qText(environment->name) : QStringLiteral("This environment");
        setAlert(AlertItem::make(removeFailedTitle,
                                 QStringLiteral("“") + name +
                                     QStringLiteral("” is in use. Quit the programs running in it, then try again.")));
        return;
    }
    // Looked up before the move, because the closing message needs the name after the environment
    // has gone.
    const auto environment = prefix(id);
    try {
        prefixManager_->trashPrefix(id);
    } catch (const std::exception& error) {
        showError(error, removeFailedTitle);
        return;
    }

    // The games' extra DLLs went to the Trash with the environment: say so rather than keep entries
    // that would later name, and remove, files of another environment.
    QStringList dropped;
    bool saveFailed = false;
    // A copy, since setGames replaces games_ inside the loop and would invalidate an iteration
    // over it.
    const std::vector<Game> snapshot = games_;
    for (const Game& game : snapshot) {
        if (game.prefixID != id)
            continue;
        Game unhooked = game;
        unhooked.prefixID.reset();
        QStringList names;
        // The names are gathered before the list is cleared, as the message is built from them.
        // Two DLLs in one game become a single line such as "Game: a.dll, b.dll".
        for (const auto& dll : unhooked.customDLLs)
            names << qText(dll.name);
        unhooked.customDLLs.clear();
        try {
            library_->update(unhooked);
            setGames(library_->games());
            if (!names.isEmpty())
                dropped << qText(game.name) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
        } catch (const std::exception& error) {
            // One failed save does not stop the loop, so the remaining games are still detached.
            // It does hold back the closing message, leaving the error as the thing to act on.
            saveFailed = true;
            showError(error, saveGameFailedTitle);
        }
    }
    setPrefixes(prefixManager_->allPrefixes());

    if (!dropped.isEmpty() && !saveFailed) {
        const QString name = environment ? qText(environment->name) : QString();
        setAlert(AlertItem::make(droppedDLLsTitle,
                                 QStringLiteral("These extra DLLs were in the environment “") + name +
                                     QStringLiteral("”, which is now in the Trash:\n\n") +
                                     dropped.join(QStringLiteral("\n")) +
                                     QStringLiteral("\n\nChoose an environment for each game, then add them again.")));
    }
}

void AppModel::initializeEnvironment(const WinePrefix& prefix) {
    const auto chosen = environmentRuntime(prefix);
    if (!chosen) {
        setAlert(AlertItem::make(noRuntimeTitle, noRuntimeMessage()));
        return;
    }
    try {
        LaunchCommand command = makeBackend().initializePrefixCommand(prefix, *chosen);
        // The session goes under the environment's id, not a game's, so environmentInUse and
        // environmentSetUpEnded can find it.
        auto session = launcher_->launch(prefix.id, "prefix-" + prefix.name, command);
        // Marked after the launch has returned, so a launch that throws leaves no environment
        // stuck in set-up.
        change(
            environmentsSettingUp_, [&](auto& settingUp) { settingUp.insert(prefix.id); },
            &AppModel::environmentsSettingUpChanged);
        // Exit handlers run only while the model exists.
        track(std::move(session), prefix.id,
              [this, id = prefix.id, runtime = *chosen, command](const std::shared_ptr<LaunchSession>& ended) {
                  // Any end other than exit code 0 finishes the set-up at once, without waiting
                  // for the server. The list is still read again and waiting games are still
                  // released.
                  if (!(ended->state() == LaunchState::exited(0))) {
                      setPrefixes(prefixManager_->allPrefixes());
                      environmentSetUpEnded(id);
                      return;
                  }
                  // Wine writes system.reg only when its server flushes, seconds after wineboot
                  // exits: the set-up lasts, and the list is read again, until the server has ended.
                  runInBackground(
                      lifetime_,
                      [runtime, command] {
                          return WineBackend::waitForPrefixServer(runtime, command, WineBackend::serverWaitTimeout);
                      },
                      [this, id](Outcome<bool>&) {
                          // The result of the wait is not examined: a timeout also ends the
                          // set-up, so waiting games are not held for good.
                          setPrefixes(prefixManager_->allPrefixes());
                          environmentSetUpEnded(id);
                      },
                      BackgroundLane::longWait);
              });
    } catch (const std::exception& error) {
        showError(error, QStringLiteral("Could not initialise ") + qText(prefix.name));
    }
}

void AppModel::environmentSetUpEnded(const Uuid& id) {
    // A later initialisation of the same environment still runs: it ends the set-up itself.
    if (auto session = sessions_.find(id); session != sessions_.end() && session->second->state().isRunning())
        return;
    change(
        environmentsSettingUp_, [&](auto& settingUp) { settingUp.erase(id); }, &AppModel::environmentsSettingUpChanged);

    std::vector<std::pair<Game, std::vector<std::string>>> ready;
    // Walks the waiting games and takes out those whose environment is no longer being set up. If
    // one game waits for A and another for B, and only A has ended, the first leaves and the
    // second stays. The iterator moves on by ++ for a kept entry and by the result of erase for a
    // removed one.
    for (auto waiting = waitingForEnvironment_.begin(); waiting != waitingForEnvironment_.end();) {
        // The stored game is read afresh, so one moved to another environment while waiting is
        // judged by its present assignment. A game with no environment is released as well.
        const auto current = game(waiting->first);
        if (current && current->prefixID && environmentsSettingUp_.count(*current->prefixID)) {
            ++waiting;
            continue;
        }
        change(
            preparing_, [&](auto& preparing) { preparing.erase(waiting->first); }, &AppModel::preparingChanged);
        // A game removed meanwhile is not played.
        if (current)
            ready.emplace_back(*current, std::move(waiting->second));
        waiting = waitingForEnvironment_.erase(waiting);
    }
    // Played as it is stored now: a failed set-up meets the usual refusal.
    for (const auto& [waitingGame, extraArguments] : ready)
        play(waitingGame, extraArguments);
}

void AppModel::stopAllPrograms(const WinePrefix& prefix) {
    const auto chosen = environmentRuntime(prefix);
    if (!chosen)
        return;
    // This session is not entered in sessions_, so environmentInUse does not take the stop command
    // itself for a running program.
    auto session = LaunchSession::create(makeBackend().stopPrefixCommand(prefix, *chosen));
    try {
        session->start();
    } catch (const std::exception&) {
        return;
    }
    // Held only until wineserver ends, so its output is drained; nobody is told.
    runInBackground(
        lifetime_, [session] { session->waitForExit(); }, [](Outcome<Done>&) {}, BackgroundLane::longWait);
}

void AppModel::installDXVK(const WinePrefix& prefix) {
    if (!settings_.dxvkLocation) {
        setAlert(AlertItem::make(dxvkNotSetTitle, dxvkNotSetMessage()));
        return;
    }
    // Bottles are never changed.
    if (prefix.isReadOnly()) {
        showError(NuvikError::prefixReadOnly(prefix.name), dxvkFailedTitle);
        return;
    }
    try {
        // Runs within this call, unlike the component installs, so the caller waits for it and
        // errors arrive as exceptions here.
        prefixManager_->installDXVK(*settings_.dxvkLocation, prefix);
    } catch (const std::exception& error) {
        showError(error, dxvkFailedTitle);
        return;
    }
    // Read again so that the published environments reflect the install.
    setPrefixes(prefixManager_->allPrefixes());
}

} // namespace nuvik
