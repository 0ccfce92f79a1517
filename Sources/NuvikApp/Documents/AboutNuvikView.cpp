/*
 * Builds the page in its constructor as one vertical stack: a centred header, a teaser row beside
 * the wireframe, three buttons and a footer line. The update button only emits a signal, while the
 * two mail buttons open their links through the desktop's handler. The footer takes its year from
 * a replaceable clock function, read at construction, when the function is replaced and on each
 * show. The badge is a separate widget that measures and paints itself from one size number, so
 * its two methods must keep the same font and proportions.
 */
#include "NuvikApp/Documents/AboutNuvikView.h"

#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Documents/DovekWireframe.h"
#include "NuvikApp/Kit/AppIcon.h"
#include "NuvikApp/Kit/DovekMark.h"
#include "NuvikApp/Kit/Theme.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace nuvik {

namespace {

// Both measuring and painting take the font from here, so the text fits the width reserved for it.
// A badge size of 13 gives a font size of 10.66 and a tracking of 2.86.
QFont badgeFont(double s) { return Theme::tracked(Theme::font(0.82 * s, QFont::DemiBold), 0.22 * s); }

const QString badgeText = QStringLiteral("by DOVEK");

// Plain text format stops Qt from reading markup into the value. The label has no parent until the
// layout it is put in reaches a widget.
QLabel* text(const QString& value, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Theme::setForeground(*label, colour);
    return label;
}

QPushButton* largeButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setMinimumHeight(30);
    // Push buttons in a QDialog are auto-default, so Return could press one of them; with both
    // flags off they react only when chosen.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

MadeByDovek::MadeByDovek(double size, QWidget* parent) : QWidget(parent), size_(size) {
    // The words are painted rather than held by a label, so a screen reader needs this name to
    // find them.
    setAccessibleName(QStringLiteral("by Dovek"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MadeByDovek::sizeHint() const {
    const QFontMetricsF metrics(badgeFont(size_));
    // Mark, gap and text side by side: at size 13 that is 10.4 + 5.2 plus the text's advance. The
    // sum is rounded up below so that the last letter is not cut.
    const double width = 0.8 * size_ + 0.4 * size_ + metrics.horizontalAdvance(badgeText);
    const double height = std::max(1.1 * size_, metrics.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void MadeByDovek::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The mark is centred on the height, which may come from the taller font: at size 13 in a
    // widget 17 high it starts at (17 - 14.3) / 2 = 1.35.
    const QRectF markFrame(0, (height() - 1.1 * size_) / 2, 0.8 * size_, 1.1 * size_);
    painter.fillPath(DovekMark::path(markFrame), Color::secondaryStyle);
    painter.setFont(badgeFont(size_));
    painter.setPen(Color::secondaryStyle);
    const double x = markFrame.right() + 0.4 * size_;
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, badgeText);
}

// The footer and the wireframe start without a parent and are adopted through the layouts. The
// clock has to be set before the body runs, because refreshFooter() calls it at the end.
AboutNuvikView::AboutNuvikView(QWidget* parent)
    : QWidget(parent), today_([] { return QDate::currentDate(); }), footer_(new QLabel),
      wireframe_(new DovekWireframe(1.4, 0.56)) {
    setFixedSize(460, 500);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header: icon, name, version, badge.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 30, 0, 0);
    header->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(appIconImage(88));
    icon->setFixedSize(88, 88);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    header->addWidget(text(QStringLiteral("Nuvik"), Theme::font(26, QFont::DemiBold), Color::primaryStyle), 0,
                      Qt::AlignHCenter);
    auto* version = text(QStringLiteral("Version ") + appVersionString(), Theme::font(Theme::TextStyle::callout),
                         Color::secondaryStyle);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(version, 0, Qt::AlignHCenter);
    header->addSpacing(2);
    header->addWidget(new MadeByDovek(13), 0, Qt::AlignHCenter);
    stack->addLayout(header);

    // What comes next.
    auto* next = new QVBoxLayout;
    next->setContentsMargins(28, 26, 28, 0);
    next->setSpacing(14);
    QFont kicker = Theme::tracked(Theme::font(10.5, QFont::Medium, true), 1.2);
    kicker.setCapitalization(QFont::AllUppercase);
    next->addWidget(text(QStringLiteral("What's next"), kicker, Color::secondaryStyle));
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    wireframe_->setFixedSize(150, 96);
    row->addWidget(wireframe_, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(text(QStringLiteral("Something new is taking shape"), Theme::font(Theme::TextStyle::headline),
                          Color::primaryStyle));
    auto* detail = text(QStringLiteral("Dovek is working on its next app. When it's ready, you'll see it here first."),
                        Theme::font(Theme::TextStyle::callout), Color::secondaryStyle);
    // The text helper leaves wrapping off. On one line this sentence would not fit the 460 - 56 -
    // 150 - 18 = 236 points left beside the wireframe.
    detail->setWordWrap(true);
    words->addWidget(detail);
    row->addLayout(words, 1);
    next->addLayout(row);
    stack->addLayout(next);

    // The stretch takes the spare height and pushes buttons and footer to the bottom; the spacing
    // after it keeps a gap even when no height is spare.
    stack->addStretch(1);
    stack->addSpacing(18);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // This stretch and the one after the last button share the spare width equally, which centres
    // the row.
    buttons->addStretch(1);
    auto* check = largeButton(QStringLiteral("Check for Updates"));
    // Connected signal to signal: a click is passed on and nothing is opened here.
    connect(check, &QPushButton::clicked, this, &AboutNuvikView::checkForUpdatesRequested);
    auto* support = largeButton(QStringLiteral("Get Support"));
    connect(support, &QPushButton::clicked,
            [] { QDesktopServices::openUrl(supportMailURL(QStringLiteral("Nuvik support"), QString())); });
    auto* bug = largeButton(QStringLiteral("Report a Bug"));
    connect(bug, &QPushButton::clicked, [] { QDesktopServices::openUrl(bugReportMailURL()); });
    buttons->addWidget(check);
    buttons->addWidget(support);
    buttons->addWidget(bug);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    footer_->setFont(Theme::font(Theme::TextStyle::caption));
    footer_->setAlignment(Qt::AlignHCenter);
    footer_->setContentsMargins(0, 14, 0, 18);
    Theme::setForeground(*footer_, Color::tertiaryStyle);
    stack->addWidget(footer_);
    refreshFooter();
}

// Any day in 2031 gives "© 2031 Dovek"; month and day play no part.
QString AboutNuvikView::footerText(const QDate& today) { return QStringLiteral("© %1 Dovek").arg(today.year()); }

// The function must be callable, since it is run at once to redraw the footer and again on each
// show.
void AboutNuvikView::setToday(std::function<QDate()> today) {
    today_ = std::move(today);
    refreshFooter();
}

QString AboutNuvikView::footer() const { return footer_->text(); }

void AboutNuvikView::refreshFooter() { footer_->setText(footerText(today_())); }

void AboutNuvikView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The year follows the clock each time the window shows.
    refreshFooter();
}

void AboutNuvikView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::graphite);
}

} // namespace nuvik
