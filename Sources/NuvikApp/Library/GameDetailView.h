// The page of one library entry: its hero with Play, Stop and Restart and the More menu; below, the
// banners and cards of the game and a collapsed "Advanced settings" section with the Windows
// components, extra DLLs, the per-game editor and the game's output. While shown, the game's files
// are inspected in the background and the traits and anti-cheat names go into the model.
#pragma once

#include "NuvikApp/Kit/PopUpMenu.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Library/Game.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nuvik {

class AntiCheatNote;
class AppModel;
class DirectX12Note;
class ExtraDLLsPanel;
class GameEditor;
class GameHero;
class GettingReadyBanner;
class GhostCapsule;
class GraphicsCard;
class LogConsole;
class MacConditionsNotice;
class Panel;
class PrimaryCapsule;
class ProblemsCard;
class StoreBanner;
class UpgradeBanner;
class ComponentRows;

// ---- Rules

enum class HeaderControls { stopAndRestart, gettingReady, play };
HeaderControls headerControls(const LaunchState& state, bool preparing);
// "Play", or "Open" for an application.
QString playTitle(const Game& game);

// The More menu: reveal, Diagnostics, Add DLL…, the move between games and apps, and removal.
std::vector<MenuChoice> moreMenuChoices(AppModel& model, const Game& game, std::function<void()> confirmRemove);
// The entry with isApp flipped; an entry becoming an application loses DLSS to MetalFX.
Game movedBetweenGamesAndApps(Game game);
// Stores the moved entry; a failure is the alert "Could not save game".
void moveBetweenGamesAndApps(AppModel& model, const Game& game);

QString removalTitle(const Game& game);
QString removalMessage();

// The editor is rebuilt when any of these three changes: the game, its environment, its graphics.
QString editorIdentity(const Game& game);

// ---- The page

class GameDetailView : public QWidget {
    Q_OBJECT
public:
    GameDetailView(AppModel& model, const Uuid& gameID, QWidget* parent = nullptr);
    void refresh();
    const Uuid& gameID() const { return gameID_; }

    // For tests and the tour.
    HeaderControls shownControls() const { return controls_; }
    QPushButton* playButton() const;
    QPushButton* stopButton() const;
    QPushButton* restartButton() const;
    QPushButton* moreButton() const { return more_; }
    bool advancedShown() const { return showAdvanced_; }
    void setAdvancedShown(bool shown);
    GameEditor* editor() const { return editor_; }
    GameHero* hero() const { return hero_; }
    GraphicsCard* graphicsCard() const { return graphics_; }
    ProblemsCard* problemsCard() const { return problems_; }
    // Asks to remove the entry; the dialog is window-modal and answered later.
    void confirmRemove();
    QMessageBox* removalDialog() const { return removal_; }

private:
    void startInspection(const Game& game);
    void buildAdvanced(const Game& game);

    AppModel& model_;
    Uuid gameID_;
    Game game_;
    HeaderControls controls_ = HeaderControls::play;
    GameHero* hero_;
    PrimaryCapsule* primary_;
    GhostCapsule* restart_;
    QPushButton* more_;
    GettingReadyBanner* gettingReady_;
    MacConditionsNotice* macNotice_;
    StoreBanner* storeBanner_;
    ProblemsCard* problems_;
    AntiCheatNote* antiCheat_;
    DirectX12Note* directX12_;
    GraphicsCard* graphics_;
    QVBoxLayout* column_;
    QPushButton* advancedToggle_;
    QWidget* advanced_;
    QVBoxLayout* advancedLayout_;
    UpgradeBanner* upgrade_ = nullptr;
    Panel* componentsPanel_ = nullptr;
    ComponentRows* componentRows_ = nullptr;
    ExtraDLLsPanel* dllPanel_ = nullptr;
    QVBoxLayout* editorSlot_ = nullptr;
    GameEditor* editor_ = nullptr;
    QString editorIdentity_;
    LogConsole* console_ = nullptr;
    bool showAdvanced_ = false;
    std::optional<std::filesystem::path> inspectedExecutable_;
    QMessageBox* removal_ = nullptr;
};

} // namespace nuvik
