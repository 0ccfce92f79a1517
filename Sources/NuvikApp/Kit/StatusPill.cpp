/*
 * Paints two small capsules, one for a launch state and one for a capability status. Each keeps a
 * copy of its record and derives text, colour and size from it on demand, so nothing else has to
 * be kept in step. A setter replaces the record, renews the accessible name, then asks for a new
 * layout and a repaint. Measuring and painting share the same fonts and padding constants, which
 * keeps the text inside its capsule.
 */
#include "NuvikApp/Kit/StatusPill.h"

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace nuvik {

namespace {

// Used by both sizeHint and paintEvent; a font changed in one place alone would clip the text or
// leave a gap.
QFont pillFont() {
    QFont font = Theme::tracked(Theme::font(10.5, QFont::Medium, true), 1.0);
    return font;
}

QFont tagFont() {
    QFont font = Theme::font(Theme::TextStyle::caption2);
    font.setWeight(QFont::Bold);
    return font;
}

constexpr double dotSize = 6, dotGap = 6, pillPadding = 10, pillHeight = 22;
constexpr double tagPaddingX = 6, tagPaddingY = 2;

} // namespace

StatusPill::StatusPill(LaunchState state, QWidget* parent) : QWidget(parent), state_(std::move(state)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The summary as written: capitals are the pill's look, not its words.
    setSpoken(*this, Spoken::text);
    // Reads state_, because the parameter has already been moved from.
    setAccessibleName(QString::fromStdString(state_.summary()));
}

// An equal state returns early and costs no layout or repaint.
void StatusPill::setState(const LaunchState& state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    setAccessibleName(QString::fromStdString(state_.summary()));
    updateGeometry();
    update();
}

QString StatusPill::text() const { return QString::fromStdString(state_.summary()).toUpper(); }

// An exit with code 0 is grey and any other code gets the caution colour. States not tested here
// fall through to grey.
QColor StatusPill::dotColour(const LaunchState& state) {
    if (state.is<LaunchState::Running>()) {
        return Color::positive;
    }
    if (const auto* exited = state.as<LaunchState::Exited>()) {
        return exited->code == 0 ? Color::standardGrey : Color::caution;
    }
    if (state.is<LaunchState::Failed>()) {
        return Color::negative;
    }
    return Color::standardGrey;
}

QSize StatusPill::sizeHint() const {
    // Dot, gap and both paddings add 6 + 6 + 20 = 32 to the text. A text 50.3 wide needs 82.3,
    // rounded up to 83 so that its last letter fits.
    const double width = QFontMetricsF(pillFont()).horizontalAdvance(text()) + dotSize + dotGap + 2 * pillPadding;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(pillHeight)};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule keeps its height of 22 and is centred if the widget is taller: at height 30 it
    // starts at 4.
    const QRectF bounds(0, (height() - pillHeight) / 2, width(), pillHeight);
    painter.fillPath(capsulePath(bounds), Color::black(0.35));
    strokeInside(painter, bounds, pillHeight / 2, 1.0, Color::white(0.12));
    const double cy = bounds.center().y();
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColour(state_));
    painter.drawEllipse(QRectF(pillPadding, cy - dotSize / 2, dotSize, dotSize));
    painter.setFont(pillFont());
    painter.setPen(Color::secondaryStyle);
    // Text starts at 10 + 6 + 6 = 22, the same sum that sizeHint allows for on the left.
    const double x = pillPadding + dotSize + dotGap;
    painter.drawText(QRectF(x, bounds.top(), width() - x, pillHeight), Qt::AlignLeft | Qt::AlignVCenter, text());
}

CapabilityTag::CapabilityTag(CapabilityStatus status, QWidget* parent) : QWidget(parent), status_(std::move(status)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSpoken(*this, Spoken::text);
    setAccessibleName(label(status_));
}

// Unlike the pill's setter this one doesn't compare first, so each call triggers a layout and a
// repaint.
void CapabilityTag::setStatus(const CapabilityStatus& status) {
    status_ = status;
    setAccessibleName(label(status_));
    updateGeometry();
    update();
}

QString CapabilityTag::label(const CapabilityStatus& status) {
    switch (status.kind) {
    case CapabilityStatus::Kind::available:
        return QStringLiteral("Available");
    case CapabilityStatus::Kind::experimental:
        return QStringLiteral("Experimental");
    case CapabilityStatus::Kind::unavailable:
        return QStringLiteral("Unavailable");
    }
    // Reached only by a value outside the enumeration; the tag then has no text.
    return {};
}

QColor CapabilityTag::colour(const CapabilityStatus& status) {
    switch (status.kind) {
    case CapabilityStatus::Kind::available:
        return Color::textPrimary;
    case CapabilityStatus::Kind::experimental:
        return Color::caution;
    case CapabilityStatus::Kind::unavailable:
        return Color::standardGrey;
    }
    return Color::standardGrey;
}

QSize CapabilityTag::sizeHint() const {
    const QFontMetricsF metrics(tagFont());
    // Width and height both follow the font here, with 12 added across and 4 down, then rounded
    // up.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(label(status_)) + 2 * tagPaddingX)),
            static_cast<int>(std::ceil(metrics.height() + 2 * tagPaddingY))};
}

void CapabilityTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour(status_);
    // Only this copy is made faint; the text below asks for the colour again and draws it at full
    // strength.
    fill.setAlphaF(0.2);
    painter.fillPath(capsulePath(QRectF(rect())), fill);
    painter.setFont(tagFont());
    painter.setPen(colour(status_));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, label(status_));
}

} // namespace nuvik
