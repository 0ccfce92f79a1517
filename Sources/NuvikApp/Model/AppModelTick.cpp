// The refresh tick, which copies the tracked sessions' states and lines into the published state,
// and the hand-over of a started session to it.
#include "NuvikApp/Model/AppModel.h"

#include "NuvikApp/Model/BackgroundWork.h"

#include <algorithm>
#include <iterator>

namespace nuvik {
namespace {
// Line copying, the power notice and the store poll happen on one tick in this many.
constexpr std::int64_t slowTickEvery = 10;
} // namespace

void AppModel::refreshTick() {
    const std::int64_t tick = storePollTick_;
    const bool slowTick = tick % slowTickEvery == 0;

    // In the background with a game running, lines are copied only on slow ticks.
    const bool active = !services_.isApplicationActive || services_.isApplicationActive();
    bool throttled = false;
    if (!active) {
        throttled = std::any_of(sessions_.begin(), sessions_.end(),
                                [](const auto& entry) { return entry.second->state().isRunning(); });
    }

    bool anyRunning = false;
    for (const auto& [id, session] : sessions_) {
        LaunchState state = session->state();
        anyRunning = anyRunning || state.isRunning();
        auto known = states_.find(id);
        if (known == states_.end() || !(known->second == state))
            change(
                states_, [&](auto& states) { states[id] = std::move(state); }, &AppModel::statesChanged);

        if (throttled && !slowTick)
            continue;
        // Only the lines added since the last copy are taken; ids are consecutive within a session.
        auto stored = logs_.find(id);
        const bool haveLines = stored != logs_.end() && !stored->second.empty();
        const std::int64_t next = haveLines ? stored->second.back().id + 1 : 0;
        std::vector<LogLine> added = session->linesSince(next);
        if (added.empty())
            continue;
        change(
            logs_,
            [&](auto& logs) {
                auto& kept = logs[id];
                // Lines that dropped out of the session between two copies leave a gap: what the
                // session keeps now replaces the copy.
                if (!haveLines || added.front().id != next) {
                    kept = std::move(added);
                    return;
                }
                kept.insert(kept.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
                LaunchSession::dropOldestBeyondBudget(kept);
            },
            &AppModel::logsChanged);
    }

    if (slowTick)
        refreshMacConditions();

    // The metrics hot key is held only while something runs and the setting is on.
    const bool wanted = anyRunning && settings_.metricsShortcut;
    if (wanted != metricsHotKey_.isEnabled) {
        metricsHotKey_.isEnabled = wanted;
        if (wanted)
            metricsHotKey_.registerHotKey();
        else
            metricsHotKey_.unregisterHotKey();
    }

    ++storePollTick_;
    // The store poll falls on the slow ticks too: the counter, raised now, leaves 1.
    if (storePollTick_ % slowTickEvery != 1)
        return;
    if (!storeDownloads_.empty()) {
        refreshStoreDownloads();
        return;
    }
    for (GameStore store : storesWithLauncher()) {
        const auto launcher = launcherGame(store);
        const auto session = sessions_.find(launcher->id);
        if (session != sessions_.end() && session->second->state().isRunning()) {
            refreshStoreDownloads();
            return;
        }
    }
}

void AppModel::refreshMacConditions() {
    auto notice = macConditionsNotice();
    if (notice != macConditions_)
        setMacConditions(std::move(notice));
}

void AppModel::track(std::shared_ptr<LaunchSession> session, const Uuid& id,
                     std::function<void(const std::shared_ptr<LaunchSession>&)> onExit) {
    sessions_[id] = session;
    change(
        states_, [&](auto& states) { states[id] = session->state(); }, &AppModel::statesChanged);
    change(
        logs_, [&](auto& logs) { logs[id] = session->lines(); }, &AppModel::logsChanged);
    if (findings_.count(id))
        change(
            findings_, [&](auto& findings) { findings.erase(id); }, &AppModel::findingsChanged);

    runInBackground(
        lifetime_, [session] { session->waitForExit(); },
        [this, session, onExit = std::move(onExit)](Outcome<Done>&) {
            // The final state and the last lines are published before the exit handler runs.
            refreshTick();
            if (onExit)
                onExit(session);
        },
        BackgroundLane::longWait);
}

} // namespace nuvik
