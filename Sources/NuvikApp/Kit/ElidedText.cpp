/*
 * Fits text to a width by eliding it on one line or wrapping it, and paints the result. The
 * label's height, tooltip and painting all go through layOut, so they agree on where the text is
 * cut; no lines are stored, and each query lays the text out again with the current font and
 * width. The combo box helper stands apart: it sets the box's own eliding and follows its model's
 * signals to keep the tooltips current.
 */
#include "NuvikApp/Kit/ElidedText.h"

#include "NuvikApp/Kit/Accessibility.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QPainter>
#include <QStandardItemModel>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace nuvik {

namespace {

// What layOut returns holds at least one line, even for empty text, and the height sums rely on
// that.
struct Lines {
    QStringList lines;
    bool elided = false;
};

Lines layOut(const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode mode) {
    const QFontMetrics metrics(font);
    width = std::max(width, 1);
    if (maxLines == 1) {
        const QString shown = metrics.elidedText(text, mode, width);
        return {{shown}, shown != text};
    }
    Lines result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line has no settled length until its width is set, so this comes before textLength()
        // is read.
        line.setLineWidth(width);
        // With a limit of 3, two lines are added whole and the third takes this branch. A limit of
        // 0 never does.
        if (maxLines > 0 && result.lines.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, elided.
            const QString rest = text.mid(line.textStart()).simplified();
            // The rest may hold line breaks, which simplified() turns into spaces so that it fits
            // one line. Comparing with that simplified text keeps collapsed spaces from counting
            // as a cut.
            result.lines << metrics.elidedText(rest, mode, width);
            result.elided = result.lines.back() != rest;
            break;
        }
        result.lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (result.lines.isEmpty())
        result.lines << QString();
    return result;
}

} // namespace

QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode mode) {
    return layOut(text, font, width, maxLines, mode).lines;
}

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour) {
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A screen reader says the whole text, however much of it shows.
    setSpoken(*this, Spoken::text);
    setAccessibleName(text_);
}

// The tooltip is worked out for the present width; if the new text leads to a resize, resizeEvent
// works it out again.
void ElidedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    updateToolTip();
    update();
}

void ElidedLabel::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void ElidedLabel::setMaximumLines(int lines) {
    maxLines_ = std::max(lines, 0);
    // Wrapped, it takes the height its lines need at the width it gets.
    QSizePolicy policy = sizePolicy();
    // The policy has to say the same as hasHeightForWidth(). Minimum lets a wrapped label grow
    // past its hint, while a single line stays fixed.
    policy.setHeightForWidth(maxLines_ != 1);
    policy.setVerticalPolicy(maxLines_ != 1 ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    setSizePolicy(policy);
    updateGeometry();
    updateToolTip();
    update();
}

// The mode changes only which characters of a cut line remain, not the number of lines, so the
// geometry stands.
void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    updateToolTip();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QStringList ElidedLabel::shownLines() const { return elidedLines(text_, font(), width(), maxLines_, mode_); }

bool ElidedLabel::isElided() const { return layOut(text_, font(), width(), maxLines_, mode_).elided; }

// The hint is for the whole text on one line, even when the label wraps; the wrapped height comes
// from heightForWidth.
QSize ElidedLabel::sizeHint() const {
    // Whole pixels that cover the text's fractional advance, which decides the cut.
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), QFontMetrics(font()).height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // A wrapping label may be narrow, but not below one line; a single one keeps room for "…".
    return {40, metrics.height()};
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    const auto lines = static_cast<int>(elidedLines(text_, font(), width, maxLines_, mode_).size());
    // Spacing counts only between lines: three lines with a spacing of 18 and a height of 16 take
    // 2 * 18 + 16 = 52. paintEvent uses the same sum to place the block.
    return metrics.lineSpacing() * (lines - 1) + metrics.height();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour_);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QStringList lines = shownLines();
    const int total = metrics.lineSpacing() * (static_cast<int>(lines.size()) - 1) + metrics.height();
    // Top alignment keeps 0. A centred block taller than the widget starts above it: 52 in a
    // height of 40 gives -6, cutting both ends equally.
    int top = 0;
    if (alignment_ & Qt::AlignVCenter)
        top = (height() - total) / 2;
    else if (alignment_ & Qt::AlignBottom)
        top = height() - total;
    const Qt::Alignment horizontal = alignment_ & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        painter.drawText(QRect(0, top, width(), metrics.height()), int(horizontal | Qt::AlignVCenter), line);
        top += metrics.lineSpacing();
    }
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateToolTip();
}

// An empty tooltip shows nothing, so text that fits has none.
void ElidedLabel::updateToolTip() { setToolTip(isElided() ? text_ : QString()); }

void elideLongItems(QComboBox& picker, int characters) {
    // This policy takes the width from the minimum contents length instead of the longest row.
    picker.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker.setMinimumContentsLength(characters);
    if (picker.view())
        picker.view()->setTextElideMode(Qt::ElideMiddle);
    QComboBox* box = &picker;
    auto tipRows = [box](int first, int last) {
        for (int row = first; row <= last && row < box->count(); ++row) {
            const QString text = box->itemText(row);
            // Writing a tooltip changes the model's data and can raise dataChanged again; skipping
            // equal values ends that loop.
            if (box->itemData(row, Qt::ToolTipRole).toString() != text)
                box->setItemData(row, text, Qt::ToolTipRole);
        }
    };
    tipRows(0, picker.count() - 1);
    // The hooks go on the model the picker holds now, so a custom model has to be set before this
    // call.
    QAbstractItemModel* model = picker.model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, box,
                     [tipRows](const QModelIndex&, int first, int last) { tipRows(first, last); });
    // A row can be inserted first and get its text later. An empty role list means that anything
    // may have changed, so it counts as a text change.
    QObject::connect(model, &QAbstractItemModel::dataChanged, box,
                     [tipRows](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                         if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole))
                             tipRows(from.row(), to.row());
                     });
    // The closed picker shows the chosen row whole when it is cut.
    auto tipCurrent = [box] { box->setToolTip(box->currentText()); };
    QObject::connect(box, &QComboBox::currentTextChanged, box, tipCurrent);
    // The row already chosen raises no change signal, so its tooltip is set here.
    tipCurrent();
}

} // namespace nuvik
