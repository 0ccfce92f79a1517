#include "NuvikApp/Kit/CardStyle.h"

#include "NuvikApp/Kit/Theme.h"

#include <QPainter>

#include <algorithm>

namespace nuvik {

namespace {

// One corner from the point on the first edge to the point on the second: a cubic that starts and
// ends along the edges and reaches further along them than a circular quarter would.
void addCorner(QPainterPath& path, QPointF corner, QPointF alongFirst, QPointF alongSecond, double reach,
               double control) {
    path.cubicTo(corner + alongFirst * control, corner + alongSecond * control, corner + alongSecond * reach);
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) {
        return path;
    }
    const double half = std::min(rect.width(), rect.height()) / 2.0;
    const double r = std::clamp(radius, 0.0, half);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // The smoothing reaches 1.28 radii along each side when there is room, down to a circular corner.
    const double reach = std::min(1.28 * r, half);
    const double k = reach / r;
    const double middle = 0.2929 + (k - 1.0) * 0.025; // how far the curve's midpoint sits from the corner
    const double control = std::max(0.0, (8.0 * middle - k) / 3.0) * r;
    const double l = rect.left(), t = rect.top(), ri = rect.right(), b = rect.bottom();
    path.moveTo(l + reach, t);
    path.lineTo(ri - reach, t);
    addCorner(path, {ri, t}, {-1, 0}, {0, 1}, reach, control);
    path.lineTo(ri, b - reach);
    addCorner(path, {ri, b}, {0, -1}, {-1, 0}, reach, control);
    path.lineTo(l + reach, b);
    addCorner(path, {l, b}, {1, 0}, {0, -1}, reach, control);
    path.lineTo(l, t + reach);
    addCorner(path, {l, t}, {0, 1}, {1, 0}, reach, control);
    path.closeSubpath();
    return path;
}

QPainterPath capsulePath(const QRectF& rect) {
    return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2.0);
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, double lineWidth, const QColor& colour) {
    // The band between the outline and the same outline inset by the line width: exactly a stroke
    // of that width whose path was inset by half of it.
    QPainterPath outer = continuousRoundedRect(rect, radius);
    const QRectF inner = rect.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);
    QPainterPath band = outer;
    if (!inner.isEmpty()) {
        band.addPath(continuousRoundedRect(inner, std::max(0.0, radius - lineWidth)));
    }
    band.setFillRule(Qt::OddEvenFill);
    painter.fillPath(band, colour);
}

double cardCornerRadius(double requested) { return std::clamp(requested, 0.0, 14.0); }

void paintCardStyle(QPainter& painter, const QRectF& rect, double requestedRadius) {
    const double radius = cardCornerRadius(requestedRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect, radius), Color::cardFill);
    strokeInside(painter, rect, radius, 1.0, Color::cardStroke);
    painter.restore();
}

Card::Card(double requestedRadius, QWidget* parent) : QWidget(parent), radius_(requestedRadius) {}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardStyle(painter, QRectF(rect()), radius_);
}

QHash<QString, QImage>& coverImageCache() {
    static QHash<QString, QImage> cache;
    return cache;
}

} // namespace nuvik
