// Graphics choices: which runtime and backend the program would pick for a game, when the game page
// offers faster graphics or frame generation, and the operations that write a game's graphics
// settings (a choice, compatibility mode, the play modes, declining frame generation).
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Model/AppModel.h"

#include <algorithm>

namespace nuvik {
namespace {

const QString noFasterGraphicsTitle = QStringLiteral("No faster graphics for this game");
QString noFasterGraphicsMessage() {
    return hostText("The installed game engine has no Metal path for this game's DirectX version. ");
}

// Divides the backends into Metal ones and the rest, such as wined3dOpenGL. Offers of faster
// graphics and the way out of compatibility mode both depend on it.
bool isMetalPath(GraphicsBackendKind backend) {
    return backend == GraphicsBackendKind::dxmt || backend == GraphicsBackendKind::d3dMetal;
}

} // namespace

GraphicsDefaults::Choice AppModel::graphicsChoice(const Game& game, const std::optional<Uuid>& environmentID,
                                                  const std::optional<GameTraits>& traits) const {
    std::vector<WineRuntime> candidates = runtimes_;
    const auto environment = prefix(environmentID);
    // An environment limits the choice to its own runtime. If it names none, or one that is not in
    // runtimes_, the list ends up empty.
    if (environment) {
        candidates.clear();
        for (const WineRuntime& runtime : runtimes_)
            if (environment->runtimeID && runtime.id() == *environment->runtimeID)
                candidates.push_back(runtime);
    }
    std::optional<WineRuntime> defaultRuntime;
    // A default that matches no known runtime is treated as no default, without an error.
    if (settings_.defaultRuntimeID) {
        auto it = std::find_if(runtimes_.begin(), runtimes_.end(),
                               [&](const WineRuntime& r) { return r.id() == *settings_.defaultRuntimeID; });
        if (it != runtimes_.end())
            defaultRuntime = *it;
    }
    // Traits passed in save a scan; without them the scan happens here, inside the call.
    const GameTraits known = traits ? *traits : scans_->traits(game);
    std::optional<WineRuntime> preferred = defaultRuntime;
    // Naming an environment displaces the user's default runtime. An id that matches no
    // environment still has the full candidate list, and its first entry is then preferred.
    if (environmentID)
        preferred = candidates.empty() ? std::nullopt : std::optional<WineRuntime>(candidates.front());
    return GraphicsDefaults::choose(known, candidates, preferred, makeBackend());
}

// Compares the best choice across all runtimes with what the game uses now. An empty result means
// the game page has nothing to offer.
std::optional<GraphicsDefaults::Choice> AppModel::upgradeChoice(const Game& game, const GameTraits& traits) const {
    GraphicsDefaults::Choice choice = graphicsChoice(game, std::nullopt, traits);
    if (!isMetalPath(choice.backend) || !choice.runtime)
        return std::nullopt;
    const GraphicsBackendKind current = game.graphics.backend;
    if (choice.frameGeneration) {
        const auto caps = capabilities(game);
        // Frame generation counts as active only with forceDX11 off, matching setGraphics, which
        // clears that flag when it applies such a choice.
        const bool alreadyGenerates =
            caps && caps->metalFXFrameGeneration.contains(current) && !game.graphics.forceDX11;
        if (!game.declinedFrameGeneration && !alreadyGenerates)
            return choice;
        // Reached when frame generation was declined or is already active. A declined game on dxmt
        // gets no offer, while a declined game on wined3dOpenGL still gets one, because the Metal
        // path itself is an improvement.
        if (isMetalPath(current))
            return std::nullopt;
        return choice;
    }
    if (!isMetalPath(current))
        return choice;
    const auto caps = capabilities(game);
    // Without capabilities nobody can tell whether the current Metal backend works, so the choice
    // is offered.
    if (!caps)
        return choice;
    // A Metal game is offered a change only when its own backend is not usable.
    if (caps->status(current).isUsable())
        return std::nullopt;
    return choice;
}

// Unlike upgradeChoice, this ignores the game's current settings and an earlier refusal: it only
// asks whether a runtime offers frame generation.
std::optional<GraphicsDefaults::Choice> AppModel::frameGenerationChoice(const Game& game,
                                                                        const GameTraits& traits) const {
    GraphicsDefaults::Choice choice = graphicsChoice(game, std::nullopt, traits);
    if (choice.frameGeneration && choice.runtime)
        return choice;
    return std::nullopt;
}

void AppModel::setGraphics(const GraphicsDefaults::Choice& choice, const Game& game) {
    if (!choice.runtime)
        return;
    Game updated = game;
    std::optional<WinePrefix> created;
    const auto environment = prefix(game.prefixID);
    // An environment belongs to one runtime, so a choice with another runtime needs a new
    // environment. A game called Foo moving to dxmt gets "Foo (DXMT)"; if the runtimes match, the
    // environment is kept.
    if (!environment || environment->runtimeID != choice.runtime->id()) {
        // The old environment stays on disk with the game's saves.
        const std::string suffix = choice.backend == GraphicsBackendKind::dxmt ? "DXMT" : "D3DMetal";
        created = createEnvironment(game.name + " (" + suffix + ")", choice.runtime);
        if (!created)
            return;
        updated.prefixID = created->id;
    }
    // The environment above was either matched to the chosen runtime or created with it, so the
    // game's separate runtime setting is dropped.
    updated.runtimeID.reset();
    updated.graphics.backend = choice.backend;
    // Frame generation switches forceDX11 off, a choice that asks for it switches it on, and in
    // the remaining case the game keeps its value.
    if (choice.frameGeneration)
        updated.graphics.forceDX11 = false;
    else if (choice.forceDX11)
        updated.graphics.forceDX11 = true;
    // A choice never turns DLSS off.
    if (choice.dlss)
        updated.graphics.dlss = true;
    updated.graphics.syncMode = SyncMode::default_;
    updated.graphics.advertiseAVX = true;
    // Saved first, so the game's extra DLLs are in the new environment before Wine sets it up.
    if (saveGameRecord(updated) && created)
        initializeEnvironment(*created);
}

// Turning the mode on writes fixed settings. Turning it off does not bring back the earlier
// backend, which is not remembered; a fresh choice is made from the game's traits.
void AppModel::setCompatibilityMode(bool on, const Game& game) {
    if (on) {
        Game updated = game;
        updated.graphics.backend = GraphicsBackendKind::wined3dOpenGL;
        updated.graphics.metalFXSpatialFactor.reset();
        saveGameRecord(updated);
        return;
    }
    std::optional<GameTraits> known;
    if (auto it = traits_.find(game.id); it != traits_.end())
        known = it->second;
    const GraphicsDefaults::Choice choice = graphicsChoice(game, std::nullopt, known);
    if (isMetalPath(choice.backend) && choice.runtime) {
        setGraphics(choice, game);
        return;
    }
    // Compatibility mode stays on here: nothing is saved, and the alert ends with the reason the
    // choice gives.
    setAlert(AlertItem::make(noFasterGraphicsTitle, noFasterGraphicsMessage() + QString::fromStdString(choice.reason)));
}

void AppModel::setPlayMode(PlayMode mode, const Game& game) {
    Game updated = game;
    PlayModes::apply(mode, updated.graphics);
    saveGameRecord(updated);
}

// Stops upgradeChoice from offering frame generation to a game already on a Metal backend;
// frameGenerationChoice does not look at this flag.
void AppModel::declineFrameGeneration(const Game& game) {
    Game updated = game;
    updated.declinedFrameGeneration = true;
    saveGameRecord(updated);
}

} // namespace nuvik
