// The Performance tab: for the chosen game the best measured configuration for its preset and
// target, its measured runs with the import of a frame-time capture, and the tuning order.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Benchmarks/OptimizationAdvisor.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace nuvik {

class GamePicker;
class ModelLifetime;
class RecordRunSheet;

// "Recommendation — <preset>, <target> FPS target"
QString recommendationTitle(QualityPreset preset, int targetFPS);
// The settings sorted by key, "key: value" joined by " · "; empty for none.
QString inGameSettingsText(const std::map<std::string, std::string>& settings);
// "<scene> · <backend> · quality <score>"
QString runDetailText(const BenchmarkRun& run);
// Avg, 1% low, p99, Over budget and Hitches, as shown.
QStringList runFigures(const FrameTimeStatistics& stats);

class RunRow : public QWidget {
    Q_OBJECT
public:
    RunRow(const BenchmarkRun& run, int target, std::function<void()> onDelete, QWidget* parent = nullptr);
    bool meetsTarget() const { return meets_; }
    QPushButton* deleteButton() const { return delete_; }

private:
    bool meets_;
    QPushButton* delete_;
};

class PerformanceView : public QWidget {
    Q_OBJECT
public:
    explicit PerformanceView(AppModel& model, QWidget* parent = nullptr);
    ~PerformanceView() override;
    void refresh();

    bool showsGame() const;
    const std::optional<Recommendation>& recommendation() const { return recommendation_; }
    QString recommendationHeading() const;
    const std::vector<RunRow*>& runRows() const { return rows_; }
    QPushButton* importButton() const { return import_; }
    // The open recording sheet, while there is one.
    RecordRunSheet* sheet() const { return sheet_; }

    // Asks for a capture file and reads it in the background; enough frame times open the sheet.
    void importCapture();
    void deleteRun(const Uuid& runID);

private:
    void openSheet(std::vector<double> frameTimes);

    AppModel& model_;
    std::shared_ptr<ModelLifetime> lifetime_;
    GamePicker* picker_;
    QStackedWidget* body_;
    class Panel* recommendationPanel_;
    QLabel* noRecommendation_;
    QWidget* recommended_;
    class Icon* recommendedIcon_;
    QLabel* recommendedLabel_;
    QLabel* recommendedReason_;
    QLabel* recommendedSettings_;
    QLabel* noRuns_;
    QVBoxLayout* runList_;
    QPushButton* import_;
    std::vector<RunRow*> rows_;
    std::optional<std::vector<BenchmarkRun>> shownRuns_;
    int shownTarget_ = -1;
    std::optional<Recommendation> recommendation_;
    RecordRunSheet* sheet_ = nullptr;
};

} // namespace nuvik
