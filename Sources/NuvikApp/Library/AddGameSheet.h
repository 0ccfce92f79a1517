// The sheet that adds a game or application already installed in a folder: the folder is scanned
// for programs in the background, the best guess is preselected, and Add builds the entry with its
// environment and graphics default and hands it to the model.
#pragma once

#include "NuvikCore/Library/ExecutableScanner.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/GraphicsDefaults.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QPushButton;
class QVBoxLayout;

namespace nuvik {

class AppModel;
class ElidedLabel;
class PrimaryCapsule;
class Spinner;

// ---- Rules

QString addSheetTitle(bool isApp);
QString addSheetExplanation(bool isApp);
// The machine's name, or "Not a valid PE" without a readable header.
QString machineLabel(const std::optional<PEMachine>& machine);
// Red for no header or a machine Wine on the Mac does not run.
bool machineLabelWarns(const std::optional<PEMachine>& machine);
// The preferred executable when listed, else the first scoring 0 or more, else the first.
std::optional<std::string> preselectedExecutable(const std::vector<ExecutableScanner::Candidate>& candidates,
                                                 const std::optional<std::string>& preferred);
// Spaces and tabs removed from both ends.
QString trimmedName(const QString& name);
bool addEnabled(const std::optional<std::filesystem::path>& folder, const std::optional<std::string>& selected,
                const QString& name);
// The folder to load and the executable to prefer for what the sheet was opened with.
struct AddSheetStart {
    std::filesystem::path folder;
    std::optional<std::string> preferredExe;
    bool operator==(const AddSheetStart&) const = default;
};
AddSheetStart addSheetStart(const std::filesystem::path& initial);
// The entry before its environment: defaults, the graphics choice applied, notes from its reason.
Game newLibraryEntry(const std::filesystem::path& folder, const std::string& executable, const QString& name,
                     const std::optional<std::filesystem::path>& artwork, bool isApp);
void applyGraphicsChoice(Game& entry, const GraphicsDefaults::Choice& choice);

class AddGameSheet : public QDialog {
    Q_OBJECT
public:
    AddGameSheet(AppModel& model, std::optional<std::filesystem::path> initial, bool isApp, QWidget* parent = nullptr);

    // Loads a folder: its name becomes the entry's name and a scan starts.
    void load(const std::filesystem::path& folder);
    // Builds the entry, hands it to the model and closes the sheet.
    void add();

    // For tests.
    bool scanning() const { return scanning_; }
    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    const std::vector<ExecutableScanner::Candidate>& candidates() const { return candidates_; }
    std::optional<std::string> selectedExecutable() const { return selectedExe_; }
    void selectExecutable(const std::string& relativePath);
    QLineEdit* nameField() const { return name_; }
    QComboBox* environmentPicker() const { return environment_; }
    QPushButton* addButton() const;
    // Delivers a scan's result as the background work does; a result for another folder is dropped.
    void scanFinished(const std::filesystem::path& folder, std::vector<ExecutableScanner::Candidate> candidates);

private:
    void refresh();
    void showCandidates();

    AppModel& model_;
    bool isApp_;
    std::optional<std::filesystem::path> folder_;
    std::optional<std::string> preferredExe_;
    std::vector<ExecutableScanner::Candidate> candidates_;
    std::optional<std::string> selectedExe_;
    bool scanning_ = false;

    ElidedLabel* folderText_;
    QWidget* scanRow_;
    QWidget* ready_;
    QLabel* noExecutables_;
    QTreeWidget* list_;
    QLabel* guessNote_;
    QLineEdit* name_;
    QComboBox* environment_;
    PrimaryCapsule* add_;
};

} // namespace nuvik
