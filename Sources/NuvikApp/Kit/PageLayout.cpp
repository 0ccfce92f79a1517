/*
 * Builds the pieces of a page from plain Qt widgets, and adds two helpers: one rasterises a glyph
 * into an icon, the other asks a modal question. Both label functions go through one shared
 * builder and differ in wrapping alone. The scrolling page nests a padded column inside an outer
 * layout, so a header can span the full width while items keep their margins. A question goes
 * first to a process-wide hook, and a message box is built when that hook is empty.
 */
#include "NuvikApp/Kit/PageLayout.h"

#include <QFrame>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nuvik {

namespace {

QLabel* makeLabel(const QString& text, Theme::TextStyle style, const QColor& colour,
                  std::optional<QFont::Weight> weight, bool wrap) {
    auto* label = new QLabel(text);
    // Plain format turns off Qt's rich-text detection, so a text such as "<b>x</b>" appears
    // literally.
    label->setTextFormat(Qt::PlainText);
    QFont font = Theme::font(style);
    if (weight)
        font.setWeight(*weight);
    label->setFont(font);
    label->setWordWrap(wrap);
    Theme::setForeground(*label, colour);
    return label;
}

} // namespace

QLabel* textLabel(const QString& text, Theme::TextStyle style, const QColor& colour,
                  std::optional<QFont::Weight> weight) {
    return makeLabel(text, style, colour, weight, true);
}

QLabel* lineLabel(const QString& text, Theme::TextStyle style, const QColor& colour,
                  std::optional<QFont::Weight> weight) {
    return makeLabel(text, style, colour, weight, false);
}

QFrame* hairline(double opacity) {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    QColor colour = Color::cardStroke;
    // Scales the stroke's own alpha rather than replacing it: an alpha of 0.2 at opacity 0.5
    // becomes 0.1. The ARGB name below is needed because the default colour name drops alpha.
    colour.setAlphaF(colour.alphaF() * opacity);
    line->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(colour.name(QColor::HexArgb)));
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

ScrollPage::ScrollPage(QWidget* parent) : QScrollArea(parent), body_(new QWidget), outer_(new QVBoxLayout(body_)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    column_ = new QVBoxLayout;
    column_->setContentsMargins(28, 28, 28, 28);
    column_->setSpacing(18);
    outer_->addLayout(column_);
    // The stretch takes up spare height, so a short column stays at the top of the viewport.
    outer_->addStretch(1);
    setWidget(body_);
}

// Index 0 puts the header above the column. A second call would add another header above the
// first, not replace it.
void ScrollPage::setHeader(QWidget* header) {
    outer_->insertWidget(0, header);
    // The header keeps 12 points below itself; the first card follows 18 points under it.
    column_->setContentsMargins(28, 6, 28, 28);
}

void ScrollPage::addItem(QWidget* item) { column_->addWidget(item); }

} // namespace nuvik

#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace nuvik {

QIcon glyphIcon(Glyph glyph, const QColor& colour, int size) {
    // Twice the pixels at a ratio of 2 keeps drawing in logical units: size 14 gives a 28-pixel
    // pixmap painted as a 14 by 14 area.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlyph(painter, glyph, QRectF(0, 0, size, size), 1.6, colour);
    painter.end();
    return QIcon(pixmap);
}

namespace {
// One slot, created on first use and returned by reference so that the setter can assign to it.
std::function<int(const ConfirmationRequest&)>& confirmationHook() {
    static std::function<int(const ConfirmationRequest&)> hook;
    return hook;
}
} // namespace

void setConfirmationHook(std::function<int(const ConfirmationRequest&)> hook) { confirmationHook() = std::move(hook); }

int askConfirmation(QWidget* parent, const ConfirmationRequest& request) {
    if (confirmationHook())
        return confirmationHook()(request);
    QMessageBox box(parent);
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::NoIcon);
    box.setText(request.title);
    box.setInformativeText(request.message);
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < request.buttons.size(); ++i) {
        // Cancel is tested first: a button named by both indices gets the reject role, yet is
        // still drawn red below. The default index of -1 matches no button.
        const QMessageBox::ButtonRole role = i == request.cancelIndex        ? QMessageBox::RejectRole
                                             : i == request.destructiveIndex ? QMessageBox::DestructiveRole
                                                                             : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(request.buttons[i], role);
        if (i == request.destructiveIndex) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, Color::negative);
            button->setPalette(palette);
        }
        buttons.push_back(button);
    }
    box.exec();
    // Buttons are matched by pointer, since the box may arrange them by role in a different order
    // from the request.
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
        if (box.clickedButton() == buttons[static_cast<std::size_t>(i)])
            return i;
    return request.cancelIndex;
}

} // namespace nuvik
