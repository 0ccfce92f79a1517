/*
 * Lays out the frame that Setup cards share: a glyph column at the left, a header with title and
 * status capsule, and below it an empty layout that subclasses fill through content(). The capsule
 * measures and paints itself from its text and ready flag, and the card's setStatus() passes
 * straight through to it.
 */
#include "NuvikApp/Setup/SetupCard.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/Theme.h"

namespace nuvik {

namespace {
// Shared by sizeHint() and paintEvent(): measuring with one font and drawing with another would
// make the text miss its capsule.
QFont capsuleFont() { return Theme::font(10, QFont::Bold); }
} // namespace

StatusCapsule::StatusCapsule(const QString& text, bool ready, QWidget* parent)
    : QWidget(parent), text_(text), ready_(ready) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSpoken(*this, Spoken::text);
    setAccessibleName(text_);
}

// Returns early when nothing changed, so a card that refreshes often causes no needless layout or
// repaint.
void StatusCapsule::setStatus(const QString& text, bool ready) {
    if (text == text_ && ready == ready_)
        return;
    text_ = text;
    ready_ = ready;
    setAccessibleName(text_);
    // The width follows the text and the size policy is fixed, so the layout must be told to ask
    // for the size again. The repaint is requested separately because a change of ready alone
    // alters the colour but not the size.
    updateGeometry();
    update();
}

QColor StatusCapsule::colour(bool ready) { return ready ? Color::positive : Color::caution; }

QSize StatusCapsule::sizeHint() const {
    const QFontMetricsF metrics(capsuleFont());
    // Leaves 8 points on either side and 3 above and below, rounded up so the text is not cut: an
    // advance of 40.3 gives 56.3, hence 57.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 16)),
            static_cast<int>(std::ceil(metrics.height() + 6))};
}

void StatusCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour(ready_);
    // The background is the status colour at 16 percent; the text is drawn later in the same
    // colour at full strength.
    fill.setAlphaF(0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(capsulePath(QRectF(rect())));
    painter.setFont(capsuleFont());
    painter.setPen(colour(ready_));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text_);
}

// Title, capsule and content layout are created without a parent; they come under the card's
// ownership when the outer row takes in the column that holds them. By the end of this constructor
// content() is ready for a subclass's own constructor to fill.
SetupCard::SetupCard(const QString& symbol, const QString& title, const QString& status, bool ready, QWidget* parent)
    : Card(22, parent), title_(lineLabel(title, Theme::TextStyle::title3, Color::textPrimary, QFont::Bold)),
      status_(new StatusCapsule(status, ready)), content_(new QVBoxLayout) {
    auto* icon = new Icon(glyphFromSymbolName(symbol.toStdString()), Theme::font(Theme::TextStyle::title));
    icon->setForeground([](const QRectF& area) { return QBrush(LinearGradient::chrome(area)); });
    auto* iconColumn = new QWidget;
    iconColumn->setFixedWidth(40);
    auto* iconLayout = new QVBoxLayout(iconColumn);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignHCenter | Qt::AlignTop);
    iconLayout->addStretch(1);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    header->addWidget(status_, 0, Qt::AlignVCenter);
    header->addStretch(1);

    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(header);
    column->addLayout(content_);
    // A card given more height than it needs keeps its content at the top.
    column->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    row->addWidget(iconColumn);
    row->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SetupCard::setStatus(const QString& status, bool ready) { status_->setStatus(status, ready); }

QString SetupCard::title() const { return title_->text(); }

} // namespace nuvik
