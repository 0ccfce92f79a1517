// The strip across the top of the main window: the wordmark (which opens the maker's page), one tab
// per page with a sliding underline, Ctrl+1… shortcuts and the Setup count badge, and on the right
// the update pill, the engine pill and the library's add button. It writes only the selection.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "NuvikApp/Model/AppSheet.h"

class QHBoxLayout;
class QShortcut;
class QVariantAnimation;

namespace nuvik {

class AddGameMenu;
class AppModel;
class Updater;

// The label a page's tab carries.
QString tabLabel(SidebarItem item);
// How many of the game engine and Rosetta 2 are missing; the badge shows only above 0.
int setupBadgeCount(bool hasGameEngine, bool rosettaInstalled);
// "Ready", "Rosetta needed" or "Engine needed".
QString enginePillText(bool hasGameEngine, bool rosettaInstalled);
QString enginePillHelp(bool hasGameEngine, bool rosettaInstalled);
// "Update to <version>".
QString updatePillText(const QString& version);

class TopBarTab : public QAbstractButton {
    Q_OBJECT
public:
    TopBarTab(SidebarItem item, QWidget* parent = nullptr);
    SidebarItem item() const { return item_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // 0 hides the badge.
    void setBadge(int count);
    int badge() const { return badge_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SidebarItem item_;
    bool selected_ = false;
    int badge_ = 0;
};

class EnginePill : public QAbstractButton {
    Q_OBJECT
public:
    explicit EnginePill(QWidget* parent = nullptr);
    void setState(bool hasGameEngine, bool rosettaInstalled);
    bool isReady() const { return ready_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ready_ = false;
};

// Hidden, taking no room, while no release is waiting.
class UpdatePill : public QAbstractButton {
    Q_OBJECT
public:
    explicit UpdatePill(QWidget* parent = nullptr);
    void setVersion(std::optional<QString> version);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WordmarkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit WordmarkButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TopBar : public QWidget {
    Q_OBJECT
public:
    // `openWindow` opens a window by its id ("updates" for the update pill); the update pill shows
    // the updater's waiting release.
    TopBar(AppModel& model, std::vector<SidebarItem> items, std::function<void(const QString&)> openWindow,
           Updater& updater, QWidget* parent = nullptr);

    // Sets tabs, badge and pills from the model and the updater.
    void refresh();

    const std::vector<TopBarTab*>& tabs() const { return tabs_; }
    EnginePill* enginePill() const { return enginePill_; }
    UpdatePill* updatePill() const { return updatePill_; }
    WordmarkButton* wordmark() const { return wordmark_; }
    // The library's add button, last in the row of pills.
    AddGameMenu* addGameMenu() const { return addGame_; }
    // The underline's rectangle as last painted; empty when no tab is selected.
    QRectF underline() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The tab drawn as selected: the selection, or the first page when there is none.
    std::optional<SidebarItem> selectedItem() const;
    QRectF tabRect(SidebarItem item) const;

    AppModel& model_;
    Updater& updater_;
    std::vector<SidebarItem> items_;
    std::function<void(const QString&)> openWindow_;
    WordmarkButton* wordmark_;
    std::vector<TopBarTab*> tabs_;
    std::vector<QShortcut*> shortcuts_;
    UpdatePill* updatePill_;
    EnginePill* enginePill_;
    AddGameMenu* addGame_;
    QHBoxLayout* pills_;
    std::optional<SidebarItem> shownItem_;
    QRectF underlineFrom_;
    double underlineProgress_ = 1.0;
    QVariantAnimation* underlineMotion_;
};

} // namespace nuvik
