// The per-game settings form: a private copy of one library entry edited in three panels (the game,
// its graphics and performance settings, its environment variables) and written back only by "Save
// Changes". The merge keeps every field edited elsewhere meanwhile (DLLs, dates, the fingerprint).
#pragma once

#include "NuvikCore/Library/ExecutableScanner.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Platform/DisplayInfo.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nuvik {

class AppModel;
class Panel;
class PrimaryCapsule;

// ---- Rules of the editor

// The saved record with the editable fields taken from the draft and the argument line split; nothing
// without a saved record.
std::optional<Game> editedGame(const std::optional<Game>& saved, const Game& draft, const std::string& argumentText);
bool editorHasChanges(const std::optional<Game>& saved, const Game& draft, const std::string& argumentText);
// The current path first, then the scan's other paths in its order.
std::vector<std::string> executableChoices(const std::string& current,
                                           const std::vector<ExecutableScanner::Candidate>& candidates);

// ---- Rules of the graphics panel

// The frame-rate table up to the display's rate, with the stored target added in order.
std::vector<int> frameRateOptions(int current, int refreshRate);
// Fixed caps strictly below the display's rate, with a stored fixed cap added in order.
std::vector<int> frameRateCapOptions(const FrameRateCap& current, int refreshRate);
std::vector<double> metalFXFactorOptions(const std::optional<double>& current);
// "60 FPS (16.67 ms)"; a rate of 0 or less has no frame time.
QString targetFrameRateLabel(int rate);
QString displayMaximumLabel(int refreshRate);
QString fixedCapLabel(int rate);
// "WineD3D (OpenGL) — DirectX 1–11".
QString backendChoiceLabel(GraphicsBackendKind backend);
// The backends the runtime does not mark unavailable, in declaration order.
std::vector<GraphicsBackendKind> backendChoices(const BackendCapabilities& capabilities);
// The reason of an experimental backend; nothing otherwise.
std::optional<QString> experimentalNote(const BackendCapabilities& capabilities, GraphicsBackendKind backend);
QString dlssHelpText(const BackendCapabilities& capabilities, GraphicsBackendKind backend,
                     const std::optional<GameTraits>& traits);
QString metalFXHelpText(const std::optional<DisplayInfo::SizeAndScale>& display, bool dlssOn);
QString metricsCaption(bool shortcutOn);

// ---- Rules of the variables panel

// Plain string order: upper case before "_" before lower case.
std::vector<std::string> sortedVariableNames(const std::map<std::string, std::string>& environment);
// The name trimmed of spaces and tabs.
std::string trimmedVariableName(const QString& typed);
// The validator's message for a rejected name, or nothing when it may be added.
std::optional<QString> variableError(const std::string& name, const std::string& value);

class GameEditor : public QWidget {
    Q_OBJECT
public:
    GameEditor(AppModel& model, const Game& game, std::optional<GameTraits> traits, QWidget* parent = nullptr);

    const Game& draft() const { return draft_; }
    // Traits found after the editor was built reach its captions; the draft stays.
    void setTraits(std::optional<GameTraits> traits);
    const std::optional<GameTraits>& traits() const { return traits_; }
    void setDraft(Game draft);
    QString argumentText() const { return argumentText_; }
    void setArgumentText(const QString& text);
    std::optional<Game> edited() const;
    bool hasChanges() const;
    void save();
    void revert();
    // Adds the typed variable, or raises the "Invalid variable" alert.
    void addVariable();
    void removeVariable(const std::string& name);
    void setNewVariable(const QString& name, const QString& value);
    // Delivers the executable scan as the background work does.
    void setCandidates(std::vector<ExecutableScanner::Candidate> candidates);

    QPushButton* saveButton() const;
    QPushButton* revertButton() const { return revert_; }
    QPushButton* addVariableButton() const { return addVariable_; }
    QComboBox* executablePicker() const { return executable_; }

private:
    void rebuildGamePanel();
    void rebuildGraphicsPanel();
    void rebuildVariablesPanel();
    void updateButtons();

    AppModel& model_;
    std::optional<GameTraits> traits_;
    Game draft_;
    QString argumentText_;
    QString newKey_;
    QString newValue_;
    std::vector<ExecutableScanner::Candidate> candidates_;
    Panel* gamePanel_;
    Panel* graphicsPanel_;
    Panel* variablesPanel_;
    QWidget* gameContent_ = nullptr;
    QWidget* graphicsContent_ = nullptr;
    QWidget* variablesContent_ = nullptr;
    QComboBox* executable_ = nullptr;
    QPushButton* addVariable_ = nullptr;
    QPushButton* revert_;
    PrimaryCapsule* save_;
};

} // namespace nuvik
