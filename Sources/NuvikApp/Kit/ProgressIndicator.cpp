/*
 * Draws a ring of fading spokes and turns it by advancing a phase on a timer. The timer runs only
 * between show and hide, so a hidden indicator causes no repaints. Each paint derives every
 * spoke's angle and opacity from the current phase.
 */
#include "NuvikApp/Kit/ProgressIndicator.h"

#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Platform/ReduceMotion.h"

#include <QPainter>

#include <cmath>

namespace nuvik {

namespace {
constexpr int spokes = 8;
}

ProgressIndicator::ProgressIndicator(Size size, QWidget* parent) : QWidget(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Eight steps of 100 ms make one turn in 0.8 seconds.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % spokes;
        update();
    });
}

int ProgressIndicator::diameter(Size size) {
    switch (size) {
    case Size::mini:
        return 10;
    case Size::small:
        return 16;
    case Size::regular:
        return 24;
    }
    return 16;
}

QSize ProgressIndicator::sizeHint() const { return {diameter(size_), diameter(size_)}; }

// The motion setting is read on each show, so a change made while visible takes effect at the next
// show.
void ProgressIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // With reduced motion the spokes stand still; they still say that work goes on.
    if (!reduceMotion())
        timer_.start();
}

void ProgressIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void ProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double d = diameter(size_);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double outer = d / 2.0;
    const double inner = outer * 0.45;
    // The floor keeps small spokes visible: diameter 10 would give 1.11 and gets 1.2, while 24
    // gives 2.67.
    const double weight = std::max(1.2, d / 9.0);
    for (int i = 0; i < spokes; ++i) {
        // Subtracting a quarter turn puts spoke 0 at the top.
        const double angle = 2 * M_PI * i / spokes - M_PI / 2;
        // The newest spoke brightest, fading behind it.
        const int age = (phase_ - i + spokes) % spokes;
        QColor colour = Color::textSecondary;
        // Alpha runs from 1.0 at age 0 to 0.2 at age 7. With phase 2, spoke 5 has age (2 - 5 + 8)
        // % 8 = 5 and alpha of about 0.43.
        colour.setAlphaF(1.0 - 0.8 * age / (spokes - 1));
        painter.setPen(QPen(colour, weight, Qt::SolidLine, Qt::RoundCap));
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The round cap reaches half the pen width past the end point, so the line stops that much
        // short of the rim.
        painter.drawLine(centre + direction * inner, centre + direction * (outer - weight / 2));
    }
}

} // namespace nuvik
