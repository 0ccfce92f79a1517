/*
 * Shows one setup step as a row, in two stages: setupStepRowContent() turns a step and its state
 * into plain values, and SetupStepRow::set() copies those values into widgets that the constructor
 * made once. Wording and colours are therefore decided in the function, and visibility in set().
 * WizardSteps is separate: a band with the timeline of the wizard's four pages.
 */
#include "NuvikApp/Setup/SetupStepRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikApp/Kit/TimelineSteps.h"

namespace nuvik {

namespace {
using Kind = SetupRunner::State::Kind;
using Step = SetupRunner::Step;
} // namespace

// Touches no widget, so the result depends only on the arguments and the host's wording. The step
// decides symbol and title, the state's kind decides the rest, and fields that a case does not set
// keep their defaults. Neither switch has a default label, which lets the compiler warn about a
// new enumerator that is not handled.
SetupStepRowContent setupStepRowContent(SetupRunner::Step step, const SetupRunner::State& state) {
    SetupStepRowContent c;
    switch (step) {
    case Step::mac:
        c.symbol = QStringLiteral("laptopcomputer");
        c.title = hostText("This Mac");
        break;
    case Step::rosetta:
        c.symbol = QStringLiteral("arrow.triangle.2.circlepath");
        c.title = QStringLiteral("Rosetta 2");
        break;
    case Step::engine:
        c.symbol = QStringLiteral("bolt.fill");
        c.title = QStringLiteral("Game engine");
        break;
    case Step::components:
        c.symbol = QStringLiteral("puzzlepiece.extension.fill");
        c.title = QStringLiteral("Windows components");
        break;
    }
    const QString message = QString::fromStdString(state.text);
    switch (state.kind) {
    // The only kind with a spinner and a fraction. It sets no status symbol or text, because set()
    // hides that area while the spinner shows.
    case Kind::working:
        c.spinner = true;
        c.message = message;
        c.messageColour = Color::secondaryStyle;
        c.fraction = state.fraction;
        break;
    case Kind::done:
        c.statusSymbol = QStringLiteral("checkmark.circle.fill");
        c.status = QStringLiteral("Ready");
        c.statusColour = Color::positive;
        c.message = message;
        c.messageColour = Color::positive;
        break;
    // The failure's text goes into the message under the title; the status beside the title only
    // says that there is a problem.
    case Kind::failed:
        c.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
        c.status = QStringLiteral("Problem");
        c.statusColour = Color::caution;
        c.message = message;
        c.messageColour = Color::caution;
        break;
    case Kind::skipped:
        c.statusSymbol = QStringLiteral("minus.circle");
        c.status = QStringLiteral("Skipped");
        c.statusColour = Color::secondaryStyle;
        c.message = message;
        c.messageColour = Color::secondaryStyle;
        break;
    // Leaves out the state's text, so the message stays unset and set() hides its line.
    case Kind::waiting:
        c.statusSymbol = QStringLiteral("circle");
        c.status = QStringLiteral("To install");
        c.statusColour = Color::secondaryStyle;
        break;
    }
    return c;
}

SetupStepRow::SetupStepRow(SetupRunner::Step step, QWidget* parent) : QWidget(parent), step_(step) {
    // The waiting state serves only to obtain the symbol and title, which depend on the step
    // alone. They are put into the widgets here and set() does not touch them again.
    const SetupStepRowContent fixed = setupStepRowContent(step, SetupRunner::State::waiting());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new Icon(glyphFromSymbolName(fixed.symbol.toStdString()), Theme::font(Theme::TextStyle::title2));
    icon->setForeground([](const QRectF& area) { return QBrush(LinearGradient::chrome(area)); });
    auto* iconColumn = new QWidget;
    iconColumn->setFixedWidth(32);
    auto* iconLayout = new QVBoxLayout(iconColumn);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignHCenter | Qt::AlignTop);
    iconLayout->addStretch(1);
    row->addWidget(iconColumn);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* header = new QHBoxLayout;
    header->addWidget(lineLabel(fixed.title, Theme::TextStyle::headline));
    header->addStretch(1);
    spinner_ = new ProgressIndicator(ProgressIndicator::Size::small);
    header->addWidget(spinner_);
    status_ = new QWidget;
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(4);
    statusIcon_ = new Icon(Glyph::ring, Theme::font(Theme::TextStyle::body));
    statusText_ = lineLabel({}, Theme::TextStyle::body);
    statusRow->addWidget(statusIcon_);
    statusRow->addWidget(statusText_);
    header->addWidget(status_);
    column->addLayout(header);
    detail_ = textLabel({}, Theme::TextStyle::callout, Color::secondaryStyle);
    column->addWidget(detail_);
    bar_ = new QProgressBar;
    // A thousand steps let the bar move by tenths of a percent; set() scales the fraction to
    // match, so the two numbers must change together.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    message_ = textLabel({}, Theme::TextStyle::caption, Color::secondaryStyle);
    column->addWidget(message_);
    column->addWidget(bar_);
    row->addLayout(column, 1);
    set(SetupRunner::State::waiting(), {});
}

// Writes each changing part on every call, so nothing of the previous state is left showing. The
// detail comes from the caller and is independent of the state.
void SetupStepRow::set(const SetupRunner::State& state, const QString& detail) {
    content_ = setupStepRowContent(step_, state);
    detail_->setText(detail);
    spinner_->setVisible(content_.spinner);
    status_->setVisible(!content_.spinner);
    // Spinner and status take turns in the same place. While working there is no symbol to look
    // up, so the hidden status keeps its old contents until the next kind that shows it.
    if (!content_.spinner) {
        statusIcon_->setGlyph(glyphFromSymbolName(content_.statusSymbol.toStdString()));
        statusIcon_->setForeground(content_.statusColour);
        statusText_->setText(content_.status);
        Theme::setForeground(*statusText_, content_.statusColour);
    }
    // What counts is whether a message is set, not whether it has text: a done state with empty
    // text still keeps its line, while a waiting one hides it.
    message_->setVisible(content_.message.has_value());
    message_->setText(content_.message.value_or(QString()));
    Theme::setForeground(*message_, content_.messageColour);
    bar_->setVisible(content_.fraction.has_value());
    // Clamping keeps the value within the bar's range and the cast drops the remainder: 0.4567
    // becomes 456, 1.2 becomes 1000, and a missing fraction becomes 0 on the hidden bar.
    bar_->setValue(static_cast<int>(std::clamp(content_.fraction.value_or(0.0), 0.0, 1.0) * 1000));
}

QString SetupStepRow::detail() const { return detail_->text(); }

// The page's raw value is handed to the timeline as the current step, so the numbers 0 to 3 given
// here have to agree with the values of WizardPage.
WizardSteps::WizardSteps(WizardPage current, QWidget* parent)
    : QWidget(parent), timeline_(new TimelineSteps({{0, QStringLiteral("Welcome"), {}, {}},
                                                    {1, QStringLiteral("Terms"), {}, {}},
                                                    {2, QStringLiteral("Install"), {}, {}},
                                                    {3, QStringLiteral("Ready"), {}, {}}},
                                                   rawValue(current), true, 16)) {
    // The timeline keeps this width and is centred by the row below, so a wider window only widens
    // the band around it.
    timeline_->setFixedWidth(520);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 14, 0, 10);
    row->addWidget(timeline_, 0, Qt::AlignHCenter);
}

// Only the position changes; the steps and their titles stay as the constructor made them.
void WizardSteps::setCurrent(WizardPage current) { timeline_->setCurrent(rawValue(current)); }

void WizardSteps::paintEvent(QPaintEvent*) {
    // A faintly tinted band behind the timeline.
    QPainter painter(this);
    // Qt paints a parent before its children, so the fill ends up behind the timeline and not over
    // it.
    painter.fillRect(rect(), Color::white(0.03));
}

} // namespace nuvik
