/*
 * Lays out a scrolling page about the studio: a header, an announcement card with the wireframe, a
 * text panel, three principle cards in a row and a panel of contact links. Everything is built in
 * the constructor and nothing is refreshed later, so the links keep the URLs they were given then
 * and a click hands them to the desktop's handler. Small local widgets draw the outlined tag and
 * hold the wireframe to its proportions. The last step makes the viewport opaque.
 */
#include "NuvikApp/Documents/DovekView.h"

#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Documents/DovekWireframe.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvik {

namespace {

// Wrapping is on unless the caller declines it, since most texts here are sentences that must
// follow the width of their card.
QLabel* text(const QString& value, const QFont& font, const QColor& colour, bool wrap = true) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    Theme::setForeground(*label, colour);
    return label;
}

QPushButton* linkButton(const QString& title, const QUrl& url) {
    auto* button = new QPushButton(title);
    // The size hint already includes the title, so each button gets 16 points more than it needs;
    // as a minimum, this also keeps a narrow row from squeezing it.
    button->setMinimumSize(button->sizeHint().width() + 16, 28);
    // The URL is copied into the handler, so callers may pass a temporary such as the result of
    // supportMailURL().
    QObject::connect(button, &QPushButton::clicked, [url] { QDesktopServices::openUrl(url); });
    return button;
}

// "In the works" in capitals inside a faint outlined capsule.
class WorksTag : public QLabel {
public:
    WorksTag() : QLabel(QStringLiteral("In the works")) {
        QFont font = Theme::tracked(Theme::font(10.5, QFont::Medium, true), 1.2);
        font.setCapitalization(QFont::AllUppercase);
        setFont(font);
        // The margins count towards the label's size hint and leave room for the outline. With the
        // fixed size policy below, the capsule fits closely around the words.
        setContentsMargins(8, 3, 8, 3);
        Theme::setForeground(*this, Color::secondaryStyle);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A radius of half the height makes the ends full half circles: a tag 20 high gets a
        // radius of 10.
        strokeInside(painter, QRectF(rect()), height() / 2.0, 1.0, Color::white(0.25));
        // The base class opens its own painter on this widget, and Qt allows only one at a time,
        // so this one has to end first. The words are then drawn over the outline.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// The wireframe at twice as wide as high, as wide as the card allows.
class WireframeFrame : public QWidget {
public:
    explicit WireframeFrame(DovekWireframe* wireframe) : wireframe_(wireframe) {
        // The wireframe becomes a child here and is deleted with the frame. No layout manages it,
        // so its place is set in resizeEvent() alone.
        wireframe_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumHeight(120);
    }
    QSize sizeHint() const override { return {360, 180}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The tighter side decides. A frame of 400 by 150 gives w = min(400, 300) = 300 and h =
        // 150, placed at x = 50, y = 0; one of 300 by 180 gives 300 by 150 at x = 0, y = 15.
        const int w = std::min(width(), 2 * height());
        const int h = w / 2;
        wireframe_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }

private:
    DovekWireframe* wireframe_;
};

Card* principleCard(const QString& number, const QString& title, const QString& body) {
    auto* card = new Card(16);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(8);
    stack->addWidget(text(number, Theme::font(11, QFont::Medium, true), Color::tertiaryStyle, false));
    stack->addWidget(text(title, Theme::font(Theme::TextStyle::headline), Color::primaryStyle));
    stack->addWidget(text(body, Theme::font(Theme::TextStyle::callout), Color::secondaryStyle));
    // The cards in a row are as high as the tallest one; the stretch keeps a shorter card's text
    // at its top.
    stack->addStretch(1);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return card;
}

} // namespace

// The wireframe is made without a parent and handed to its frame further down; the page keeps the
// pointer but does not place it.
DovekView::DovekView(QWidget* parent) : QScrollArea(parent), wireframe_(new DovekWireframe(1.6, 0.56)) {
    setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so the labels wrap instead of running out of view,
    // where no horizontal bar could reach them.
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(18);
    // The header keeps its own 28-point sides, outside the page's padding.
    page->addWidget(new PageHeader(QStringLiteral("Dovek"), QStringLiteral("The studio that makes Nuvik")));
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(28, 0, 28, 28);
    stack->setSpacing(18);
    page->addLayout(stack, 1);

    auto* announcement = new Card(22);
    auto* row = new QHBoxLayout(announcement);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(28);
    auto* left = new QWidget;
    // Caps the text column so that its sentences wrap early; the width beyond it goes to the
    // wireframe, which has the row's only stretch.
    left->setMaximumWidth(300);
    auto* leftStack = new QVBoxLayout(left);
    leftStack->setContentsMargins(0, 0, 0, 0);
    leftStack->setSpacing(10);
    leftStack->addWidget(new WorksTag, 0, Qt::AlignLeft);
    leftStack->addWidget(text(QStringLiteral("What's next"), Theme::font(28, QFont::DemiBold), Color::primaryStyle));
    leftStack->addWidget(
        text(QStringLiteral("Something new is taking shape. When it's ready, you'll see it here first."),
             Theme::font(Theme::TextStyle::body), Color::secondaryStyle));
    leftStack->addSpacing(4);
    leftStack->addWidget(linkButton(QStringLiteral("Say hello"), contactMailURL()), 0, Qt::AlignLeft);
    row->addWidget(left, 0, Qt::AlignVCenter);
    row->addWidget(new WireframeFrame(wireframe_), 1);
    stack->addWidget(announcement);

    // The namespace is needed: this class inherits from QFrame, whose Panel enumerator would be
    // found first by the bare name.
    auto* studio = new nuvik::Panel(QStringLiteral("About Dovek"));
    studio->addContent(text(QStringLiteral("Dovek is an independent software studio. We build software for good: "
                                           "focused apps that solve real problems people overlook, and make the "
                                           "lives we already have better. Nuvik is the first."),
                            Theme::font(Theme::TextStyle::body), Color::secondaryStyle));
    stack->addWidget(studio);

    // All three cards have an expanding size policy, so they grow together with the page.
    auto* principles = new QHBoxLayout;
    principles->setSpacing(14);
    principles->addWidget(principleCard(QStringLiteral("01"), QStringLiteral("Software for good"),
                                        QStringLiteral("Tools that help people, not ones that compete for their "
                                                       "attention. No ads, no tracking and no tricks to keep you "
                                                       "hooked.")));
    principles->addWidget(principleCard(QStringLiteral("02"), QStringLiteral("Real problems, easily overlooked"),
                                        QStringLiteral("The everyday obstacles people stopped noticing because "
                                                       "they seem too ordinary to fix. We fix them properly.")));
    principles->addWidget(principleCard(QStringLiteral("03"), QStringLiteral("Better lives, not new ones"),
                                        QStringLiteral("Apps that work with the devices you already have. You "
                                                       "shouldn't need to buy something new to benefit.")));
    stack->addLayout(principles);

    auto* links = new nuvik::Panel(QStringLiteral("Get in touch"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The host name itself is the button's title, and the click opens the root page of that host.
    buttons->addWidget(linkButton(makerWebsiteHost(), dovekWebsiteURL()));
    buttons->addWidget(linkButton(QStringLiteral("Say Hello"), contactMailURL()));
    buttons->addWidget(
        linkButton(QStringLiteral("Get Support"), supportMailURL(QStringLiteral("Nuvik support"), QString())));
    buttons->addWidget(linkButton(QStringLiteral("Report a Bug"), bugReportMailURL()));
    buttons->addStretch(1);
    links->contentLayout()->addLayout(buttons);
    links->addContent(text(contactEmailAddress() + QStringLiteral(" for ideas and feedback, ") + supportEmailAddress() +
                               QStringLiteral(" for help with Nuvik."),
                           Theme::font(Theme::TextStyle::caption), Color::secondaryStyle));
    stack->addWidget(links);
    // On a tall window the spare height gathers here, below the last panel.
    stack->addStretch(1);

    // The content's layout has to be in place before this call, or the widget would not show. The
    // scroll area owns the content from here on.
    setWidget(content);
    // Opaque: the page paints the window's backdrop itself, so nothing of the page shown before it
    // stays visible beneath its texts and its plate.
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, Color::backdropBlack);
    palette.setColor(QPalette::Window, Color::backdropBlack);
    // The palette passes down to the content, which setWidget() has set to fill its own
    // background, so both layers get the same colour.
    viewport()->setPalette(palette);
    // The viewport would otherwise fill itself from another role; naming Window ties it to the
    // colour set above.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

} // namespace nuvik
