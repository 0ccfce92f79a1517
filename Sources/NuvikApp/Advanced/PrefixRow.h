// One of the application's own environments on the Environments tab: whether it is initialised,
// what its last initialisation reported, its Visual C++ runtime, the games that use it, DXVK, and
// its operations in a menu.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "NuvikApp/Model/FileFactsCache.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/WinePrefix.h"

class QLabel;
class QPushButton;

namespace nuvik {

class AppModel;
class CapabilityTag;
class PrimaryCapsule;
class ProgressIndicator;

// Read from the environment's files, off the GUI thread.
struct PrefixFacts {
    bool initialized = false;
    bool dxvk = false;
    bool operator==(const PrefixFacts&) const = default;
};

struct PrefixRowInputs {
    LaunchState state;
    PrefixFacts facts;
    // A component install running in the environment.
    std::optional<QString> componentStatus;
    std::optional<QString> visualCppVersion;
    // Names of the games using the environment, in library order.
    std::vector<QString> users;
};

struct PrefixMenuEntry {
    enum class Action { reveal, stopAll, installDXVK, removeDXVK, installVisualCpp, trash };
    QString title;
    Action action = Action::reveal;
    bool enabled = true;
    bool destructive = false;
    bool separatorBefore = false;
    bool operator==(const PrefixMenuEntry&) const = default;
};

struct PrefixRowContent {
    bool dxvkTag = false;
    bool working = false;
    bool showInitialise = false;
    QString statusLine;
    bool statusIsCaution = false;
    std::optional<QString> visualCppLine;
    std::optional<QString> usersLine;
    std::optional<QString> failureLine;
    std::vector<PrefixMenuEntry> menu;
    bool operator==(const PrefixRowContent&) const = default;
};

PrefixRowContent prefixRowContent(const PrefixRowInputs& inputs);

class PrefixRow : public QWidget {
    Q_OBJECT
public:
    PrefixRow(AppModel& model, WinePrefix prefix, std::function<void()> onTrash, QWidget* parent = nullptr);
    void setPrefix(const WinePrefix& prefix);
    void refresh();
    const WinePrefix& prefix() const { return prefix_; }
    const PrefixRowContent& content() const { return content_; }
    PrefixRowInputs inputs();
    // Runs a menu entry's action as choosing it would.
    void run(PrefixMenuEntry::Action action);
    QPushButton* menuButton() const { return menuButton_; }
    QPushButton* initialiseButton() const;

private:
    void showMenu();
    void removeDXVK();

    AppModel& model_;
    WinePrefix prefix_;
    std::function<void()> onTrash_;
    FileFactsCache<PrefixFacts> facts_;
    PrefixRowContent content_;
    QLabel* name_;
    QLabel* architecture_;
    CapabilityTag* dxvkTag_;
    QWidget* working_;
    PrimaryCapsule* initialise_;
    QPushButton* menuButton_;
    QLabel* status_;
    QLabel* visualCpp_;
    QLabel* users_;
    QLabel* failure_;
};

} // namespace nuvik
