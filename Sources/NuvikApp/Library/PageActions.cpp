/*
 * Gives page code a set of free functions to call in place of the model's own methods. Most pass
 * their arguments straight to AppModel and hand back its result; a few convert a string, fill in
 * an argument or look up a prefix first. No state is kept here, so whatever a call changes lives
 * in the model. traitsReader differs in returning work to be run later.
 */
#include "NuvikApp/Library/PageActions.h"

#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Platform/RevealInFileManager.h"

namespace nuvik::PageActions {

void play(AppModel& model, const Game& game) { model.play(game, {}); }
void stop(AppModel& model, const Game& game) { model.stop(game); }
void restart(AppModel& model, const Game& game) { model.restart(game); }

// An empty optional from the model is passed on as it is, so callers must handle the case without
// a path.
std::optional<std::filesystem::path> chooseFolder(AppModel& model, const QString& prompt) {
    return model.chooseFolder(prompt);
}

std::optional<std::filesystem::path> chooseFile(AppModel& model, const QStringList& extensions, const QString& prompt) {
    return model.chooseFile(extensions, prompt);
}

void setPlayMode(AppModel& model, PlayMode mode, const Game& game) { model.setPlayMode(mode, game); }
void setCompatibilityMode(AppModel& model, bool on, const Game& game) { model.setCompatibilityMode(on, game); }
void setGraphics(AppModel& model, const GraphicsDefaults::Choice& choice, const Game& game) {
    model.setGraphics(choice, game);
}
void declineFrameGeneration(AppModel& model, const Game& game) { model.declineFrameGeneration(game); }
void importD3DMetal(AppModel& model) { model.importD3DMetal(); }

std::optional<GraphicsDefaults::Choice> frameGenerationChoice(AppModel& model, const Game& game,
                                                              const GameTraits& traits) {
    return model.frameGenerationChoice(game, traits);
}

GraphicsDefaults::Choice graphicsChoice(AppModel& model, const Game& game, const std::optional<Uuid>& environment) {
    // The last argument is fixed to nullopt, so callers of this function choose only the game and
    // the environment.
    return model.graphicsChoice(game, environment, std::nullopt);
}

void prepareEnvironment(AppModel& model, const std::filesystem::path& setup, const QString& name) {
    // The model takes a std::string here; toStdString encodes the name as UTF-8, so characters
    // outside ASCII are kept.
    model.prepareEnvironment(setup, name.toStdString());
}

void installComponents(AppModel& model, const std::vector<WindowsComponent>& components, const WinePrefix& prefix) {
    model.installComponents(components, prefix);
}

std::optional<GraphicsDefaults::Choice> upgradeChoice(AppModel& model, const Game& game, const GameTraits& traits) {
    return model.upgradeChoice(game, traits);
}

bool canApply(AppModel& model, DiagnosticFix fix, const Game& game) {
    // Looks up the prefix from the game's prefixID at each call, so the answer follows the model's
    // current state. apply passes no prefix.
    return model.canApply(fix, model.prefix(game.prefixID), game);
}
void apply(AppModel& model, DiagnosticFix fix, const DiagnosticFinding& finding, const Game& game) {
    model.apply(fix, finding, game);
}

void reveal(const std::filesystem::path& item) { revealInFileManager(item); }

std::function<GameTraits()> traitsReader(AppModel& model, const Game& game) {
    // The model, and its scan cache with it, outlives every page and the work it starts.
    GameScanCache* cache = &model.scans();
    // Captures the cache pointer and a copy of the game, not references to the arguments, so the
    // function can outlive the caller's Game. Nothing is read until it is called, and later edits
    // to the game in the library do not reach the copy.
    return [cache, game] { return cache->traits(game); };
}

} // namespace nuvik::PageActions
