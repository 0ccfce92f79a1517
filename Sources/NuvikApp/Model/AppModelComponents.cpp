// Windows component installs into one environment at a time, their progress sentences, and what
// the model records once they end.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Model/ProgressRelay.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Installers/ComponentDownloads.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineMono.h"

namespace nuvik {
namespace {

// Brings the Visual C++ runtime and Wine Mono into an environment in the background and publishes
// a sentence for that environment meanwhile. An entry in componentStatus_ is both the sentence and
// the lock, so a second request for the same environment is dropped while one exists. Control
// passes from the guards to a worker that reports through a relay, then to a completion that shows
// the error or refreshes the recorded state. The refresh also releases the entry and removes
// findings the install has answered.
const QString noEngineTitle = QStringLiteral("No game engine");
const QString noEngineMessage = QStringLiteral("Install the game engine from Setup first.");
const QString notInstalledTitle = QStringLiteral("Windows components were not installed");
const QString preparingText = QStringLiteral("Preparing\u2026");

} // namespace

void AppModel::installComponents(const std::vector<WindowsComponent>& components, const WinePrefix& prefix) {
    const auto chosen = environmentRuntime(prefix);
    if (!chosen) {
        setAlert(AlertItem::make(noEngineTitle, noEngineMessage));
        return;
    }
    // The entry is the environment's lock.
    if (componentStatus_.contains(prefix.id) || components.empty())
        return;
    // Bottles are never changed.
    if (prefix.isReadOnly()) {
        showError(NuvikError::prefixReadOnly(prefix.name), notInstalledTitle);
        return;
    }

    // The callbacks outlive this call, so they hold copies of the id and the environment and not
    // the caller's reference.
    const Uuid id = prefix.id;
    change(
        componentStatus_, [&](auto& status) { status[id] = preparingText; }, &AppModel::componentStatusChanged);
    // Closed before the entry goes, so no late sentence can bring it back.
    const ProgressRelay<std::string> relay(lifetime_, [this, id](const std::string& text) {
        // Updates an existing entry but does not create one, because a new entry would lock the
        // environment with no install left to release it.
        if (componentStatus_.contains(id))
            change(
                componentStatus_, [&](auto& status) { status[id] = QString::fromStdString(text); },
                &AppModel::componentStatusChanged);
    });
    runInBackground(
        lifetime_,
        [components, prefix, runtime = *chosen, backend = makeBackend(), downloads = supportDirectory() / "Downloads",
         progress = relay.poster()] {
            for (const WindowsComponent component : components) {
                // Tested on the worker just before each component. If the first of two installs
                // and the second fails, a retry skips the first and goes straight to the second.
                if (isInstalled(component, prefix))
                    continue;
                const auto folder = ComponentDownloads::folder(component, downloads);
                if (component == WindowsComponent::visualCpp)
                    VisualCppRuntime::install(prefix, runtime, backend, folder, progress);
                else
                    WineMono::install(prefix, runtime, backend, folder, progress);
            }
        },
        [this, relay, prefix](Outcome<Done>& outcome) {
            relay.close();
            if (outcome.failed()) {
                change(
                    componentStatus_, [&](auto& status) { status.erase(prefix.id); },
                    &AppModel::componentStatusChanged);
                showError(outcome.error(), notInstalledTitle);
                return;
            }
            // Success has no erase of its own here: refreshComponents releases the entry.
            refreshComponents(prefix);
        },
        BackgroundLane::longWait);
}

void AppModel::refreshComponents(const WinePrefix& prefix) {
    const Uuid id = prefix.id;
    if (componentStatus_.contains(id))
        change(
            componentStatus_, [&](auto& status) { status.erase(id); }, &AppModel::componentStatusChanged);

    if (const auto version = VisualCppRuntime::installedVersion(VisualCppRuntime::Architecture::x64, prefix)) {
        change(
            visualCppInstalled_, [&](auto& versions) { versions[id] = QString::fromStdString(*version); },
            &AppModel::visualCppInstalledChanged);
    }

    bool dropped = false;
    // Edited as a copy, so observers get one update at the end, and none if nothing was removed.
    auto findings = findings_;
    for (const Game& game : games_) {
        if (game.prefixID != id)
            continue;
        const auto entry = findings.find(game.id);
        if (entry == findings.end())
            continue;
        auto& list = entry->second;
        const auto before = list.size();
        std::erase_if(list, [](const DiagnosticFinding& finding) {
            return finding.kind == DiagnosticFinding::Kind::missingRuntimeComponent;
        });
        // Stays true once any game lost a finding. A list going from 3 to 2 sets it, and a later
        // game whose list keeps its size does not reset it.
        dropped = dropped || list.size() != before;
    }
    if (dropped)
        setFindings(std::move(findings));
}

} // namespace nuvik
