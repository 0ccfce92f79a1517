// The model operations the library and game pages start, in one place: each page button calls one
// of these with the entry it shows.
#pragma once

#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Installers/WindowsComponent.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Wine/GraphicsDefaults.h"
#include "NuvikCore/Wine/PlayMode.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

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

void setPlayMode(AppModel& model, PlayMode mode, const Game& game);
void setCompatibilityMode(AppModel& model, bool on, const Game& game);
void setGraphics(AppModel& model, const GraphicsDefaults::Choice& choice, const Game& game);
void declineFrameGeneration(AppModel& model, const Game& game);
void importD3DMetal(AppModel& model);
// The choice that turns frame generation on, when it names a runtime.
std::optional<GraphicsDefaults::Choice> frameGenerationChoice(AppModel& model, const Game& game,
                                                              const GameTraits& traits);

// The default graphics for a new entry: for the existing environment's runtime when one is given, with
// the traits read from the scan cache.
GraphicsDefaults::Choice graphicsChoice(AppModel& model, const Game& game, const std::optional<Uuid>& environment);

// Creates an environment for the setup program, runs it there and adds what it installed.
void prepareEnvironment(AppModel& model, const std::filesystem::path& setup, const QString& name);

// Installs Windows components into the environment.
void installComponents(AppModel& model, const std::vector<WindowsComponent>& components, const WinePrefix& prefix);
// The better graphics the game page offers for the game, if any.
std::optional<GraphicsDefaults::Choice> upgradeChoice(AppModel& model, const Game& game, const GameTraits& traits);

// Whether the fix can be applied to the game in its environment now.
bool canApply(AppModel& model, DiagnosticFix fix, const Game& game);
void apply(AppModel& model, DiagnosticFix fix, const DiagnosticFinding& finding, const Game& game);

// Shows the item selected in the file manager.
void reveal(const std::filesystem::path& item);
// Work for a background thread that reads the game's traits through the model's scan cache.
std::function<GameTraits()> traitsReader(AppModel& model, const Game& game);

} // namespace PageActions

} // namespace nuvik
