// Rounded shapes with continuous corners, and the card look every card and panel wears.
#pragma once

#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QWidget>

class QPainter;

namespace nuvik {

// A rounded rectangle whose corners ease into the straight sides; the radius is limited to half the
// shorter side.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
// A pill: continuous corners of half the height (or width, whichever is shorter).
QPainterPath capsulePath(const QRectF& rect);
// Fills a shape's border band of width `lineWidth` lying wholly inside `rect`.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, double lineWidth, const QColor& colour);

// The radius a card is drawn with: the requested one, at most 14 (and never below 0).
double cardCornerRadius(double requested);
// The card background and its 1-point inner border over `rect`.
void paintCardStyle(QPainter& painter, const QRectF& rect, double requestedRadius);

// A container that paints the card style behind its layout; it adds no padding of its own.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(double requestedRadius, QWidget* parent = nullptr);
    double requestedRadius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

// The process-wide cache of loaded cover images, keyed by the cover file's address. It only grows.
QHash<QString, QImage>& coverImageCache();

} // namespace nuvik
