// The sheet "Install from Steam or Epic": the user pastes a store page link or
// a Steam app id, the sheet says at once whether it is understood and whether
// that store's launcher is installed, and Install asks the launcher to open the
// game's install page. Downloads under way are listed below.
#pragma once

#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Stores/StoreDownloads.h"
#include "NuvikCore/Stores/StoreGameLink.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nuvik {

class AppModel;
class Icon;
class PrimaryCapsule;
class StoreDownloadRow;

// ---- Rules

// The typed text as a link: spaces and tabs around it do not count.
std::optional<StoreGameLink> storeLinkOf(const QString& text);
bool storeLinkInstallable(const std::optional<StoreGameLink>& link, const std::vector<GameStore>& stores);
// Without launchers: where to get one; with them: how to paste a link and what
// follows.
QString storeSheetExplanation(const std::vector<GameStore>& stores);
QString storeLinkPlaceholder();

struct StoreStatusLine {
    QString text;
    // No icon for the examples line.
    std::optional<QString> symbol;
    QColor colour;
    bool operator==(const StoreStatusLine&) const = default;
};
StoreStatusLine storeStatusLine(const QString& text, const std::vector<GameStore>& stores);

// "Install", or "Install with Steam" / "Install with Epic" for a link.
QString storeInstallTitle(const std::optional<StoreGameLink>& link);

// ---- View

class StoreGameSheet : public QDialog {
    Q_OBJECT
public:
    explicit StoreGameSheet(AppModel& model, QWidget* parent = nullptr);
    // Reads the launchers and the downloads from the model again.
    void refresh();
    // Return in the link field: installs when the link can be installed, else
    // nothing.
    void submit();

    QString text() const;
    void setText(const QString& text);
    QLineEdit* linkField() const { return field_; }
    QLabel* explanation() const { return explanation_; }
    QLabel* statusLabel() const { return status_; }
    Icon* statusIcon() const { return statusIcon_; }
    PrimaryCapsule* installButton() const { return install_; }
    PrimaryCapsule* openSetupButton() const { return openSetup_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* cancelButton() const { return cancel_; }
    const std::vector<StoreDownloadRow*>& downloadRows() const { return rows_; }
    QWidget* downloadsSection() const { return downloads_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void install();
    void updateLink();
    void updateDownloads();

    AppModel& model_;
    std::vector<GameStore> stores_;
    QLabel* explanation_;
    QWidget* noLauncher_;
    QWidget* withLauncher_;
    QLineEdit* field_;
    Icon* statusIcon_;
    QLabel* status_;
    PrimaryCapsule* install_;
    PrimaryCapsule* openSetup_;
    QPushButton* cancel_;
    QPushButton* close_;
    QWidget* downloads_;
    QVBoxLayout* downloadList_;
    std::vector<StoreDownloadRow*> rows_;
    std::vector<StoreDownload> shownDownloads_;
};

} // namespace nuvik
