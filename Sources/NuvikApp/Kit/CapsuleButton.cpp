/*
 * Sizes and paints the capsule buttons and the caption label. The base class measures the label
 * for the size hint and draws it centred; each capsule passes its own font to both steps, then
 * paints its own background beneath. The two treat the disabled state differently: the filled
 * capsule fades as a finished picture, the outlined one fades its label alone.
 */
#include "NuvikApp/Kit/CapsuleButton.h"

#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace nuvik {

namespace {

constexpr double glyphGap = 6;

QFont primaryFont() { return Theme::font(13.5, QFont::DemiBold); }
QFont ghostFont() { return Theme::font(13, QFont::Medium); }

} // namespace

CapsuleButtonBase::CapsuleButtonBase(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButtonBase::setGlyph(std::optional<Glyph> glyph) {
    glyph_ = glyph;
    updateGeometry();
    update();
}

// Clicks in the corners of the rectangle, outside the rounded ends, do not count as hits.
bool CapsuleButtonBase::hitButton(const QPoint& pos) const { return capsulePath(QRectF(rect())).contains(pos); }

// Adds up text, padding on both sides and, with a glyph, its box and the gap. A 60.3 wide title
// with padding 18 and a 14 wide glyph needs 60.3 + 36 + 14 + 6 = 116.3, rounded up to 117 so that
// the label is not squeezed. The gap is dropped when the title is empty.
QSize CapsuleButtonBase::capsuleSizeHint(const QFont& font, double padding, double height) const {
    const QFontMetricsF metrics(font);
    double width = metrics.horizontalAdvance(text()) + 2 * padding;
    if (glyph_) {
        width += Icon::boxSize(font).width() + (text().isEmpty() ? 0 : glyphGap);
    }
    return {static_cast<int>(std::ceil(width)), static_cast<int>(height)};
}

// The total width must be worked out as in capsuleSizeHint, with the same font, or the label no
// longer fits the padding.
void CapsuleButtonBase::paintLabel(QPainter& painter, const QRectF& area, const QFont& font,
                                   const QColor& colour) const {
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text());
    const QSizeF box = glyph_ ? Icon::boxSize(font) : QSizeF();
    const double total = textWidth + (glyph_ ? box.width() + (text().isEmpty() ? 0 : glyphGap) : 0);
    double x = area.center().x() - total / 2;
    if (glyph_) {
        Icon::paint(painter, *glyph_, QRectF(QPointF(x, area.center().y() - box.height() / 2), box), colour);
        x += box.width() + glyphGap;
    }
    painter.setFont(font);
    painter.setPen(colour);
    // The extra unit of width keeps rounding in the text measurement from clipping the last
    // letter.
    painter.drawText(QRectF(x, area.top(), textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// An invalid tint, the default argument, stands for the primary text colour.
PrimaryCapsule::PrimaryCapsule(const QString& title, const QColor& tint, QWidget* parent)
    : CapsuleButtonBase(title, parent), tint_(tint.isValid() ? tint : Color::textPrimary) {}

void PrimaryCapsule::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

// The comparison is exact, so a shade merely close to the negative colour still gets dark ink.
QColor PrimaryCapsule::labelColour(const QColor& tint) { return tint == Color::negative ? Qt::white : Color::charcoal; }

QSize PrimaryCapsule::sizeHint() const { return capsuleSizeHint(primaryFont(), 18, 36); }

void PrimaryCapsule::paintEvent(QPaintEvent*) {
    const bool pressed = isDown();
    const QRectF bounds(rect());
    auto paintContent = [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (pressed) {
            // Shrinks to 98 % about the centre while held.
            painter.translate(bounds.center());
            painter.scale(0.98, 0.98);
            painter.translate(-bounds.center());
        }
        QColor fill = tint_;
        // Pressing scales the tint's own alpha, so a tint at 0.5 drops to 0.4 and a translucent
        // one stays translucent.
        fill.setAlphaF(fill.alphaF() * (pressed ? 0.8 : 1.0));
        painter.fillPath(capsulePath(bounds), fill);
        paintLabel(painter, bounds, primaryFont(), labelColour(tint_));
    };
    QPainter painter(this);
    if (isEnabled()) {
        paintContent(painter);
        return;
    }
    // Disabled: the finished button at half opacity, so the ink does not show the fill through it.
    const qreal ratio = devicePixelRatioF();
    // The layer has the widget's device pixel ratio, so a disabled button stays as sharp as an
    // enabled one.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // Scoped so that this painter has finished with the layer before the layer is drawn.
        QPainter layerPainter(&layer);
        paintContent(layerPainter);
    }
    painter.setOpacity(0.5);
    painter.drawImage(QPointF(0, 0), layer);
}

GhostCapsule::GhostCapsule(const QString& title, QWidget* parent) : CapsuleButtonBase(title, parent) {}

QSize GhostCapsule::sizeHint() const { return capsuleSizeHint(ghostFont(), 14, 32); }

void GhostCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    painter.fillPath(capsulePath(bounds), Color::white(isDown() ? 0.12 : 0.05));
    strokeInside(painter, bounds, bounds.height() / 2, 1.0, Color::white(0.14));
    // Read from the active group whatever the button's state, so that the 0.45 below is the only
    // dimming and does not add to the palette's disabled colour.
    QColor label = palette().color(QPalette::Active, QPalette::ButtonText);
    label.setAlphaF(label.alphaF() * (isEnabled() ? 1.0 : 0.45));
    paintLabel(painter, bounds, ghostFont(), label);
}

Kicker::Kicker(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QFont font = Theme::tracked(Theme::font(10.5, QFont::Medium, true), 1.4);
    // Capitals come from the font, so text() still returns the caption as it was given.
    font.setCapitalization(QFont::AllUppercase);
    setFont(font);
    setTextFormat(Qt::PlainText);
    Theme::setForeground(*this, Color::secondaryStyle);
}

} // namespace nuvik
