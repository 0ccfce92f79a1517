// The Software Update window: the updater's state in words and the one or two actions that make
// sense in it, and the menu item that opens it with a check.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

#include "NuvikApp/Model/Updater.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace nuvik {

class AppModel;

// What the window shows for one state; worked out without a widget.
struct UpdateViewContent {
    enum class Action { close, install, download, openProductPage, tryAgain, downloadArchive, showArchive };
    struct Button {
        QString title;
        Action action = Action::close;
        bool isDefault = false;
        bool enabled = true;
        bool operator==(const Button&) const = default;
    };

    QString title;
    bool spinner = false;
    // A determinate bar of this share, downloading only.
    std::optional<double> progress;
    QString secondary;
    // At most five release notes, available only.
    QStringList notes;
    // The small line under the notes, available only.
    QString caption;
    QString footerNote;
    std::vector<Button> buttons;
};

// `current` is the running version, `canReplace` whether the running copy can replace itself where
// it is, `dailyChecks` the setting, `archiveOnly` whether the update stops at its verified archive (off
// the Mac): then nothing offers to install or restart.
UpdateViewContent updateViewContent(const Updater::State& state, const QString& current, bool canReplace,
                                    bool dailyChecks, bool archiveOnly = false);

class SoftwareUpdateWindow : public QWidget {
    Q_OBJECT
public:
    explicit SoftwareUpdateWindow(AppModel& model, Updater& updater = Updater::shared(), QWidget* parent = nullptr);

    // Opens the one window for the model (or brings it to the front).
    static SoftwareUpdateWindow& showShared(AppModel& model);

    void refresh();
    const UpdateViewContent& content() const { return content_; }
    // The button with that title, for tests.
    QPushButton* button(const QString& title) const;

    static constexpr int width = 500;
    static constexpr int height = 300;

protected:
    // Each showing starts a check while the updater has not checked yet.
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void run(UpdateViewContent::Action action);

    AppModel& model_;
    Updater& updater_;
    UpdateViewContent content_;
    QLabel* title_;
    QWidget* spinner_;
    QProgressBar* progress_;
    QLabel* secondary_;
    QWidget* notes_;
    QLabel* caption_;
    QLabel* footerNote_;
    QHBoxLayout* buttons_;
    std::vector<QPushButton*> buttonWidgets_;
};

// "Check for Updates…": opens the window and starts a manual check.
QAction* makeCheckForUpdatesAction(AppModel& model, QObject* parent);

} // namespace nuvik
