/*
 * Draws a row of dots, a connecting line and the texts below them, all from a few numbers that
 * animations move. setCurrent records the step and, once the widget has been shown, animateTo runs
 * the line from wherever it stands to the new stop. Each value of that run goes through setDrawn,
 * which notices the stops the line crosses and starts a separate fade for each such dot.
 * paintEvent only reads this state. With reduced motion the same path sets the end values directly
 * and the halo stays still.
 */
#include "NuvikApp/Kit/TimelineSteps.h"

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Platform/ReduceMotion.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QSignalBlocker>
#include <QStringList>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace nuvik {

namespace {

// A spline curve starts at (0, 0) by itself, so one segment ending at (1, 1) describes the whole
// move.
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// The capitals come from the font alone, so the label strings keep their own case for the
// accessible name.
QFont labelFont() {
    QFont font = Theme::tracked(Theme::font(10.5, QFont::Medium, true), 1.2);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

} // namespace

// The sizes of fills_ and reached_ are taken from stops_, not from the moved-from parameter; this
// works because stops_ is declared before them in the class. Nothing moves yet: the first
// showEvent starts the line.
TimelineSteps::TimelineSteps(std::vector<Stop> stops, int current, bool ticks, double dot, QWidget* parent)
    : QWidget(parent), stops_(std::move(stops)), current_(current), ticks_(ticks), dot_(dot),
      fills_(stops_.size(), 0.0), reached_(stops_.size(), false), line_(std::make_unique<QVariantAnimation>()),
      halo_(std::make_unique<QVariantAnimation>()) {
    // The halo spills above the dots by 0.45 dot; the widget keeps that room at its top.
    setFixedHeight(static_cast<int>(std::ceil(contentHeight(stops_, dot_) + 0.45 * dot_)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSpoken(*this, Spoken::text);
    QStringList labels;
    for (const Stop& stop : stops_)
        labels << stop.label;
    setAccessibleName(labels.join(QStringLiteral(", ")));
    describeCurrent();
    line_->setEasingCurve(easeInOut());
    connect(line_.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setDrawn(v.toDouble()); });
    // One breath out and in every 3.2 seconds: 1.6 s each way, eased at both ends.
    halo_->setStartValue(0.0);
    halo_->setEndValue(1.0);
    halo_->setDuration(3200);
    halo_->setLoopCount(-1);
    connect(halo_.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The opacity has a few dozen steps in 8 bits: repaint the halo only when it takes the next.
        const int before = qRound(haloOpacity() * 255);
        haloPhase_ = v.toDouble();
        if (qRound(haloOpacity() * 255) != before)
            update(haloRect());
    });
    // Each dot has its own fade, so several can overlap while the line passes quickly. The lambda
    // keeps the index by value, which stays valid because fills_ is never resized.
    for (std::size_t i = 0; i < stops_.size(); ++i) {
        auto animation = std::make_unique<QVariantAnimation>();
        animation->setDuration(300);
        animation->setEasingCurve(easeOut());
        connect(animation.get(), &QVariantAnimation::valueChanged, this, [this, i](const QVariant& v) {
            fills_[i] = v.toDouble();
            update();
        });
        dots_.push_back(std::move(animation));
    }
}

// Defined here because the header only forward-declares QVariantAnimation, and the unique_ptr
// members need the complete type to delete it.
TimelineSteps::~TimelineSteps() = default;

// One title or detail anywhere makes room for it under all stops. With a dot of 20 the label alone
// needs 42; titles make it 64 and details 98. The amounts must follow the offsets in paintEvent,
// where a detail is left 31 points in height with or without titles.
double TimelineSteps::contentHeight(const std::vector<Stop>& stops, double dot) {
    double height = dot + 8 + 14;
    if (std::any_of(stops.begin(), stops.end(), [](const Stop& s) { return s.title.has_value(); })) {
        height += 22;
    }
    if (std::any_of(stops.begin(), stops.end(), [](const Stop& s) { return s.detail.has_value(); })) {
        height += 34;
    }
    return height;
}

// Going from 1 to 3 takes 0.45 + 0.70 seconds, so 1150 ms. The start may be fractional, since a
// move can begin in the middle of another.
int TimelineSteps::moveDuration(double from, double to) {
    return static_cast<int>(std::lround((0.45 + 0.35 * std::abs(to - from)) * 1000));
}

QSize TimelineSteps::sizeHint() const { return {120 * std::max<int>(1, static_cast<int>(stops_.size())), height()}; }

double TimelineSteps::haloOpacity() const {
    // Phase 0 gives 0.05, phase 0.5 gives the peak of 0.14, and phase 1 is back at 0.05.
    const double bright = 0.5 - 0.5 * std::cos(2 * M_PI * haloPhase_);
    return 0.05 + 0.09 * bright;
}

bool TimelineSteps::isHaloBreathing() const { return halo_->state() == QAbstractAnimation::Running; }

int TimelineSteps::lineAnimationDuration() const {
    return line_->state() == QAbstractAnimation::Running ? line_->duration() : 0;
}

void TimelineSteps::setCurrent(int current) {
    if (current == current_) {
        return;
    }
    current_ = current;
    describeCurrent();
    // Before the first show the step is only recorded, so the opening animation goes straight to
    // the latest one.
    if (shown_) {
        animateTo(current);
    }
    // The whole widget is repainted, because haloRect knows only the new stop and the old halo
    // must be cleared too.
    update();
}

void TimelineSteps::describeCurrent() {
    // The stop is found by id, while the spoken number is current_ + 1, so ids have to count from
    // 0. A step without a stop gives an empty description.
    const auto stop = std::find_if(stops_.begin(), stops_.end(), [&](const Stop& s) { return s.id == current_; });
    setAccessibleDescription(
        stop == stops_.end()
            ? QString()
            : QStringLiteral("Step %1 of %2: %3").arg(current_ + 1).arg(stops_.size()).arg(stop->label));
}

void TimelineSteps::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show draws the line from the start. Later ones just resume a halo that
    // hideEvent paused; one stopped for reduced motion stays stopped.
    if (!shown_) {
        shown_ = true;
        animateTo(current_);
    } else if (halo_->state() == QAbstractAnimation::Paused) {
        halo_->resume();
    }
}

void TimelineSteps::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nothing breathes where no one sees it.
    if (halo_->state() == QAbstractAnimation::Running)
        halo_->pause();
}

// Must use the same geometry as paintEvent. With a width of 400, four stops, a dot of 20 and stop
// 1 current, the centre is (150, 19) and the side 38; the extra pixel all round catches
// antialiased edges.
QRect TimelineSteps::haloRect() const {
    const int n = std::max<int>(1, static_cast<int>(stops_.size()));
    const double col = width() / static_cast<double>(n);
    const double top = 0.45 * dot_;
    const double side = 1.9 * dot_;
    for (std::size_t i = 0; i < stops_.size(); ++i) {
        if (stops_[i].id != current_)
            continue;
        const QPointF centre(col * (static_cast<double>(i) + 0.5), top + dot_ / 2);
        return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    return {};
}

void TimelineSteps::animateTo(int target) {
    // Stopping first leaves drawn_ at its value in mid-move, and the next run starts there without
    // a jump.
    line_->stop();
    // Read before setDrawn is called, which uses it to choose between fading the dots and setting
    // them at once.
    motionReduced_ = reduceMotion();
    if (motionReduced_) {
        halo_->stop();
        haloPhase_ = 0;
        setDrawn(target);
        return;
    }
    // Setting the values of a stopped animation reports a value; keep the line where it is until it runs.
    const double from = drawn_;
    {
        const QSignalBlocker blocker(line_.get());
        line_->setStartValue(from);
        line_->setEndValue(static_cast<double>(target));
        line_->setDuration(moveDuration(from, target));
    }
    // The blocker is gone by now, so the values of the run reach setDrawn.
    line_->start();
    // A halo that is already breathing keeps its phase when the step changes.
    if (halo_->state() != QAbstractAnimation::Running) {
        halo_->start();
    }
}

void TimelineSteps::setDrawn(double drawn) {
    drawn_ = drawn;
    const bool animate = !motionReduced_;
    for (std::size_t i = 0; i < stops_.size(); ++i) {
        // The margin of 0.02 lets a dot start filling just before the line arrives: stop 2 counts
        // as reached at 1.99. paintEvent repeats this test for the ring and must agree with it.
        const bool reached = drawn_ + 0.02 >= stops_[i].id;
        // Only a change of state goes on; otherwise every frame of the line would restart the 300
        // ms fade.
        if (reached == reached_[i]) {
            continue;
        }
        reached_[i] = reached;
        // A fade still running would overwrite a fill set directly below. When animating, the new
        // fade starts from the present fill, so turning back halfway is smooth.
        dots_[i]->stop();
        if (animate) {
            {
                const QSignalBlocker blocker(dots_[i].get());
                dots_[i]->setStartValue(fills_[i]);
                dots_[i]->setEndValue(reached ? 1.0 : 0.0);
            }
            dots_[i]->start();
        } else {
            fills_[i] = reached ? 1.0 : 0.0;
        }
    }
    update();
}

double TimelineSteps::fillOf(std::size_t index) const { return fills_[index]; }

void TimelineSteps::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double top = 0.45 * dot_;
    const int n = std::max<int>(1, static_cast<int>(stops_.size()));
    const double col = width() / static_cast<double>(n);
    const double lineY = top + dot_ / 2 - 0.75;

    // The track joins the centres of the first and last dots: four stops in a width of 400 give a
    // line from 50 to 350. A single stop gives it no length.
    painter.fillPath(capsulePath(QRectF(col / 2, lineY, col * (n - 1), 1.5)), Color::white(0.12));
    if (drawn_ > 0) {
        painter.fillPath(capsulePath(QRectF(col / 2, lineY, col * std::min<double>(drawn_, n - 1), 1.5)),
                         Color::textPrimary);
    }

    const QFont label = labelFont();
    const QFont title = Theme::font(Theme::TextStyle::headline);
    const QFont detail = Theme::font(Theme::TextStyle::caption);
    const bool anyTitle = std::any_of(stops_.begin(), stops_.end(), [](const Stop& s) { return s.title.has_value(); });
    for (std::size_t i = 0; i < stops_.size(); ++i) {
        const Stop& stop = stops_[i];
        const QPointF centre(col * (static_cast<double>(i) + 0.5), top + dot_ / 2);
        const QRectF dotRect(centre.x() - dot_ / 2, centre.y() - dot_ / 2, dot_, dot_);
        if (stop.id == current_) {
            const double halo = 1.9 * dot_;
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::white(isHaloBreathing() ? haloOpacity() : 0.05));
            painter.drawEllipse(centre, halo / 2, halo / 2);
        }
        painter.setPen(Qt::NoPen);
        // An opaque base hides the line and halo behind the dot, as the fill above it can be
        // partly transparent.
        painter.setBrush(Color::graphite);
        painter.drawEllipse(dotRect);
        QColor fill = Color::textPrimary;
        fill.setAlphaF(fillOf(i));
        painter.setBrush(fill);
        painter.drawEllipse(dotRect);
        // The ring lies inside the dot: a 1.2-point band.
        const bool reached = drawn_ + 0.02 >= stop.id;
        QPen ring(reached ? Color::textPrimary : Color::white(0.45), 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dotRect.adjusted(0.6, 0.6, -0.6, -0.6));
        // Both tests matter: going forward, the check waits for the line to arrive; going back, it
        // disappears as soon as current_ changes.
        if (ticks_ && reached && current_ > stop.id) {
            QFont checkFont = Theme::font(0.45 * dot_, QFont::Bold);
            const QSizeF box = Icon::boxSize(checkFont);
            Icon::paint(painter, glyphFromSymbolName("checkmark"),
                        QRectF(centre.x() - box.width() / 2, centre.y() - box.height() / 2, box.width(), box.height()),
                        Color::charcoal);
        }

        // Texts under the dot, in the stop's column with 6 points each side.
        const QRectF column(col * static_cast<double>(i) + 6, top + dot_ + 8, col - 12, height());
        double y = column.top();
        painter.setFont(label);
        painter.setPen(stop.id == current_ ? Color::primaryStyle : Color::secondaryStyle);
        painter.drawText(QRectF(column.left(), y, column.width(), 14), Qt::AlignHCenter | Qt::AlignVCenter, stop.label);
        y += 14 + 3;
        if (stop.title) {
            painter.setFont(title);
            painter.setPen(Color::primaryStyle);
            painter.drawText(QRectF(column.left(), y, column.width(), 19), Qt::AlignHCenter | Qt::AlignVCenter,
                             *stop.title);
        }
        // Stops without a title move down as well, so the details line up across the row.
        if (anyTitle) {
            y += 19 + 3;
        }
        if (stop.detail) {
            painter.setFont(detail);
            painter.setPen(Color::secondaryStyle);
            painter.drawText(QRectF(column.left(), y, column.width(), height() - y),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, *stop.detail);
        }
    }
}

} // namespace nuvik
