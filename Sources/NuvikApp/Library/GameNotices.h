// The game page's header and the notices it places in its column: the hero with artwork, state,
// title and controls; the store banner; the anti-cheat note; the DirectX 12 note; the banner of an
// environment still being set up; and the Mac slow-down notice.
#pragma once

#include "NuvikApp/Library/CoverViews.h"
#include "NuvikApp/Library/EntryStore.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Wine/WinePrefix.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace nuvik {

class AppModel;
class GhostCapsule;
class StatusPill;

// ---- Rules

struct NoticeText {
    QString headline;
    QString text;
    bool operator==(const NoticeText&) const = default;
};

// A store that cannot be reached: whether the Mac is offline, and the explanation to show.
struct StoreProblem {
    bool offline = false;
    QString explanation;
};

// Nothing for an entry that is no store entry.
std::optional<NoticeText> storeBannerText(const std::optional<EntryStore>& store,
                                          const std::optional<StoreProblem>& problem);
// "Uses " and the names joined with " and "; nothing for no names.
std::optional<NoticeText> antiCheatText(const std::vector<std::string>& names);
NoticeText directX12Text();
// The component install's text for the environment, else "Setting up …" while a job runs in it or
// its first set-up is not over; nothing without an environment or while the game runs.
std::optional<QString> gettingReadyText(const Game& game, const LaunchState& state,
                                        const std::map<Uuid, QString>& componentStatus,
                                        const std::map<Uuid, LaunchState>& states,
                                        const std::optional<WinePrefix>& environment,
                                        const std::set<Uuid>& settingUp = {});
// The store page of the toolkit at Apple's developer website.
QString gamePortingToolkitAddress();

// ---- Views

// The header: backdrop, cover, state pill, name and the controls the page hands in, with the
// "Library" button (Ctrl+[) that returns to the grid.
class GameHero : public HeroBackdrop {
    Q_OBJECT
public:
    GameHero(AppModel& model, QWidget* controls, QWidget* parent = nullptr);
    void setGame(const Game& game, const LaunchState& state);
    QPushButton* libraryButton() const { return library_; }
    StatusPill* statusPill() const { return pill_; }
    ElidedLabel* nameLabel() const { return name_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& model_;
    CoverArtView* cover_;
    StatusPill* pill_;
    ElidedLabel* name_;
    QPushButton* library_;
};

class StoreBanner : public NoticeCard {
    Q_OBJECT
public:
    explicit StoreBanner(AppModel& model, QWidget* parent = nullptr);
    void setGame(const Game& game);
    GhostCapsule* checkAgainButton() const { return checkAgain_; }

private:
    AppModel& model_;
    GhostCapsule* checkAgain_;
    // The store shown, and the one already checked once for this banner.
    std::optional<GameStore> store_;
    std::optional<GameStore> checkedStore_;
};

class AntiCheatNote : public NoticeCard {
    Q_OBJECT
public:
    explicit AntiCheatNote(QWidget* parent = nullptr);
    void setNames(const std::vector<std::string>& names);
};

class DirectX12Note : public NoticeCard {
    Q_OBJECT
public:
    explicit DirectX12Note(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    GhostCapsule* addButton() const { return add_; }

private:
    AppModel& model_;
    Spinner* spinner_;
    GhostCapsule* add_;
};

class GettingReadyBanner : public ProgressCapsule {
    Q_OBJECT
public:
    explicit GettingReadyBanner(QWidget* parent = nullptr);
    void setGame(AppModel& model, const Game& game, const LaunchState& state);
};

class MacConditionsNotice : public NoticeCard {
    Q_OBJECT
public:
    explicit MacConditionsNotice(QWidget* parent = nullptr);
    void setConditions(const std::optional<QString>& conditions);
};

} // namespace nuvik
