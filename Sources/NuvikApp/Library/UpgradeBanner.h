// The game page's banner that offers better graphics than the game uses: a
// faster Metal path for a game on a slow backend, or frame generation for a
// game that ships DLSS Frame Generation. The model decides whether there is an
// offer; the banner explains it and lets the user take or decline it.
#pragma once

#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/GraphicsDefaults.h"
#include "NuvikCore/Wine/WinePrefix.h"

#include <QString>

#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace nuvik {

class AppModel;
class Icon;
class PrimaryCapsule;

// ---- Rules

enum class UpgradeOffer { frameGeneration, fasterGraphics };

UpgradeOffer upgradeOffer(const GraphicsDefaults::Choice& choice);
// "DXMT" for DXMT, "D3DMetal" for any other backend.
QString upgradeTargetName(GraphicsBackendKind backend);
// Whether taking the choice makes a new environment: the environment's runtime
// differs from the choice's (two absent runtimes count as equal).
bool upgradeNeedsNewEnvironment(const std::optional<WinePrefix>& environment, const GraphicsDefaults::Choice& choice);

struct UpgradeBannerText {
    QString symbol;
    QString headline;
    QString message;
    // Shown only when a new environment is made on a named runtime.
    std::optional<QString> environmentLine;
    // Nothing when the choice names no runtime: switching could not do anything
    // then.
    std::optional<QString> switchTitle;
    bool offersDecline = false;
    bool operator==(const UpgradeBannerText&) const = default;
};

UpgradeBannerText upgradeBannerText(const Game& game, const GraphicsDefaults::Choice& choice,
                                    const std::optional<WinePrefix>& environment);

// The offer the page shows for the game: none for an application, before its
// traits are known, or when the model has nothing better.
std::optional<GraphicsDefaults::Choice> shownUpgrade(const AppModel& model, const Game& game);

// ---- View

class UpgradeBanner : public Card {
    Q_OBJECT
public:
    explicit UpgradeBanner(AppModel& model, QWidget* parent = nullptr);
    // Shows the model's offer for the game, or hides the banner when there is
    // none.
    void setGame(const Game& game);

    const std::optional<GraphicsDefaults::Choice>& choice() const { return choice_; }
    QLabel* headline() const { return headline_; }
    QLabel* message() const { return message_; }
    QLabel* environmentLine() const { return environment_; }
    PrimaryCapsule* switchButton() const { return switch_; }
    QPushButton* notNowButton() const { return notNow_; }

private:
    AppModel& model_;
    Game game_;
    std::optional<GraphicsDefaults::Choice> choice_;
    Icon* icon_;
    QLabel* headline_;
    QLabel* message_;
    QLabel* environment_;
    PrimaryCapsule* switch_;
    QPushButton* notNow_;
};

} // namespace nuvik
