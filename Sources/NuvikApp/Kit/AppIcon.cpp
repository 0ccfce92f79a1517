/*
 * Supplies the application's icon at a requested size, taking the window icon if there is one and
 * otherwise painting a play glyph on a dark rounded tile.
 */
#include "NuvikApp/Kit/AppIcon.h"

#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/Glyph.h"
#include "NuvikApp/Kit/Theme.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

namespace nuvik {

QPixmap appIconImage(int size) {
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) {
        return icon.pixmap(size, size);
    }
    // The pixmap holds size × ratio device pixels, while the drawing below stays in logical units.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    QLinearGradient body(tile.topLeft(), tile.bottomLeft());
    body.setColorAt(0, Color::grey(0.20));
    body.setColorAt(1, Color::grey(0.06));
    painter.fillPath(continuousRoundedRect(tile, tile.width() * 0.225), body);
    // The rim grows with the icon but stays at least one unit wide: size 176 gives 2, size 44
    // gives 1.
    strokeInside(painter, tile, tile.width() * 0.225, std::max(1.0, size / 88.0), Color::white(0.14));
    const double glyph = tile.width() * 0.62;
    const QRectF square(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph);
    paintGlyph(painter, Glyph::play, square, 1.2, LinearGradient::chrome(square));
    return pixmap;
}

} // namespace nuvik
