#include "NuvikApp/Documents/DovekWireframe.h"

#include "NuvikApp/Kit/Accessibility.h"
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

// The bounds of a part's stretch between two fractions of its length, in artboard units.
QRectF stretchBounds(const Flattened& f, double from, double to) {
    if (f.points.isEmpty())
        return {};
    const double total = f.lengths.back();
    const double a = std::min(from, to) * total, b = std::max(from, to) * total;
    QPolygonF points;
    points << pointAt(f, a);
    for (qsizetype i = 0; i < f.points.size(); ++i) {
        if (f.lengths[i] > a && f.lengths[i] < b)
            points << f.points[i];
    }
    points << pointAt(f, b);
    return points.boundingRect();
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
    connect(ticker_.get(), &QVariantAnimation::valueChanged, this, &DovekWireframe::tick);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setSpoken(*this, Spoken::hidden);
    shown_ = trimsNow();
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
    shown_ = trimsNow();
    update();
}

DovekWireframe::Trims DovekWireframe::trimsNow() const {
    const double t = clock_();
    Trims trims;
    for (int i = 0; i < static_cast<int>(flattenedParts().size()); ++i)
        trims.push_back(still_ ? std::pair(0.0, 1.0) : trim(i, t));
    return trims;
}

QTransform DovekWireframe::placement() const {
    const QRectF frame = markRect();
    const double s = std::min(frame.width() / DovekMark::artboardWidth, frame.height() / DovekMark::artboardHeight);
    QTransform place;
    place.translate(frame.center().x() - DovekMark::artboardWidth * s / 2,
                    frame.center().y() - DovekMark::artboardHeight * s / 2);
    place.scale(s, s);
    return place;
}

QRegion DovekWireframe::changed(const Trims& before, const Trims& after) const {
    const auto& parts = flattenedParts();
    const QTransform place = placement();
    // Half the pen, its round caps and the antialiased edge.
    const double margin = lineWidth_ / 2 + 2;
    QRegion region;
    const auto add = [&](std::size_t part, double from, double to) {
        const QRectF bounds = place.mapRect(stretchBounds(parts[part], from, to));
        region += bounds.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    };
    for (std::size_t i = 0; i < parts.size() && i < before.size() && i < after.size(); ++i) {
        const auto [from0, to0] = before[i];
        const auto [from1, to1] = after[i];
        const bool wasEmpty = to0 <= from0, isEmpty = to1 <= from1;
        if (wasEmpty && isEmpty)
            continue;
        if (wasEmpty || isEmpty) {
            const auto [from, to] = wasEmpty ? after[i] : before[i];
            add(i, from, to);
            continue;
        }
        // The stroke between the ends is drawn the same: only where an end moved changes.
        if (to0 != to1)
            add(i, to0, to1);
        if (from0 != from1)
            add(i, from0, from1);
    }
    return region;
}

void DovekWireframe::tick() {
    // A plate scrolled out of sight asks for nothing.
    if (visibleRegion().isEmpty())
        return;
    Trims now = trimsNow();
    // Repainting the mark's whole square on every frame costs a good part of a core; each frame
    // repaints only the few pixels where an outline grew or shrank, and nothing while all stand still.
    const QRegion region = changed(shown_, now);
    shown_ = std::move(now);
    if (!region.isEmpty())
        update(region);
}

bool DovekWireframe::isAnimating() const { return ticker_->state() == QAbstractAnimation::Running; }

void DovekWireframe::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    still_ = reduceMotion();
    shown_ = trimsNow();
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

    const QTransform place = placement();
    QPen stroke(Color::white(0.92), lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    stroke.setMiterLimit(10);
    const auto& parts = flattenedParts();
    const QRect dirty = event->region().boundingRect();
    const double margin = lineWidth_ / 2 + 2;
    for (std::size_t i = 0; i < parts.size() && i < shown_.size(); ++i) {
        const auto [from, to] = shown_[i];
        // An outline that lies wholly outside the frame's few changed pixels need not be stroked.
        const QRectF bounds = place.mapRect(stretchBounds(parts[i], from, to));
        if (!dirty.intersects(bounds.adjusted(-margin, -margin, margin, margin).toAlignedRect()))
            continue;
        painter.strokePath(place.map(trimmed(parts[i], from, to)), stroke);
    }
}

} // namespace nuvik
