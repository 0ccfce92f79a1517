// Store links through launchers: a store page link or a Steam app id handed to the store's launcher
// in the library, which opens the game's install page.
#include "NuvikApp/Model/AppModel.h"

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikCore/Library/ExecutableValidator.h"
#include "NuvikCore/Platform/DisplayInfo.h"

namespace nuvik {
namespace {

// How long the link launch is held, so its output is drained; it is not stopped afterwards.
constexpr double linkLaunchWait = 120;

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

void AppModel::installViaStore(const StoreGameLink& link) {
    const GameStore store = link.store();
    const auto launcher = launcherGame(store);
    if (!launcher) {
        setAlert(
            AlertItem::make(qText(displayName(store)) + QStringLiteral(" isn't installed"),
                            QStringLiteral("Install it from Setup first. Nuvik sets it up in its own environment.")));
        return;
    }

    const auto running = sessions_.find(launcher->id);
    const auto environment = prefix(launcher->prefixID);
    const auto chosenRuntime = runtime(*launcher);
    // A running launcher in one of our own environments takes the link through a second copy of
    // itself; anything else starts the launcher through Play, with its refusals and confirmation.
    const bool handOver = running != sessions_.end() && running->second->state().isRunning() && environment &&
                          environment->origin != PrefixOrigin::crossover && chosenRuntime;
    if (!handOver) {
        play(*launcher, {link.address()});
        storePollTick_ = 0;
        return;
    }

    try {
        // Checked as Play checks it: a launcher file replaced since its start is not run.
        ExecutableValidator::validate(*launcher);
        Game copy = *launcher;
        copy.arguments.push_back(link.address());
        LaunchOptions options;
        options.logLevel = settings_.logLevel;
        options.displayRefreshRate = DisplayInfo::refreshRate();
        options.loadMetricsHUD = false;
        options.shaderCacheDirectory = std::nullopt;
        auto linkSession =
            LaunchSession::create(makeBackend().launchCommand(copy, *environment, *chosenRuntime, options));
        linkSession->start();
        runInBackground(
            lifetime_, [linkSession] { linkSession->waitUntilExit(linkLaunchWait); }, [](Outcome<Done>&) {},
            BackgroundLane::longWait);
    } catch (const std::exception& error) {
        showError(error, QStringLiteral("Could not open ") + qText(displayName(store)));
        storePollTick_ = 0;
        return;
    }
    const auto tracked = sessions_.find(launcher->id);
    if (tracked != sessions_.end())
        tracked->second->note("Asked " + std::string(displayName(store)) + " to install " + link.summary());
    storePollTick_ = 0;
}

} // namespace nuvik
