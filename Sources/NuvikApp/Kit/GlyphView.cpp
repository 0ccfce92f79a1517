/*
 * Shows a single glyph as a fixed-size widget that takes no part in the drawing itself: both
 * widgets work out a centred square and pass it to paintGlyph. GlyphView uses the size and weight
 * it was given, while Icon derives its box from a font and asks its style for a brush at each
 * paint. Setters store the new value and request a repaint without touching the layout.
 */
#include "NuvikApp/Kit/GlyphView.h"

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace nuvik {

GlyphView::GlyphView(Glyph glyph, double size, double weight, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), weight_(weight), brush_(Color::primaryStyle) {
    // Rounded up so a fractional size fits: 15.5 gives a 16 pixel widget, and paintEvent insets
    // the square by 0.25 on each side.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setSpoken(*this, Spoken::hidden);
}

void GlyphView::setGlyph(Glyph glyph) {
    glyph_ = glyph;
    update();
}

void GlyphView::setForeground(const QBrush& brush) {
    brush_ = brush;
    update();
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
    paintGlyph(painter, glyph_, square, weight_, brush_);
}

ForegroundStyle solidStyle(const QColor& colour) {
    // Captures the colour by value, so the style can outlive the argument.
    return [colour](const QRectF&) { return QBrush(colour); };
}

Icon::Icon(Glyph glyph, const QFont& font, QWidget* parent)
    : QWidget(parent), glyph_(glyph), iconFont_(font), style_(solidStyle(Color::primaryStyle)) {
    const QSizeF box = boxSize(font);
    setFixedSize(static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height())));
    setAttribute(Qt::WA_TranslucentBackground);
    setSpoken(*this, Spoken::hidden);
}

void Icon::setGlyph(Glyph glyph) {
    glyph_ = glyph;
    update();
}

// The style is called at each paint and must not be empty, since calling an empty std::function
// throws.
void Icon::setForeground(ForegroundStyle style) {
    style_ = std::move(style);
    update();
}

QSizeF Icon::boxSize(const QFont& font) {
    // A symbol's square sits on the cap height with a little overshoot above and below.
    const double side = std::round(QFontMetricsF(font).capHeight() * 1.5);
    return {side, side};
}

void Icon::paint(QPainter& painter, Glyph glyph, const QRectF& box, const QBrush& brush) {
    // A box of 14 gives a square of 14.7 and a stroke of 1.47. The square sticks out of the box a
    // little, but the drawings leave a margin inside their grid.
    const double size = 1.05 * std::min(box.width(), box.height());
    const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    paintGlyph(painter, glyph, square, 1.6, brush);
}

QSize Icon::sizeHint() const { return size(); }

void Icon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    paint(painter, glyph_, box, style_(box));
}

} // namespace nuvik
