// The Environments tab: the Wine runtimes found, the D3DMetal import, the application's own
// environments with their rows and creation, and the CrossOver bottles, listed read-only.
#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Model/AppModel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nuvik {

class Panel;
class PrefixRow;
class ProgressIndicator;

// Create is offered once the name holds more than white space.
bool canCreateEnvironment(const QString& name);
ConfirmationRequest trashConfirmation(const WinePrefix& prefix);
// The D3DMetal row's caption.
QString d3dMetalRowCaption();

class EnvironmentsView : public QWidget {
    Q_OBJECT
public:
    explicit EnvironmentsView(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    QLineEdit* nameField() const { return name_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* rescanButton() const { return rescan_; }
    QPushButton* installEngineButton() const { return installEngine_; }
    QPushButton* d3dMetalButton() const { return d3dMetal_; }
    const std::vector<PrefixRow*>& prefixRows() const { return prefixRows_; }
    ScrollPage* page() const { return page_; }

    void rescan();
    void createEnvironment();
    // Asks, then moves the environment to the Trash through the model.
    void confirmTrash(const WinePrefix& prefix);

private:
    void rebuildRuntimes();
    void rebuildPrefixes();
    void rebuildBottles();

    AppModel& model_;
    ScrollPage* page_;
    QPushButton* rescan_;
    QWidget* noRuntime_;
    QPushButton* installEngine_;
    QVBoxLayout* runtimeRows_;
    ProgressIndicator* importing_;
    QPushButton* d3dMetal_;
    QLineEdit* name_;
    QPushButton* create_;
    QLabel* noPrefixes_;
    QVBoxLayout* prefixList_;
    QLabel* noBottles_;
    QVBoxLayout* bottleList_;
    std::vector<PrefixRow*> prefixRows_;
    std::vector<WineRuntime> shownRuntimes_;
    std::optional<std::string> shownDefault_;
    std::vector<Uuid> shownPrefixes_;
    std::vector<WinePrefix> shownBottles_;
};

} // namespace nuvik
