// The model operations the library and game pages start, in one place: each page button calls one
// of these with the entry it shows.
#pragma once

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

namespace nuvik {

class AppModel;

namespace PageActions {

void play(AppModel& model, const Game& game);
void stop(AppModel& model, const Game& game);
void restart(AppModel& model, const Game& game);
// The open panel for one folder, or nothing when cancelled.
std::optional<std::filesystem::path> chooseFolder(AppModel& model, const QString& prompt);
// The open panel for one file with one of the extensions, or nothing when cancelled.
std::optional<std::filesystem::path> chooseFile(AppModel& model, const QStringList& extensions, const QString& prompt);

// Shows the item selected in the file manager.
void reveal(const std::filesystem::path& item);
// Work for a background thread that reads the game's traits through the model's scan cache.
std::function<GameTraits()> traitsReader(AppModel& model, const Game& game);

} // namespace PageActions

} // namespace nuvik
