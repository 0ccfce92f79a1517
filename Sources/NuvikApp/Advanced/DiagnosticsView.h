// The Diagnostics tab: for the chosen game its last result, runtime, environment and requested
// graphics, every finding, the last session's log, and the actions that save thread backtraces,
// open the Logs folder and export a redacted report.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/FileFactsCache.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace nuvik {

class ElidedLabel;
class GamePicker;
class LogConsole;
class PrimaryCapsule;
class StatusPill;

// "Nuvik-<name>-report.md", the name kept as it is but for "/" and NUL, which a file name cannot hold.
QString suggestedReportName(const std::string& gameName);

struct DiagnosticsSummary {
    LaunchState state;
    QString runtime;
    QString environment;
    QString graphics;
    bool operator==(const DiagnosticsSummary&) const = default;
};

DiagnosticsSummary diagnosticsSummary(const Game& game, const std::optional<WineRuntime>& runtime,
                                      const std::optional<WinePrefix>& prefix, const std::optional<LaunchState>& state);

class DiagnosticsView : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticsView(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    bool showsGame() const;
    const DiagnosticsSummary& summary() const { return summary_; }
    // The findings shown: the model's for the game, else those of the checks before a launch.
    const std::vector<DiagnosticFinding>& shownFindings() const { return findings_; }
    QPushButton* backtracesButton() const { return backtraces_; }
    QPushButton* exportButton() const;
    QPushButton* logsButton() const { return logsFolder_; }
    GamePicker* picker() const { return picker_; }
    ElidedLabel* runtimeValue() const { return runtime_; }
    ElidedLabel* environmentValue() const { return environment_; }
    LogConsole* console() const { return console_; }

    void exportReport();
    void openLogsFolder();

private:
    void showFindings(const std::vector<DiagnosticFinding>& findings);

    AppModel& model_;
    FileFactsCache<std::vector<DiagnosticFinding>> preflight_;
    GamePicker* picker_;
    QPushButton* logsFolder_;
    QStackedWidget* body_;
    StatusPill* result_;
    ElidedLabel* runtime_;
    ElidedLabel* environment_;
    QLabel* graphics_;
    QVBoxLayout* findingsList_;
    LogConsole* console_;
    QPushButton* backtraces_;
    PrimaryCapsule* export_;
    DiagnosticsSummary summary_;
    std::vector<DiagnosticFinding> findings_;
    bool findingsShown_ = false;
};

} // namespace nuvik
