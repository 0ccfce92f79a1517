// The main window's content: the top bar over the page the selection names, the first-run wizard
// as a card over the dimmed window, and every sheet and the alert, all straight from the model.
// Closing a sheet or the alert clears exactly the model field that raised it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "NuvikApp/Model/AppSheet.h"

#include <QMessageBox>
class QShortcut;
class QVBoxLayout;

namespace nuvik {

class AppModel;
class TopBar;

// One sheet place: shows at most one dialog, keyed by the identity of what it shows. A new identity
// replaces the dialog; no identity closes it. When the user closes it, `onClosed` runs unless the
// model had already moved on.
class SheetSlot {
public:
    using Make = std::function<QDialog*()>;
    void sync(const std::optional<QString>& key, const Make& make, std::function<void()> onClosed);
    QDialog* dialog() const { return dialog_; }
    const std::optional<QString>& key() const { return key_; }

private:
    void close();
    QPointer<QDialog> dialog_;
    std::optional<QString> key_;
};

// The first-run wizard: a scrim over the whole window and the wizard panel on a card in the middle.
class WizardOverlay : public QWidget {
    Q_OBJECT
public:
    WizardOverlay(AppModel& model, QWidget* parent = nullptr);
    // A new page builds a fresh panel that starts at it.
    void showPage(WizardPage page);
    std::optional<WizardPage> page() const { return page_; }
    QWidget* card() const { return card_; }
    QWidget* panel() const { return panel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCard();

    AppModel& model_;
    std::optional<WizardPage> page_;
    QWidget* card_;
    QWidget* panel_ = nullptr;
};

// Places every dialog of one window, sheets and alerts alike, centred on that window as it opens,
// from the window's own geometry.
class DialogPlacement : public QObject {
    Q_OBJECT
public:
    explicit DialogPlacement(QWidget* window);
    // Where the dialog goes over the window: centred on its frame, kept on the window's screen.
    static QPoint centredOn(const QWidget& window, const QSize& dialogSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

class RootView : public QWidget {
    Q_OBJECT
public:
    // `openWindow` opens the application's other windows by id ("updates", "about").
    RootView(AppModel& model, std::function<void(const QString&)> openWindow, QWidget* parent = nullptr);

    TopBar* topBar() const { return topBar_; }
    // The page on screen and the item it was made for.
    QWidget* page() const { return page_; }
    std::optional<SidebarItem> pageItem() const { return pageItem_; }
    WizardOverlay* wizardOverlay() const { return overlay_; }
    QWidget* pageArea() const { return pageArea_; }
    // The dialogs shown for the four sheet places, and the alert box.
    QDialog* launchSheet() const { return launchSheet_.dialog(); }
    QDialog* addSheet() const { return addSheet_.dialog(); }
    QDialog* setupSheet() const { return setupSheet_.dialog(); }
    QDialog* documentSheet() const { return documentSheet_.dialog(); }
    QMessageBox* alertBox() const { return alertBox_; }

    // A new page for the item, its state at its initial values.
    static QWidget* makePage(SidebarItem item, AppModel& model, QWidget* parent);

    // Return in the window: presses the default button of the wizard while it shows, else of the page.
    // True when there was one to press.
    bool triggerDefaultAction();

    // Runs once, when the window's content is first shown: the screenshot tour, then the daily check.
    void setStartTasks(std::function<void()> tasks) { startTasks_ = std::move(tasks); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showPage();
    void syncSheets();
    void syncAlert();

    AppModel& model_;
    TopBar* topBar_;
    QWidget* pageArea_;
    QVBoxLayout* pageLayout_;
    QShortcut* makersPage_;
    QWidget* page_ = nullptr;
    std::optional<SidebarItem> pageItem_;
    bool pageMade_ = false;
    std::optional<SidebarItem> lastSelection_;
    WizardOverlay* overlay_;
    SheetSlot launchSheet_;
    SheetSlot addSheet_;
    SheetSlot setupSheet_;
    SheetSlot documentSheet_;
    QPointer<QMessageBox> alertBox_;
    std::optional<QString> alertID_;
    std::function<void()> startTasks_;
    bool started_ = false;
};

} // namespace nuvik
