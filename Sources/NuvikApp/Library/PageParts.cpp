/*
 * Shared building blocks for pages: a plain-text label factory, a path formatter, a timer-driven
 * spinner and two card widgets laid out once in their constructors. The cards get their labels
 * from the factory, and the progress capsule embeds a spinner. After construction only texts
 * change, through the setters, while the spinner advances by itself as long as it is shown.
 */
#include "NuvikApp/Library/PageParts.h"

#include "NuvikApp/Kit/Theme.h"
#include "NuvikCore/Launch/LogRedactor.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace nuvik {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, bool wrap, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing the format, so a name or message containing something like
    // "<b>" is shown literally and not rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    Theme::setForeground(*label, colour);
    return label;
}

QString shownPath(const std::filesystem::path& path) {
    return QString::fromStdString(LogRedactor::redact(path.string(), LogRedactor::homePath()));
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size), timer_(new QTimer(this)) {
    setFixedSize(size, size);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Each tick adds 30 degrees, so twelve ticks of 80 ms make a full turn in about a second;
        // the modulo keeps the angle below 360.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

// The timer runs only between show and hide, so a hidden spinner causes no wakeups or repaints.
void Spinner::showEvent(QShowEvent*) { timer_->start(); }
void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = std::max(1.5, size_ / 8.0);
    // A pen draws centred on its path, so the box is inset by the line width to keep the stroke
    // inside the widget. At size 16 the line is 2 and the circle is 12 across.
    const QRectF box = QRectF(rect()).adjusted(line, line, -line, -line);
    painter.setPen(QPen(Color::white(0.15), line));
    painter.drawEllipse(box);
    painter.setPen(QPen(Color::textSecondary, line, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise when positive; the negated
    // start therefore makes the 100-degree arc turn clockwise.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

NoticeCard::NoticeCard(Glyph glyph, double radius, QWidget* parent)
    : Card(radius, parent), icon_(new Icon(glyph, Theme::font(Theme::TextStyle::title3))),
      headline_(textLabel({}, Theme::font(Theme::TextStyle::headline), Color::textPrimary, true)),
      text_(textLabel({}, Theme::font(Theme::TextStyle::callout), Color::textSecondary, true)),
      column_(new QVBoxLayout), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(16, 16, 16, 16);
    row_->setSpacing(12);
    auto* iconColumn = new QWidget;
    iconColumn->setFixedWidth(26);
    auto* iconLayout = new QVBoxLayout(iconColumn);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon_, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The stretch holds the icon at the top when the text beside it grows to several lines.
    iconLayout->addStretch(1);
    row_->addWidget(iconColumn);
    column_->setSpacing(4);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(headline_);
    column_->addWidget(text_);
    row_->addLayout(column_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void NoticeCard::setTexts(const QString& headline, const QString& text) {
    headline_->setText(headline);
    text_->setText(text);
}

ProgressCapsule::ProgressCapsule(const QString& text, double radius, int padding, QWidget* parent)
    : Card(radius, parent), text_(textLabel(text, Theme::font(Theme::TextStyle::callout), Color::textSecondary, true)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(12);
    row->addWidget(new Spinner(16), 0, Qt::AlignVCenter);
    row->addWidget(text_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString ProgressCapsule::text() const { return text_->text(); }
void ProgressCapsule::setText(const QString& text) { text_->setText(text); }

} // namespace nuvik
