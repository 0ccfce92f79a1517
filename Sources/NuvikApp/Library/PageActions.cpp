#include "NuvikApp/Library/PageActions.h"

#include "NuvikApp/Model/AppModel.h"

namespace nuvik::PageActions {

void play(AppModel&, const Game&) {}
void stop(AppModel&, const Game&) {}
void restart(AppModel&, const Game&) {}

std::optional<std::filesystem::path> chooseFolder(AppModel&, const QString&) { return std::nullopt; }

std::optional<std::filesystem::path> chooseFile(AppModel&, const QStringList&, const QString&) { return std::nullopt; }

void reveal(const std::filesystem::path&) {}

std::function<GameTraits()> traitsReader(AppModel&, const Game& game) {
    return [game] { return GameTraits::inspect(game); };
}

} // namespace nuvik::PageActions
