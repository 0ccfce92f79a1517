#include "NuvikApp/Library/PageActions.h"

#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Platform/RevealInFileManager.h"

namespace nuvik::PageActions {

void play(AppModel&, const Game&) {}
void stop(AppModel&, const Game&) {}
void restart(AppModel&, const Game&) {}

std::optional<std::filesystem::path> chooseFolder(AppModel&, const QString&) { return std::nullopt; }

std::optional<std::filesystem::path> chooseFile(AppModel&, const QStringList&, const QString&) { return std::nullopt; }

void setPlayMode(AppModel&, PlayMode, const Game&) {}
void setCompatibilityMode(AppModel&, bool, const Game&) {}
void setGraphics(AppModel&, const GraphicsDefaults::Choice&, const Game&) {}
void declineFrameGeneration(AppModel&, const Game&) {}
void importD3DMetal(AppModel&) {}

std::optional<GraphicsDefaults::Choice> frameGenerationChoice(AppModel&, const Game&, const GameTraits&) {
    return std::nullopt;
}

GraphicsDefaults::Choice graphicsChoice(AppModel&, const Game&, const std::optional<Uuid>&) { return {}; }

void prepareEnvironment(AppModel&, const std::filesystem::path&, const QString&) {}

bool canApply(AppModel&, DiagnosticFix, const Game&) { return false; }
void apply(AppModel&, DiagnosticFix, const DiagnosticFinding&, const Game&) {}

void reveal(const std::filesystem::path& item) { revealInFileManager(item); }

std::function<GameTraits()> traitsReader(AppModel&, const Game& game) {
    return [game] { return GameTraits::inspect(game); };
}

} // namespace nuvik::PageActions
