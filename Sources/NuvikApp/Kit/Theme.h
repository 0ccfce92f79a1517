// The one dark look: the shared colours and gradients, the platform styles they sit beside, the text
// styles, and the application-wide palette and typefaces.
#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QRectF>

class QApplication;
class QWidget;

namespace nuvik {

namespace Color {

inline QColor grey(double level, double opacity = 1.0) { return QColor::fromRgbF(level, level, level, opacity); }

inline const QColor textPrimary = grey(0.94);
inline const QColor textSecondary = grey(0.74);
inline const QColor textTertiary = grey(0.56);
inline const QColor positive = QColor::fromRgbF(0.36, 0.85, 0.60);
inline const QColor caution = QColor::fromRgbF(1.0, 0.82, 0.20);
inline const QColor negative = QColor::fromRgbF(1.0, 0.30, 0.36);
inline const QColor charcoal = grey(0.08);
inline const QColor graphite = grey(0.09);
inline const QColor backdropBlack = grey(0.045);
inline const QColor cardFill = QColor::fromRgbF(1, 1, 1, 0.035);
inline const QColor cardStroke = QColor::fromRgbF(1, 1, 1, 0.09);

// The platform's own styles in the dark scheme: the hierarchical text styles, its grey and red.
inline const QColor primaryStyle = QColor::fromRgbF(1, 1, 1, 0.85);
inline const QColor secondaryStyle = QColor::fromRgbF(1, 1, 1, 0.55);
inline const QColor tertiaryStyle = QColor::fromRgbF(1, 1, 1, 0.25);
inline const QColor standardGrey = QColor(142, 142, 147);
inline const QColor systemRed = QColor(255, 69, 58);

inline QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }
inline QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, opacity); }

} // namespace Color

// Two-stop gradients from the top-leading to the bottom-trailing corner of the area they fill.
namespace LinearGradient {
QLinearGradient chrome(const QRectF& area);
QLinearGradient chromeSoft(const QRectF& area);
} // namespace LinearGradient

namespace Theme {

enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2
};

// Inter for text, JetBrains Mono for the monospaced design; sizes are in points as the views give them.
QFont font(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false);
QFont font(TextStyle style);
// Letter spacing in points, as the views' tracking.
QFont tracked(QFont font, double tracking);

// Fusion with the dark palette, Inter as the application font. Called once by main and by tests.
void applyTheme(QApplication& app);

// Sets the colour a widget's text is drawn in (its WindowText and Text roles).
void setForeground(QWidget& widget, const QColor& colour);

} // namespace Theme

} // namespace nuvik
