// Two small pieces of the first-run wizard: the step header (a timeline of its four pages) and one
// row of its install page, a step of the one-click setup with its state.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

#include "NuvikApp/Model/AppSheet.h"
#include "NuvikCore/Installers/SetupRunner.h"

class QLabel;
class QProgressBar;

namespace nuvik {

class Icon;
class ProgressIndicator;
class TimelineSteps;

struct SetupStepRowContent {
    QString symbol;
    QString title;
    // The status label: a spinner while working, else a glyph and a word.
    bool spinner = false;
    QString statusSymbol;
    QString status;
    QColor statusColour;
    // The line under the detail; none while waiting.
    std::optional<QString> message;
    QColor messageColour;
    // working with a fraction: a bar labelled with the message.
    std::optional<double> fraction;
};

SetupStepRowContent setupStepRowContent(SetupRunner::Step step, const SetupRunner::State& state);

class SetupStepRow : public QWidget {
    Q_OBJECT
public:
    SetupStepRow(SetupRunner::Step step, QWidget* parent = nullptr);
    void set(const SetupRunner::State& state, const QString& detail);
    const SetupStepRowContent& content() const { return content_; }
    QString detail() const;

private:
    SetupRunner::Step step_;
    SetupStepRowContent content_;
    ProgressIndicator* spinner_;
    QWidget* status_;
    Icon* statusIcon_;
    QLabel* statusText_;
    QLabel* detail_;
    QLabel* message_;
    QProgressBar* bar_;
};

// The wizard's four pages as a timeline, the current one marked.
class WizardSteps : public QWidget {
    Q_OBJECT
public:
    explicit WizardSteps(WizardPage current, QWidget* parent = nullptr);
    void setCurrent(WizardPage current);
    TimelineSteps* timeline() const { return timeline_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineSteps* timeline_;
};

} // namespace nuvik
