// The sheet that turns an imported frame-time capture into a stored benchmark run: its statistics
// against the game's target, and the person's description of the run.
#pragma once

#include <QDialog>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "NuvikApp/Model/AppModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace nuvik {

class PrimaryCapsule;

// "Shadows=High; Textures=Epic": pieces split at ";", each at its first "=" after any leading ones,
// both parts trimmed of spaces and tabs; a piece without both parts is dropped, a later key wins.
std::map<std::string, std::string> parseInGameSettings(const QString& text);
// "flicker, shadow acne": pieces split at ",", trimmed, empty ones dropped, in order.
std::vector<std::string> parseArtifacts(const QString& text);
// Milliseconds per frame at the target; a target below 1 counts as 1.
double frameBudget(int targetFPS);
// "<n> frames · <avg> FPS avg · <low> FPS 1% low"
QString recordSummary(const FrameTimeStatistics& stats);

class RecordRunSheet : public QDialog {
    Q_OBJECT
public:
    RecordRunSheet(AppModel& model, Game game, std::vector<double> frameTimes, QWidget* parent = nullptr);

    const std::optional<FrameTimeStatistics>& stats() const { return stats_; }
    // The run Save stores, from what is typed now.
    BenchmarkRun run() const;
    void save();

    QLineEdit* labelField() const { return label_; }
    QLineEdit* sceneField() const { return scene_; }
    QSlider* qualitySlider() const { return quality_; }
    QLabel* qualityLabel() const { return qualityLabel_; }
    QLineEdit* settingsField() const { return settings_; }
    QLineEdit* artifactsField() const { return artifacts_; }
    QCheckBox* crashedToggle() const { return crashed_; }
    PrimaryCapsule* saveButton() const { return save_; }
    QLabel* summaryLabel() const { return summary_; }

private:
    AppModel& model_;
    Game game_;
    std::vector<double> frameTimes_;
    std::optional<FrameTimeStatistics> stats_;
    QLabel* summary_;
    QLineEdit* label_;
    QLineEdit* scene_;
    QSlider* quality_;
    QLabel* qualityLabel_;
    QLineEdit* settings_;
    QLineEdit* artifacts_;
    QCheckBox* crashed_;
    PrimaryCapsule* save_;
};

} // namespace nuvik
