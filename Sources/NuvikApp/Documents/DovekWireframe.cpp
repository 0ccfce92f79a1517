#include "NuvikApp/Documents/DovekWireframe.h"

#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/DovekMark.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Platform/ReduceMotion.h"

#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace nuvik {

namespace {

constexpr double secondsFrom1970To2001 = 978307200.0;

// A part's outline as a polyline with its running length, made once in artboard units.
struct Flattened {
    QPolygonF points;
    std::vector<double> lengths; // lengths[i]: distance from the start to points[i]
};

const std::vector<Flattened>& flattenedParts() {
    static const std::vector<Flattened> parts = [] {
        std::vector<Flattened> result;
        for (const QPainterPath& part : DovekMark::parts()) {
            // Flattened at twice the artboard's size: smooth at any size the page draws the mark, and
            // few enough points to trim and stroke on every frame.
            QTransform up;
            up.scale(2, 2);
            Flattened f;
            for (const QPolygonF& polygon : up.map(part).toSubpathPolygons()) {
                for (const QPointF& p : polygon) {
                    f.points << p / 2.0;
                }
            }
            double total = 0;
            for (qsizetype i = 0; i < f.points.size(); ++i) {
                if (i > 0) {
                    const QPointF d = f.points[i] - f.points[i - 1];
                    total += std::hypot(d.x(), d.y());
                }
                f.lengths.push_back(total);
            }
            result.push_back(std::move(f));
        }
        return result;
    }();
    return parts;
}

QPointF pointAt(const Flattened& f, double distance) {
    const auto it = std::lower_bound(f.lengths.begin(), f.lengths.end(), distance);
    if (it == f.lengths.begin()) {
        return f.points.front();
    }
    if (it == f.lengths.end()) {
        return f.points.back();
    }
    const auto i = static_cast<qsizetype>(it - f.lengths.begin());
    const double span = f.lengths[i] - f.lengths[i - 1];
    const double k = span > 0 ? (distance - f.lengths[i - 1]) / span : 0;
    return f.points[i - 1] + (f.points[i] - f.points[i - 1]) * k;
}

// The stretch of a part between two fractions of its length.
QPainterPath trimmed(const Flattened& f, double from, double to) {
    QPainterPath path;
    if (f.points.isEmpty() || to <= from) {
        return path;
    }
    const double total = f.lengths.back();
    const double a = from * total, b = to * total;
    path.moveTo(pointAt(f, a));
    for (qsizetype i = 0; i < f.points.size(); ++i) {
        if (f.lengths[i] > a && f.lengths[i] < b) {
            path.lineTo(f.points[i]);
        }
    }
    path.lineTo(pointAt(f, b));
    return path;
}

} // namespace

DovekWireframe::DovekWireframe(double lineWidth, double scale, QWidget* parent)
    : QWidget(parent), lineWidth_(lineWidth), scale_(scale), still_(reduceMotion()),
      ticker_(std::make_unique<QVariantAnimation>()) {
    clock_ = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0 - secondsFrom1970To2001; };
    // The ticker only asks for frames; the picture is a function of the clock.
    ticker_->setStartValue(0.0);
    ticker_->setEndValue(1.0);
    ticker_->setDuration(1000);
    ticker_->setLoopCount(-1);
    // Only the mark moves; a plate scrolled out of sight asks for nothing.
    connect(ticker_.get(), &QVariantAnimation::valueChanged, this, [this] {
        if (!visibleRegion().isEmpty())
            update(markRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

DovekWireframe::~DovekWireframe() = default;

double DovekWireframe::ease(double x) {
    double lo = 0, hi = 1, m = 0.5;
    for (int i = 0; i < 24; ++i) {
        m = (lo + hi) / 2;
        const double X = 3 * (1 - m) * (1 - m) * m * 0.65 + 3 * (1 - m) * m * m * 0.35 + m * m * m;
        if (X < x) {
            lo = m;
        } else {
            hi = m;
        }
    }
    return 3 * (1 - m) * m * m + m * m * m;
}

std::pair<double, double> DovekWireframe::trim(int part, double t) {
    const double delay = 0.25 * part;
    const double p = std::fmod(std::fmod(t - delay, 6.0) + 6.0, 6.0) / 6.0;
    if (p < 0.4) {
        return {0.0, ease(p / 0.4)};
    }
    if (p < 0.72) {
        return {0.0, 1.0};
    }
    return {ease((p - 0.72) / 0.28), 1.0};
}

std::vector<double> DovekWireframe::hatchStarts(double w, double h) {
    std::vector<double> starts;
    for (double x = -h; x < w; x += 15) {
        starts.push_back(x);
    }
    return starts;
}

double DovekWireframe::markSide(double w, double h, double scale) { return std::min(0.8 * w, scale * h); }

void DovekWireframe::setClock(std::function<double()> clock) {
    clock_ = std::move(clock);
    update();
}

bool DovekWireframe::isAnimating() const { return ticker_->state() == QAbstractAnimation::Running; }

void DovekWireframe::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    still_ = reduceMotion();
    if (!still_) {
        ticker_->start();
    }
}

void DovekWireframe::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticker_->stop();
}

QRectF DovekWireframe::markRect() const {
    const QRectF plate(rect());
    const double side = markSide(plate.width(), plate.height(), scale_);
    return {plate.center().x() - side / 2, plate.center().y() - side / 2, side, side};
}

void DovekWireframe::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    plate_ = QPixmap();
}

const QPixmap& DovekWireframe::plate() {
    const qreal ratio = devicePixelRatioF();
    if (!plate_.isNull() && plate_.devicePixelRatio() == ratio && plate_.size() == size() * ratio)
        return plate_;
    // The hatching and the dashed border stay still: drawn once per size, not once per frame.
    plate_ = QPixmap(size() * ratio);
    plate_.setDevicePixelRatio(ratio);
    plate_.fill(Qt::transparent);
    QPainter painter(&plate_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setClipPath(continuousRoundedRect(box, 16));
    QPainterPath hatch;
    for (const double x : hatchStarts(box.width(), box.height())) {
        hatch.moveTo(x, box.height());
        hatch.lineTo(x + box.height(), 0);
    }
    painter.strokePath(hatch, QPen(Color::white(0.035), 1));
    painter.setClipping(false);
    QPen dashed(Color::white(0.18), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setDashPattern({4, 4});
    dashed.setMiterLimit(10);
    painter.strokePath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 15.5), dashed);
    return plate_;
}

void DovekWireframe::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawPixmap(0, 0, plate());
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF frame = markRect();
    const double s = std::min(frame.width() / DovekMark::artboardWidth, frame.height() / DovekMark::artboardHeight);
    QTransform place;
    place.translate(frame.center().x() - DovekMark::artboardWidth * s / 2,
                    frame.center().y() - DovekMark::artboardHeight * s / 2);
    place.scale(s, s);

    const bool still = still_;
    const double t = clock_();
    QPen stroke(Color::white(0.92), lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    stroke.setMiterLimit(10);
    const auto& parts = flattenedParts();
    for (int i = 0; i < static_cast<int>(parts.size()); ++i) {
        const auto [from, to] = still ? std::pair(0.0, 1.0) : trim(i, t);
        painter.strokePath(place.map(trimmed(parts[static_cast<std::size_t>(i)], from, to)), stroke);
    }
}

} // namespace nuvik
