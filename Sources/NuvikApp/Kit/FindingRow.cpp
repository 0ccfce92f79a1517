/*
 * Shows a diagnostic finding as an icon beside a column of texts. The constructor builds the
 * widgets empty and then calls setFinding, the same route that later updates take. ClampedText
 * counts and paints its lines through one layout helper, so the height it asks for matches what it
 * draws. The row shows the finding it is given as it stands; findingAsShown makes an adjusted copy
 * for callers that need one.
 */
#include "NuvikApp/Kit/FindingRow.h"

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikCore/Diagnostics/LogRules.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace nuvik {

namespace {

// Lays `text` out at `width` and returns the lines (at most `maxLines`; 0 means all).
std::vector<QTextLine> layoutLines(QTextLayout& layout, double width, int maxLines) {
    // The returned lines refer to `layout`, which must outlive them.
    std::vector<QTextLine> lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    // Text past the limit is never laid out, so it ends without an ellipsis.
    while (maxLines <= 0 || static_cast<int>(lines.size()) < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The height of a line is known only once its width is set, so `y` advances after this.
        // The floor of 1 covers a widget that has no width yet.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.push_back(line);
    }
    layout.endLayout();
    return lines;
}

// A finding quotes paths and names, which may hold no space to break at: its lines break anywhere
// rather than widen the page.
ElidedLabel* wrappingLabel(const QFont& font, const QColor& colour) {
    // The label starts without a parent; the layout it is added to hands it to the row, which then
    // owns it.
    auto* label = new ElidedLabel({}, font, colour);
    label->setMaximumLines(0);
    // The label's default is vertical centring; this starts the text at the top, level with the
    // icon.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

ClampedText::ClampedText(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(maxLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSpoken(*this, Spoken::text);
    setAccessibleName(text_);
}

void ClampedText::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

int ClampedText::visibleLineCount(int width) const {
    // Explicit line breaks are kept as separate lines, as the text shows them.
    QString shown = text_;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font());
    return static_cast<int>(layoutLines(layout, width, maxLines_).size());
}

int ClampedText::heightForWidth(int width) const {
    // Empty text still takes the height of one line.
    const int lines = std::max(1, visibleLineCount(width));
    // Rounding up comes after the multiplication: two lines of 12.4 need 25 pixels, not 26.
    return static_cast<int>(std::ceil(lines * QFontMetricsF(font()).lineSpacing()));
}

QSize ClampedText::sizeHint() const {
    // An advance of 200.3 gives a width of 202, the extra pixel keeping the line from wrapping on
    // rounding. Text wider than 480 is capped there and gets the height of its wrapped lines.
    const int width = std::min(480, static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1);
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const { return {20, static_cast<int>(QFontMetricsF(font()).lineSpacing())}; }

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QString shown = text_;
    // This has to match the replacement in visibleLineCount, or the lines drawn could differ from
    // the lines counted.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font());
    for (const QTextLine& line : layoutLines(layout, width(), maxLines_)) {
        // Each line already carries its own position, so the offset is zero.
        line.draw(&painter, QPointF(0, 0));
    }
}

// Works on a copy, so the caller's finding keeps its full suggestion.
DiagnosticFinding findingAsShown(const DiagnosticFinding& finding, bool fixesShown) {
    DiagnosticFinding shown = finding;
    if (!fixesShown)
        shown.suggestion = DiagnosticService::suggestionWithoutFixes(shown.suggestion);
    return shown;
}

FindingRow::FindingRow(const DiagnosticFinding& finding, QWidget* parent)
    : QWidget(parent), icon_(new Icon(Glyph::ring, Theme::font(Theme::TextStyle::callout))) {
    QFont titleFont = Theme::font(Theme::TextStyle::callout);
    titleFont.setWeight(QFont::Bold);
    title_ = wrappingLabel(titleFont, Color::primaryStyle);
    detail_ = wrappingLabel(Theme::font(Theme::TextStyle::callout), Color::secondaryStyle);
    suggestion_ = wrappingLabel(Theme::font(Theme::TextStyle::callout), Color::textPrimary);
    evidence_ = new ClampedText(QString(), 2);
    evidence_->setFont(Theme::font(10, QFont::Normal, true));
    Theme::setForeground(*evidence_, Color::tertiaryStyle);

    // A fixed width makes the texts of stacked rows start at the same place, whatever the glyph's
    // width.
    auto* iconFrame = new QWidget;
    iconFrame->setFixedWidth(18);
    auto* iconLayout = new QVBoxLayout(iconFrame);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon_, 0, Qt::AlignHCenter | Qt::AlignTop);
    iconLayout->addStretch(1);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{title_, detail_, suggestion_, evidence_}) {
        texts->addWidget(w);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    row->addWidget(iconFrame);
    // The texts get the stretch, so they take all the width the icon leaves. Adding this layout
    // also gives the labels their parent.
    row->addLayout(texts, 1);
    // As tall as its wrapped lines need at its width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // This comes last because it uses every child, and because showing a label that has no parent
    // yet would open it as a window of its own.
    setFinding(finding);
}

void FindingRow::setFinding(const DiagnosticFinding& finding) {
    finding_ = finding;
    icon_->setGlyph(glyphFromSymbolName(symbolName(finding.severity)));
    icon_->setForeground(colour(finding.severity));
    title_->setText(QString::fromStdString(finding.title));
    detail_->setText(QString::fromStdString(finding.detail));
    suggestion_->setText(QString::fromStdString(finding.suggestion));
    // A hidden label takes no room in the layout, so no gap is left for a missing suggestion.
    suggestion_->setVisible(!finding.suggestion.empty());
    evidence_->setText(QString::fromStdString(finding.evidence.value_or(std::string())));
    // Presence decides here, not content: evidence that is present but empty still takes a line.
    // shownLineCount applies the same test.
    evidence_->setVisible(finding.evidence.has_value());
}

// Counts fields, not wrapped lines: a finding with a suggestion and no evidence gives 3, however
// far its detail wraps.
int FindingRow::shownLineCount() const {
    return 2 + (finding_.suggestion.empty() ? 0 : 1) + (finding_.evidence ? 1 : 0);
}

const char* FindingRow::symbolName(DiagnosticFinding::Severity severity) {
    switch (severity) {
    case DiagnosticFinding::Severity::info:
        return "info.circle.fill";
    case DiagnosticFinding::Severity::warning:
        return "exclamationmark.triangle.fill";
    case DiagnosticFinding::Severity::error:
        return "xmark.octagon.fill";
    }
    // A value outside the three cases gets the info symbol, and colour() falls back to the info
    // colour to match.
    return "info.circle.fill";
}

QColor FindingRow::colour(DiagnosticFinding::Severity severity) {
    switch (severity) {
    case DiagnosticFinding::Severity::info:
        return Color::textSecondary;
    case DiagnosticFinding::Severity::warning:
        return Color::caution;
    case DiagnosticFinding::Severity::error:
        return Color::negative;
    }
    return Color::textSecondary;
}

} // namespace nuvik
