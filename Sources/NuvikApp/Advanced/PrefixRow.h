// One of the application's own environments on the Environments tab: whether it is initialised,
// what its last initialisation reported, its Visual C++ runtime, the games that use it, DXVK, and
// its operations in a menu.
#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "NuvikApp/Model/FileFactsCache.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/WinePrefix.h"

class QDialog;
class QLabel;
class QPushButton;

namespace nuvik {

class AppModel;
class CapabilityTag;
class ElidedLabel;
class PrimaryCapsule;
class ProgressIndicator;
class VisualCppRow;

// Read from the environment's files, off the GUI thread.
struct PrefixFacts {
    bool initialized = false;
    bool dxvk = false;
    // The 64-bit Visual C++ runtime found in the environment's files.
    std::optional<std::string> visualCppVersion;
    bool operator==(const PrefixFacts&) const = default;
};

// Reads the files; for the background only.
PrefixFacts readPrefixFacts(const WinePrefix& prefix);
// The files whose modification times say a reading is out of date.
std::vector<std::filesystem::path> prefixFactFiles(const WinePrefix& prefix);

struct PrefixRowInputs {
    LaunchState state;
    PrefixFacts facts;
    // A component install running in the environment.
    std::optional<QString> componentStatus;
    // The model's record after an install.
    std::optional<QString> visualCppVersion;
    // Names of the games using the environment, in library order.
    std::vector<QString> users;
    // The environment's first set-up is not over (Wine may still be writing its registry).
    bool settingUp = false;
    // False until the files have been read: the row claims nothing about them before.
    bool factsKnown = true;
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
    // The Visual C++ sheet while it is shown.
    QDialog* visualCppSheet() const { return visualCppSheet_; }
    VisualCppRow* visualCppSheetRow() const { return visualCppSheetRow_; }

private:
    void showMenu();
    void removeDXVK();
    void showVisualCppSheet();

    AppModel& model_;
    WinePrefix prefix_;
    std::function<void()> onTrash_;
    FileFactsCache<PrefixFacts> facts_;
    PrefixRowContent content_;
    ElidedLabel* name_;
    QLabel* architecture_;
    CapabilityTag* dxvkTag_;
    QWidget* working_;
    PrimaryCapsule* initialise_;
    QPushButton* menuButton_;
    QLabel* status_;
    QLabel* visualCpp_;
    ElidedLabel* users_;
    ElidedLabel* failure_;
    QDialog* visualCppSheet_ = nullptr;
    VisualCppRow* visualCppSheetRow_ = nullptr;
    bool wasWorking_ = false;
};

} // namespace nuvik
