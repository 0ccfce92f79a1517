// Views that draw one glyph: at a fixed size and line weight, or sized like a symbol of a font so it
// can stand in a line of text.
#pragma once

#include "NuvikApp/Kit/Glyph.h"

#include <QBrush>
#include <QFont>
#include <QWidget>

#include <functional>

namespace nuvik {

// The glyph in a size × size square with stroke width size × weight / 16, in its foreground brush.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    GlyphView(Glyph glyph, double size, double weight, QWidget* parent = nullptr);
    void setGlyph(Glyph glyph);
    void setForeground(const QBrush& brush);
    Glyph glyph() const { return glyph_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    double size_;
    double weight_;
    QBrush brush_;
};

// A foreground that may depend on the area it fills (a gradient over the icon's box).
using ForegroundStyle = std::function<QBrush(const QRectF& area)>;
ForegroundStyle solidStyle(const QColor& colour);

// A glyph sized like a symbol of `font`: its box lines up with text, the glyph is 5 % larger than the
// box's shorter side, and the stroke is a tenth of its size.
class Icon : public QWidget {
    Q_OBJECT
public:
    explicit Icon(Glyph glyph, const QFont& font, QWidget* parent = nullptr);
    void setGlyph(Glyph glyph);
    void setForeground(ForegroundStyle style);
    void setForeground(const QColor& colour) { setForeground(solidStyle(colour)); }
    Glyph glyph() const { return glyph_; }
    // The layout box of a symbol in `font`.
    static QSizeF boxSize(const QFont& font);
    // Draws the glyph the way an Icon does, centred in `box`.
    static void paint(QPainter& painter, Glyph glyph, const QRectF& box, const QBrush& brush);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    QFont iconFont_;
    ForegroundStyle style_;
};

} // namespace nuvik
