// The Wine backend for the current settings, runtime discovery with the one-time setup offer, and
// what the discovered runtimes offer.
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>

#include "NuvikApp/Model/BackgroundWork.h"

namespace nuvik {

// A default-constructed backend supplies the standard install roots, and the user's own roots
// follow them.
WineBackend AppModel::makeBackend() const {
    std::vector<std::filesystem::path> roots = WineBackend().installRoots;
    roots.insert(roots.end(), settings_.customRuntimeRoots.begin(), settings_.customRuntimeRoots.end());
    WineBackend::Places places;
    places.installRoots = std::move(roots);
    places.managedRuntimesDirectory = supportDirectory() / "Runtimes";
    return WineBackend(std::move(places));
}

void AppModel::rediscoverRuntimes(WineBackend backend) {
    // Each call takes the next number. If calls 1 and 2 overlap and 1 ends last, it finds the
    // counter at 2 and is dropped. A failed discovery also returns early, so the current runtimes
    // stay and the setup offer remains pending.
    const std::uint64_t generation = ++discoveryGeneration_;
    runInBackground(
        lifetime_, [backend = std::move(backend)] { return backend.discoverRuntimes(); },
        [this, generation](Outcome<std::vector<WineRuntime>>& outcome) {
            // An older discovery that ends late must not replace a newer result.
            if (generation != discoveryGeneration_ || outcome.failed())
                return;
            setRuntimes(std::move(outcome.get()));
            offerSetupIfNeeded();
        });
}

void AppModel::offerSetupIfNeeded() {
    if (!offerSetupAfterDiscovery_)
        return;
    // Cleared before the checks, so the offer is used up even when an open sheet or a complete
    // setup means that nothing is shown.
    offerSetupAfterDiscovery_ = false;
    if (sheet_)
        return;
    if (rosettaInstalled_ && hasGameEngine())
        return;
    setSheet(AppSheet::wizard(WizardPage::install));
}

// The wanted ID comes from the game, then its environment, then the default setting. Only an unset
// ID moves on to the next source: if the game names a runtime that is not found, the first
// discovered one is used, not the environment's. Nullopt means there are no runtimes at all.
std::optional<WineRuntime> AppModel::runtime(const Game& game) const {
    std::optional<std::string> wanted = game.runtimeID;
    if (!wanted) {
        if (auto environment = prefix(game.prefixID))
            wanted = environment->runtimeID;
    }
    if (!wanted)
        wanted = settings_.defaultRuntimeID;
    if (wanted) {
        auto it =
            std::find_if(runtimes_.begin(), runtimes_.end(), [&](const WineRuntime& r) { return r.id() == *wanted; });
        if (it != runtimes_.end())
            return *it;
    }
    if (runtimes_.empty())
        return std::nullopt;
    return runtimes_.front();
}

std::optional<BackendCapabilities> AppModel::capabilities(const Game& game) const {
    auto chosen = runtime(game);
    if (!chosen)
        return std::nullopt;
    return makeBackend().capabilities(*chosen);
}

bool AppModel::hasRuntime(GraphicsBackendKind backend) const {
    // Built once outside the lambda, since makeBackend() assembles the root list anew on each
    // call. With no runtimes the answer is false.
    const WineBackend wine = makeBackend();
    return std::any_of(runtimes_.begin(), runtimes_.end(),
                       [&](const WineRuntime& r) { return wine.capabilities(r).status(backend).isUsable(); });
}

std::optional<WineRuntime> AppModel::gameEngine() const { return makeBackend().gameEngine(runtimes_); }

bool AppModel::hasFrameGenerationRuntime() const {
    const WineBackend wine = makeBackend();
    return std::any_of(runtimes_.begin(), runtimes_.end(), [&](const WineRuntime& r) {
        return wine.capabilities(r).metalFXFrameGeneration.contains(GraphicsBackendKind::d3dMetal);
    });
}

} // namespace nuvik
