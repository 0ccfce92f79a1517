/*
 * Assembles three page frames out of nested layouts: a heading row, a padded card and a centred
 * placeholder. The heading and the card are laid out once in their constructors, and later calls
 * change texts or add content. The placeholder also has to refit its wrapped message whenever its
 * text or its own size changes, and both paths end in the same fitting step.
 */
#include "NuvikApp/Kit/Panel.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace nuvik {

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent), kicker_(new Kicker(subtitle)), title_(new QLabel(title)), trailing_(trailing) {
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Theme::tracked(Theme::font(34, QFont::Black), -0.8));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(kicker_);
    texts->addWidget(title_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 28, 28, 12);
    row->addLayout(texts);
    row->addStretch(1);
    // The accessory is optional; with null the row holds just the texts and the stretch.
    if (trailing_) {
        row->addWidget(trailing_, 0, Qt::AlignBottom);
    }
}

void PageHeader::setTitle(const QString& title) { title_->setText(title); }
void PageHeader::setSubtitle(const QString& subtitle) { kicker_->setText(subtitle); }
QString PageHeader::title() const { return title_->text(); }

// Without a title no caption is made and caption_ stays null, so callers of caption() must check
// it. content_ starts without a parent and is adopted when it is added to the stack.
Panel::Panel(std::optional<QString> title, QWidget* parent) : Card(22, parent), content_(new QVBoxLayout) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(10);
    if (title) {
        caption_ = new Kicker(*title);
        caption_->setContentsMargins(0, 0, 0, 2);
        stack->addWidget(caption_);
    }
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(10);
    stack->addLayout(content_);
    // A panel taller than its content keeps the content at the top.
    stack->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Panel::addContent(QWidget* widget) { content_->addWidget(widget); }

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent), message_(new QLabel(message)) {
    auto* icon = new Icon(glyphFromSymbolName(symbol.toStdString()), Theme::font(44));
    // The brush is made from the area handed to the callback, so the gradient spans that area.
    icon->setForeground([](const QRectF& area) { return QBrush(LinearGradient::chrome(area)); });
    auto* heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = Theme::font(Theme::TextStyle::title3);
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignHCenter);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter);
    Theme::setForeground(*message_, Color::secondaryStyle);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(10);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addWidget(heading, 0, Qt::AlignHCenter);
    stack->addWidget(message_, 0, Qt::AlignHCenter);
    // Equal stretches above and below keep the group vertically centred.
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addLayout(stack);
    outer->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// New text can wrap to another number of lines, so the fixed height must be worked out again.
void EmptyStateView::setMessage(const QString& message) {
    message_->setText(message);
    fitMessage();
}

void EmptyStateView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitMessage();
}

void EmptyStateView::fitMessage() {
    // Wraps within 420 points (or the width there is) and takes the height its lines need.
    const int width = std::max(1, std::min(420, this->width() - 8));
    // A view 300 wide gives the message 292, one 500 wide gives 420, and one 5 wide gives 1
    // instead of -3. The width is fixed first, and the height is then asked for that same width;
    // this relies on word wrap being on.
    message_->setFixedWidth(width);
    message_->setFixedHeight(message_->heightForWidth(width));
}

} // namespace nuvik
