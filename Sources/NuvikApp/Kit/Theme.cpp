/*
 * Supplies the application's gradients and fonts, and installs its dark look. Every font request
 * ends in one function that picks the families and converts the size for the primary screen's DPI,
 * so all text scales by the same rule. The application-wide setup installs a style, a palette and
 * a default font; single widgets can then have their text colour changed on top of that palette.
 */
#include "NuvikApp/Kit/Theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>

namespace nuvik {

namespace {

// The gradient runs corner to corner in the coordinates of `area`, so it must be built for the
// very rectangle it will fill.
QLinearGradient twoStop(const QRectF& area, const QColor& start, const QColor& end) {
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    return gradient;
}

// The views give sizes in points at 72 per inch; Qt's point sizes follow the screen's logical DPI.
double fontPointSize(double size) {
    // Used when there is no primary screen. At 96 DPI a size of 13 becomes 13 * 72 / 96 = 9.75
    // points; at 72 DPI it stays 13.
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dpi = screen->logicalDotsPerInchY();
    }
    return size * 72.0 / dpi;
}

} // namespace

QLinearGradient LinearGradient::chrome(const QRectF& area) {
    return twoStop(area, Color::grey(0.98), Color::grey(0.76));
}

QLinearGradient LinearGradient::chromeSoft(const QRectF& area) {
    return twoStop(area, Color::grey(0.96), Color::grey(0.80));
}

QFont Theme::font(double size, QFont::Weight weight, bool monospaced) {
    QFont font;
    if (monospaced) {
        // Families are tried in order, so a system without the first falls back to the generic
        // one; the style hint guides Qt's matching if neither is found.
        font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
    } else {
        font.setFamilies({QStringLiteral("Inter"), QStringLiteral("sans-serif")});
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSizeF(fontPointSize(size));
    font.setWeight(weight);
    return font;
}

// Headline is the one style that sets its own weight; it has the same size as body. Footnote,
// caption and caption2 all give size 10, so callers must tell them apart by weight or colour.
QFont Theme::font(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return font(26);
    case TextStyle::title:
        return font(22);
    case TextStyle::title2:
        return font(17);
    case TextStyle::title3:
        return font(15);
    case TextStyle::headline:
        return font(13, QFont::Bold);
    case TextStyle::body:
        return font(13);
    case TextStyle::callout:
        return font(12);
    case TextStyle::subheadline:
        return font(11);
    case TextStyle::footnote:
        return font(10);
    case TextStyle::caption:
        return font(10);
    case TextStyle::caption2:
        return font(10);
    }
    return font(13);
}

// Works on its own copy, so the caller's font is unchanged. The spacing is an absolute amount
// added after each letter, not a percentage, and a negative value draws letters closer together.
QFont Theme::tracked(QFont font, double tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

void Theme::applyTheme(QApplication& app) {
    // The application takes ownership of the style object.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    const QColor window = Color::grey(0.11);
    const QColor base = Color::grey(0.08);
    const QColor text = Color::textPrimary;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, Color::grey(0.13));
    palette.setColor(QPalette::ToolTipBase, Color::grey(0.16));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, Color::grey(0.45));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, Color::grey(0.18));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Color::negative);
    palette.setColor(QPalette::Link, Color::textPrimary);
    palette.setColor(QPalette::LinkVisited, Color::textSecondary);
    palette.setColor(QPalette::Highlight, Color::grey(0.34));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, Color::grey(0.24));
    palette.setColor(QPalette::Midlight, Color::grey(0.20));
    palette.setColor(QPalette::Mid, Color::grey(0.14));
    palette.setColor(QPalette::Dark, Color::grey(0.06));
    palette.setColor(QPalette::Shadow, Qt::black);
    const QColor disabled = Color::grey(0.45);
    // The calls above name no colour group and so set the disabled colours too. These overrides
    // therefore have to come after them, or disabled text would look enabled.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    app.setPalette(palette);
    app.setFont(font(13));
}

// Starts from the widget's current palette so that its other roles survive. Both text roles are
// set because labels draw with WindowText while text-entry widgets use Text. The colour goes to
// every group, so the widget doesn't dim when disabled.
void Theme::setForeground(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

} // namespace nuvik
