/*
 * Builds the read-only sheets as fixed-size dialogs around texts that come from the guides and
 * notices. The base constructor makes the frame and the header; a subclass then fills a body
 * widget and ends by calling finish(), which adds the scroll view, the rule and the bottom bar.
 * The Done button is created in finish(), so doneButton() is null before that call. Two helpers
 * make the text labels: one shows a string exactly as it is, the other renders inline markup, and
 * the choice between them decides whether tags are displayed or applied.
 */
#include "NuvikApp/Documents/DocumentSheets.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikCore/Guides/Guides.h"
#include "NuvikCore/Guides/OpenSourceNotices.h"
#include "NuvikCore/Platform/DisplayInfo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace nuvik {

namespace {

// A string view need not end in a null character, so its length is passed along.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A gradient depends on the area it spans, so this hands out a function that makes the brush for a
// given rectangle instead of a finished brush.
ForegroundStyle chrome() {
    return [](const QRectF& area) { return QBrush(LinearGradient::chrome(area)); };
}

// For text that must appear as written: with plain text format a "<" or "&" in a name or licence
// is shown and not parsed. The label wraps, so a caller that needs one line has to switch that
// off.
QLabel* literal(const QString& value, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Theme::setForeground(*label, colour);
    return label;
}

// A paragraph with its inline Markdown (double-asterisk strong text) rendered; it wraps and grows.
QLabel* paragraph(const std::string& text) {
    auto* label = new QLabel(qs(InstallerPages::inlineHTML(text)));
    label->setTextFormat(Qt::RichText);
    label->setFont(Theme::font(Theme::TextStyle::body));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Theme::setForeground(*label, Color::primaryStyle);
    return label;
}

// The font is taken by value, so the caller's own font keeps its weight.
QFont withWeight(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

// The band at the top of a sheet. Its side margins of 28 match the padding finish() puts around
// the body, so the header and the text below share their left edge.
class GuideHeader : public QWidget {
public:
    GuideHeader(const QString& symbol, const QString& title, const QString& subtitle) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(28, 24, 28, 16);
        row->setSpacing(14);
        auto* icon = new Icon(glyphFromSymbolName(symbol.toStdString()), Theme::font(Theme::TextStyle::largeTitle));
        icon->setForeground(chrome());
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            literal(title, withWeight(Theme::font(Theme::TextStyle::title2), QFont::Bold), Color::primaryStyle));
        texts->addWidget(literal(subtitle, Theme::font(Theme::TextStyle::callout), Color::secondaryStyle));
        // The stretch gives the texts all the width the icon leaves, so a long title or subtitle
        // wraps as late as possible.
        row->addLayout(texts, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor fill = Color::textPrimary;
        // At 8 per cent opacity the band only tints the dialog's own background, which stays
        // visible through it.
        fill.setAlphaF(0.08);
        painter.fillRect(rect(), fill);
    }
};

// A 1-point rule in the divider colour at the given opacity.
QFrame* divider(double opacity = 1.0) {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    // Without auto-fill the Window colour set below would not be painted and the rule would be
    // invisible. The opacity scales the base value: 0.4 gives 0.12 * 0.4 = 0.048.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color::white(0.12 * opacity));
    line->setPalette(palette);
    return line;
}

// The rounded, faintly filled box the components of a group sit in.
class ComponentList : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn by the parent, the box lies beneath the rows, which paint nothing behind their
        // texts.
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 12), Color::white(0.04));
    }
};

QWidget* componentRow(const OpenSourceNotices::Component& component) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    const QFont nameFont = withWeight(Theme::font(Theme::TextStyle::body), QFont::DemiBold);
    const QString name = qs(component.name);
    // Strict mode makes a malformed address invalid instead of repairing it, so the name then
    // falls back to plain text below.
    const QUrl url(qs(component.url), QUrl::StrictMode);
    QLabel* nameLabel;
    // The scheme is tested as well because "example.org/lib" parses as a valid relative URL, which
    // no system handler could open.
    if (!component.url.empty() && url.isValid() && !url.scheme().isEmpty()) {
        // The address is percent-encoded and then HTML-escaped, so "&" in a query becomes "&amp;"
        // inside the attribute. All three values go into a single arg() call: chained calls would
        // take the "%2" of an encoded "%2F" for the next placeholder.
        nameLabel = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                                   .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), Color::textPrimary.name(),
                                        name.toHtmlEscaped()));
        nameLabel->setTextFormat(Qt::RichText);
        // The label opens the address itself on a click, so no slot is connected.
        nameLabel->setOpenExternalLinks(true);
        nameLabel->setFont(nameFont);
        nameLabel->setObjectName(QStringLiteral("componentLink"));
        nameLabel->setCursor(Qt::PointingHandCursor);
    } else {
        nameLabel = literal(name, nameFont, Color::primaryStyle);
        nameLabel->setObjectName(QStringLiteral("componentName"));
    }
    left->addWidget(nameLabel);
    left->addWidget(literal(qs(component.use), Theme::font(Theme::TextStyle::caption), Color::secondaryStyle));
    layout->addLayout(left, 1);
    layout->addSpacing(12);
    auto* licence = literal(qs(component.licence), Theme::font(10, QFont::Normal, true), Color::secondaryStyle);
    licence->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The cap makes a long licence text wrap in its own column and leaves the rest of the row to
    // the name and its use.
    licence->setMaximumWidth(190);
    layout->addWidget(licence, 0, Qt::AlignTop);
    return row;
}

// The layout is reached through layout() on the returned widget. Its margins are zero, so padding
// comes only from what surrounds the column.
QWidget* column(int spacing) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

TermsText::TermsText(QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    stack->addWidget(literal(qs(Terms::intro), Theme::font(Theme::TextStyle::body), Color::secondaryStyle));
    for (const GuideSection& section : Terms::sections()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* iconFrame = new QWidget;
        // A fixed width for the icon column keeps the texts of all sections on one left edge,
        // however wide each glyph is.
        iconFrame->setFixedWidth(28);
        auto* iconLayout = new QVBoxLayout(iconFrame);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        auto* icon = new Icon(glyphFromSymbolName(section.symbol), Theme::font(Theme::TextStyle::title3));
        icon->setForeground(chrome());
        iconLayout->addWidget(icon, 0, Qt::AlignHCenter | Qt::AlignTop);
        // Takes the height of the section's paragraphs, so the icon stays level with the title.
        iconLayout->addStretch(1);
        row->addWidget(iconFrame);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        texts->addWidget(literal(qs(section.title), Theme::font(Theme::TextStyle::headline), Color::primaryStyle));
        for (const std::string& p : section.paragraphs) {
            texts->addWidget(paragraph(p));
        }
        row->addLayout(texts, 1);
        stack->addLayout(row);
    }
}

DocumentSheet::DocumentSheet(const QString& symbol, const QString& title, const QString& subtitle, QSize size,
                             QWidget* parent)
    : QDialog(parent), frame_(new QVBoxLayout(this)) {
    // Blocks only the window the sheet belongs to, not the whole application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    // The size never follows the content; a longer text scrolls inside the view that finish()
    // adds.
    setFixedSize(size);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);
    frame_->addWidget(new GuideHeader(symbol, title, subtitle));
}

// Call this once, at the end of a subclass constructor: each call appends another scroll view and
// bar to the frame. The body is adopted by the padded widget and lives as long as the dialog.
void DocumentSheet::finish(QWidget* body, const QString& note) {
    auto* padded = new QWidget;
    auto* paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(28, 28, 28, 28);
    paddedLayout->addWidget(body);
    // Keeps a short body at the top; without it the spare height would be spread over the body.
    paddedLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which is what makes its labels wrap. With the
    // horizontal bar off, text wider than the view could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the text width constant, so the lines do not wrap anew when
    // the content outgrows the view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(padded);
    frame_->addWidget(scroll, 1);
    frame_->addWidget(divider());

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 20, 20, 20);
    if (!note.isEmpty()) {
        QLabel* noteLabel = literal(note, Theme::font(Theme::TextStyle::caption), Color::secondaryStyle);
        // The label helper turned wrapping on; the note is to stay on one line beside the button.
        noteLabel->setWordWrap(false);
        bar->addWidget(noteLabel);
    }
    bar->addStretch(1);
    done_ = new PrimaryCapsule(QStringLiteral("Done"), Color::textPrimary);
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(done_);
    frame_->addLayout(bar);
    // Comes after the bar has joined the frame: by then the button belongs to this dialog and can
    // hold the focus when it opens, ahead of the scroll area.
    done_->setFocus();
}

TermsSheet::TermsSheet(QWidget* parent)
    : DocumentSheet(QStringLiteral("checkmark.shield.fill"), qs(Terms::title),
                    QStringLiteral("Version %1, last updated %2").arg(Terms::version).arg(qs(Terms::updated)),
                    QSize(640, 620), parent) {
    // With an empty note the bottom bar holds nothing but the Done button.
    finish(new TermsText, QString());
}

LicencesSheet::LicencesSheet(QWidget* parent)
    : DocumentSheet(QStringLiteral("doc.text.fill"), QStringLiteral("Open-Source Licences"),
                    QStringLiteral("What Nuvik is built from and installs"), QSize(640, 640), parent) {
    QWidget* body = column(22);
    body->layout()->addWidget(
        literal(qs(OpenSourceNotices::intro()), Theme::font(Theme::TextStyle::body), Color::secondaryStyle));
    for (const OpenSourceNotices::Group& group : OpenSourceNotices::groups()) {
        QWidget* block = column(8);
        block->layout()->addWidget(
            literal(qs(group.title), Theme::font(Theme::TextStyle::headline), Color::primaryStyle));
        block->layout()->addWidget(
            literal(qs(group.note), Theme::font(Theme::TextStyle::callout), Color::secondaryStyle));
        auto* list = new ComponentList;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(14, 4, 14, 4);
        // The rows bring their own padding, so two neighbours stand 8 + 1 + 8 = 17 points apart
        // with the rule between them.
        rows->setSpacing(0);
        for (const OpenSourceNotices::Component& component : group.components) {
            rows->addWidget(componentRow(component));
            // The last component of a group has no rule under it.
            if (!group.components.empty() && !(component == group.components.back())) {
                QFrame* rule = divider(0.4);
                rule->setObjectName(QStringLiteral("componentDivider"));
                rows->addWidget(rule);
            }
        }
        block->layout()->addWidget(list);
        body->layout()->addWidget(block);
    }
    finish(body, hostText("Full licence texts are in the engine's licences folder."));
}

GraphicsGuideSheet::GraphicsGuideSheet(QWidget* parent, std::function<int()> refreshRate)
    : DocumentSheet(QStringLiteral("slider.horizontal.3"), qs(GraphicsGuide::title),
                    QStringLiteral("What to try when a game is slow or looks wrong"), QSize(640, 640), parent) {
    // A function passed in wins; an empty one tests as false and the display is asked instead.
    const int rate = refreshRate ? refreshRate() : DisplayInfo::refreshRate();
    const std::vector<GuideSection> steps = GraphicsGuide::steps(rate);
    steps_ = static_cast<int>(steps.size());
    QWidget* body = column(22);
    body->layout()->addWidget(
        literal(qs(GraphicsGuide::intro), Theme::font(Theme::TextStyle::body), Color::secondaryStyle));
    int number = 0;
    for (const GuideSection& step : steps) {
        ++number;
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);
        auto* badge = new QLabel(QString::number(number));
        badge->setObjectName(QStringLiteral("stepBadge"));
        // The style sheet's radius of 15 is half of this side and makes the badge a circle, so the
        // two have to change together.
        badge->setFixedSize(30, 30);
        badge->setAlignment(Qt::AlignCenter);
        QFont badgeFont = Theme::font(Theme::TextStyle::headline);
        badge->setFont(badgeFont);
        badge->setStyleSheet(QStringLiteral("QLabel { color: %1; border-radius: 15px; background: "
                                            "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3); }")
                                 .arg(Color::charcoal.name(), Color::grey(0.96).name(), Color::grey(0.80).name()));
        // Aligned to the top, the number stays beside the step's title however many paragraphs
        // follow.
        layout->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto* label = new QHBoxLayout;
        label->setSpacing(6);
        auto* icon = new Icon(glyphFromSymbolName(step.symbol), Theme::font(Theme::TextStyle::headline));
        icon->setForeground(Color::primaryStyle);
        label->addWidget(icon, 0, Qt::AlignVCenter);
        label->addWidget(literal(qs(step.title), Theme::font(Theme::TextStyle::headline), Color::primaryStyle), 1);
        texts->addLayout(label);
        for (const std::string& p : step.paragraphs) {
            texts->addWidget(paragraph(p));
        }
        layout->addLayout(texts, 1);
        body->layout()->addWidget(row);
    }
    finish(body, QString());
}

} // namespace nuvik
