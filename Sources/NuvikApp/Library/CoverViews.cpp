/*
 * Paints the library's covers, cards, store tiles and spotlight, and decodes their images off the
 * GUI thread. Painting code asks loadCoverImage() for a picture; a miss starts a background
 * decode, the painter uses a cover made from the name meanwhile, and the waiting widgets are
 * repainted when the image is cached. Cards and tiles hold what setEntry() gave them and report
 * clicks as signals, while Spotlight reads the model itself in refresh() and acts on it directly.
 * The decode and blur tables have no lock, so painting and decode results must stay on the GUI
 * thread.
 */
#include "NuvikApp/Library/CoverViews.h"

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/Glyph.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Wine/PlayMode.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace nuvik {

namespace {

// Red, green and blue from 0 to 1. typesetCoverIndex() reduces its hash modulo 6, so the number of
// rows and that 6 have to change together; with fewer rows the lookup would run past the end.
constexpr std::array<std::array<double, 3>, 6> palette = {{
    {0.23, 0.25, 0.30},
    {0.28, 0.24, 0.22},
    {0.20, 0.27, 0.27},
    {0.27, 0.22, 0.29},
    {0.24, 0.24, 0.24},
    {0.30, 0.26, 0.20},
}};

// The key doubles as the file name that the decoder opens, so it has to remain a usable path.
QString pathKey(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Decodes waiting for their file, with the widgets to repaint once each is ready.
QHash<QString, QList<QPointer<QWidget>>>& pendingDecodes() {
    // A key being present means that its decode is running, even when its list is empty. Widgets
    // are held through QPointer because one may be destroyed before its image is ready.
    static QHash<QString, QList<QPointer<QWidget>>> pending;
    return pending;
}

QHash<QString, QImage>& blurredCache() {
    // Blurs stay here for the life of the process, since painting asks for them again on each
    // repaint and scaling is too slow to repeat there.
    static QHash<QString, QImage> cache;
    return cache;
}

// Scaled to fill `rect` keeping the aspect ratio; what overflows is cut.
void drawFilling(QPainter& painter, const QRectF& rect, const QImage& image, double opacity = 1.0) {
    // A null image has a width and height of zero, which would make the scale below a division by
    // zero.
    if (image.isNull() || rect.isEmpty())
        return;
    // The larger scale is the one that leaves no gap. A 600 by 900 image in a 300 by 200 rectangle
    // gives 0.5 and about 0.22; with 0.5 it becomes 300 by 450, is centred, and loses 125 at the
    // top and at the bottom.
    const double scale = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.save();
    // Intersecting keeps the clip that the caller has set, such as a card's rounded corners;
    // replacing it would let the image paint over them.
    painter.setClipRect(rect, Qt::IntersectClip);
    // Multiplying keeps an opacity that is already set on the painter in force.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

// A soft blur: the image shrunk to a few dozen pixels and scaled up smoothly.
QImage blurred(const QString& key, const QImage& image) {
    auto found = blurredCache().constFind(key);
    if (found != blurredCache().constEnd())
        return *found;
    // A 600 by 900 portrait shrinks to 16 by 24, which discards the detail, and then grows to a
    // quarter of its size, 150 by 225. drawFilling() stretches it the rest of the way, so the full
    // size is not needed here.
    const QImage small = image.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage result = small.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    blurredCache().insert(key, result);
    return result;
}

// A black shadow under a rounded shape, drawn as a few widening translucent outlines.
void paintShadow(QPainter& painter, const QRectF& rect, double radius, double opacity, double blur, double dy) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // The outlines are drawn from the widest to the tightest, and they add up towards the middle.
    // With blur 16 the first reaches 8 beyond the rectangle on each side and the last about 1.3.
    // At opacity 0.5 each layer has about 0.083, and six on top of each other give about 0.41. The
    // radius grows with the outline so that the corners stay evenly spaced.
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * i / steps;
        painter.setBrush(Color::black(opacity / steps));
        painter.drawPath(continuousRoundedRect(
            rect.translated(0, dy).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius + grow / 2));
    }
    painter.restore();
}

// The name in a heavy face at `size`, on at most three lines, shrinking to 60 % to fit `width`.
void drawCoverName(QPainter& painter, const QRectF& area, const QString& name, double size) {
    QFont font = Theme::tracked(Theme::font(size, QFont::ExtraBold), -0.3);
    const double minimum = size * 0.6;
    // For size 20 the loop tries 20, 19 and so on down to 12. If nothing fits, it ends with the
    // smallest size tried still set in the font, and the height limit below takes over.
    for (double s = size; s >= minimum; s -= std::max(0.5, size * 0.05)) {
        font.setPointSizeF(s);
        const QFontMetricsF metrics(font);
        // The rectangle is far taller than needed so that just the width limits the text. The
        // width is tested as well because a single long word cannot be wrapped and may stick out
        // although the line count is fine.
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, area.width(), 10000), Qt::TextWordWrap, name);
        if (bounds.height() <= metrics.lineSpacing() * 3 + 0.5 && bounds.width() <= area.width() + 0.5)
            break;
    }
    const QFontMetricsF metrics(font);
    // The text is measured again with the font the loop settled on. The height then places the
    // block so that it ends at the bottom of the area, whether it has one line or three.
    const double height =
        std::min(metrics.boundingRect(QRectF(0, 0, area.width(), 10000), Qt::TextWordWrap, name).height(),
                 metrics.lineSpacing() * 3);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(area.left(), area.bottom() - height, area.width(), height),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignBottom, name);
}

} // namespace

int typesetCoverIndex(const QString& name) {
    // The same name gives the same index in each run, which Qt's seeded hashes do not promise. For
    // "Ab", 65 * 31 + 98 is 2113, and 2113 modulo 6 is 1. An empty name gives 0.
    unsigned h = 0;
    // Whole Unicode characters are counted, so one outside the basic plane is a single step, not
    // two. The modulo in each step keeps the product far below the range of unsigned.
    for (const char32_t scalar : name.toUcs4())
        h = (h * 31 + static_cast<unsigned>(scalar)) % 65536;
    return static_cast<int>(h % 6);
}

QColor typesetCoverColour(const QString& name) {
    const auto& c = palette[static_cast<std::size_t>(typesetCoverIndex(name))];
    return QColor::fromRgbF(c[0], c[1], c[2]);
}

std::optional<QImage> loadCoverImage(const std::optional<std::filesystem::path>& path, QWidget* requester) {
    if (!path)
        return std::nullopt;
    const QString key = pathKey(*path);
    auto found = coverImageCache().constFind(key);
    if (found != coverImageCache().constEnd())
        return *found;
    auto& pending = pendingDecodes();
    // This must be read before the next statement, because both of its branches create the entry.
    // A request without a widget still needs the entry, so that a second request does not start
    // another decode of the file.
    const bool started = pending.contains(key);
    if (requester)
        pending[key].append(QPointer<QWidget>(requester));
    else
        pending[key];
    if (!started) {
        // The worker gets just a copy of the key and builds a QImage, which Qt allows outside the
        // GUI thread. The result is queued to the application object, so the tables are changed on
        // the thread that paints.
        QThreadPool::globalInstance()->start([key] {
            QImage image(key);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [key, image] {
                    // The entry is removed before the image is checked. After a failed decode the
                    // key is therefore free again and a later request can start over; the waiting
                    // widgets are not repainted in that case, which avoids a loop of failing
                    // decodes.
                    const auto waiting = pendingDecodes().take(key);
                    if (image.isNull())
                        return; // nothing cached: the next request tries again
                    coverImageCache().insert(key, image);
                    // A widget that repainted several times while waiting is in the list several
                    // times. Qt merges the repeated update() calls into one repaint.
                    for (const auto& widget : waiting)
                        if (widget)
                            widget->update();
                },
                Qt::QueuedConnection);
        });
    }
    return std::nullopt;
}

// Measures are fractions of the width, so the same drawing serves a small cover and a large one.
void paintTypesetCover(QPainter& painter, const QRectF& rect, const QString& name, bool isStore) {
    const double w = rect.width();
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    QColor top = typesetCoverColour(name);
    top.setAlphaF(0.95);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, Color::grey(0.04));
    painter.fillRect(rect, gradient);

    const QString letter = name.isEmpty() ? QStringLiteral("A") : name.left(1).toUpper();
    // The letter is larger than the cover is wide and starts 28 % in from the left, so it can run
    // off the right edge, where the clip cuts it. At a width of 132 the font size is about 145 and
    // the letter starts at 37.
    QFont letterFont = Theme::font(w * 1.1, QFont::Black);
    painter.setFont(letterFont);
    painter.setPen(Color::white(0.06));
    const QFontMetricsF letterMetrics(letterFont);
    painter.drawText(QPointF(rect.left() + w * 0.28, rect.bottom() - w * 0.25 - letterMetrics.descent()), letter);

    const double pad = w * 0.08;
    const QRectF column = rect.adjusted(pad, pad, -pad, -pad);
    // The lower limit takes effect below a width of about 108; at 132 the name starts at 15.84 and
    // may still shrink in drawCoverName().
    const double nameSize = std::max(w * 0.12, 13.0);
    if (isStore) {
        const double glyph = w * 0.16;
        const double nameHeight = QFontMetricsF(Theme::font(nameSize, QFont::ExtraBold)).lineSpacing();
        // The store glyph sits 6 above the room kept for one line of the name at its starting
        // size.
        const QRectF glyphRect(column.left(), column.bottom() - nameHeight - 6 - glyph, glyph, glyph);
        paintGlyph(painter, Glyph::store, glyphRect, 1.6 * 16 / std::max(glyph, 1.0), QBrush(Color::white(0.8)));
    }
    drawCoverName(painter, column, name, nameSize);
    painter.restore();
}

void paintCoverArt(QPainter& painter, const QRectF& rect, const CoverArt::Images& images, const QString& name,
                   bool isStore, QWidget* requester) {
    // Passing the requester on is what brings the picture in: the first paint finds nothing and
    // draws the typeset cover, and the finished decode triggers a second paint that takes this
    // branch.
    if (auto image = loadCoverImage(images.portrait, requester))
        drawFilling(painter, rect, *image);
    else
        paintTypesetCover(painter, rect, name, isStore);
}

void paintHeroBackdrop(QPainter& painter, const QRectF& rect, const CoverArt::Images& images, const QString& name,
                       QWidget* requester) {
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    // The choice falls from the hero image to the blurred portrait and then to a plain gradient. A
    // hero image that is still decoding counts as missing, so the portrait is requested too and
    // may show first.
    if (auto hero = loadCoverImage(images.hero, requester)) {
        drawFilling(painter, rect, *hero);
    } else if (auto portrait = loadCoverImage(images.portrait, requester)) {
        // The portrait is drawn at 0.75, so this black shows through and darkens it. Without it,
        // whatever lay behind the widget would show instead.
        painter.fillRect(rect, Color::backdropBlack);
        drawFilling(painter, rect, blurred(pathKey(*images.portrait), *portrait), 0.75);
    } else {
        QLinearGradient gradient(rect.topRight(), rect.bottomLeft());
        gradient.setColorAt(0, typesetCoverColour(name));
        gradient.setColorAt(1, Color::backdropBlack);
        painter.fillRect(rect, gradient);
    }
    // The left side is darkened the most, from 0.95 over 0.55 in the middle to nothing at the
    // right edge, so that text on the left stays readable while the picture shows on the right.
    QLinearGradient across(rect.topLeft(), rect.topRight());
    QColor dark = Color::backdropBlack;
    dark.setAlphaF(0.95);
    across.setColorAt(0, dark);
    dark.setAlphaF(0.55);
    across.setColorAt(0.5, dark);
    dark.setAlphaF(0);
    across.setColorAt(1, dark);
    painter.fillRect(rect, across);
    // A second fade darkens the lower half towards the bottom edge. It starts from `dark`, whose
    // alpha is 0 at this point because of the last step above; moving these lines up would put a
    // visible edge across the middle.
    QLinearGradient down(QPointF(rect.left(), rect.center().y()), rect.bottomLeft());
    down.setColorAt(0, dark);
    down.setColorAt(1, Color::backdropBlack);
    painter.fillRect(QRectF(rect.left(), rect.center().y(), rect.width(), rect.height() / 2), down);
    painter.restore();
}

QString coverCardSubtitle(const Game& game, const std::optional<EntryStore>& store) {
    QString text;
    // The compatibility backend is tested before the play modes, so its own word wins. Settings
    // that match no mode are called "Custom".
    if (isCompatibilityMode(game.graphics.backend))
        text = QStringLiteral("Compatibility");
    else if (auto mode = PlayModes::current(game.graphics))
        text = QString::fromUtf8(PlayModes::displayName(*mode));
    else
        text = QStringLiteral("Custom");
    if (store)
        text += QStringLiteral(" \u00B7 ") + store->displayName;
    return text;
}

QString storeTileCaption(const Game& game, bool running) {
    // The running state is tested first, so an open app and an open store read the same.
    if (running)
        return QStringLiteral("Open");
    return game.isApp ? QStringLiteral("Windows app") : QStringLiteral("Game store");
}

QString spotlightKicker(const Game& game, bool running) {
    // Apps are settled here, before lastPlayed is looked at, so an app does not get the "Continue
    // playing" wording.
    if (game.isApp)
        return running ? QStringLiteral("Open now") : QStringLiteral("Windows app");
    if (running)
        return QStringLiteral("Playing now");
    return game.lastPlayed ? QStringLiteral("Continue playing") : QStringLiteral("Ready to play");
}

QString relativeDateText(Date date, Date now) {
    // A date in the future gives a negative number and therefore reads "now".
    const double seconds = now.timeIntervalSinceReferenceDate() - date.timeIntervalSinceReferenceDate();
    auto plural = [](long long n, const char* unit) {
        return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    if (seconds < 60)
        return QStringLiteral("now");
    if (seconds < 3600)
        return plural(static_cast<long long>(seconds / 60), "minute");
    if (seconds < 86400)
        return plural(static_cast<long long>(seconds / 3600), "hour");
    // Days are blocks of 24 hours, not calendar days: 23 hours ago is still given in hours even if
    // midnight has passed, and 30 hours ago is "yesterday".
    const auto days = static_cast<long long>(seconds / 86400);
    if (days == 1)
        return QStringLiteral("yesterday");
    if (days < 7)
        return plural(days, "day");
    // The limits are set so that the counts below start at 2: 14 / 7, 62 / 30 and 730 / 365 all
    // give 2, and the single week, month and year have their own words. For instance, 20 days is
    // "2 weeks ago" and 40 days is "last month".
    if (days < 14)
        return QStringLiteral("last week");
    if (days < 31)
        return plural(days / 7, "week");
    if (days < 62)
        return QStringLiteral("last month");
    if (days < 365)
        return plural(days / 30, "month");
    if (days < 730)
        return QStringLiteral("last year");
    return plural(days / 365, "year");
}

QString spotlightLine(const Game& game, Date now) {
    QString text;
    if (isCompatibilityMode(game.graphics.backend))
        text = QStringLiteral("Compatibility mode");
    else if (auto mode = PlayModes::current(game.graphics))
        text = QString::fromUtf8(PlayModes::displayName(*mode)) + QStringLiteral(" graphics");
    else
        text = QStringLiteral("Custom graphics");
    if (game.lastPlayed)
        text += QStringLiteral(" \u00B7 Last played ") + relativeDateText(*game.lastPlayed, now);
    return text;
}

// ---- CoverArtView and HeroBackdrop

CoverArtView::CoverArtView(QSize size, QWidget* parent) : QWidget(parent) { setFixedSize(size); }

// Nothing is loaded here. The image is requested when the widget paints, so a cover that is not on
// screen costs no decode.
void CoverArtView::setCover(const CoverArt::Images& images, const QString& name, bool isStore) {
    images_ = images;
    name_ = name;
    isStore_ = isStore;
    update();
}

void CoverArtView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QPainterPath shape = continuousRoundedRect(box, 10);
    painter.setClipPath(shape);
    paintCoverArt(painter, box, images_, name_, isStore_, this);
    // The clip is lifted before the border is drawn, so that the rounded clip edge does not cut
    // into the line.
    painter.setClipping(false);
    strokeInside(painter, box, 10, 1, Color::white(0.12));
}

HeroBackdrop::HeroBackdrop(QWidget* parent) : QWidget(parent) {}

void HeroBackdrop::setCover(const CoverArt::Images& images, const QString& name) {
    images_ = images;
    name_ = name;
    update();
}

void HeroBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintHeroBackdrop(painter, QRectF(rect()), images_, name_, this);
}

// ---- CoverCard

namespace {
// Both gaps are used by heightForWidth() and by paintEvent(); a caption spaced differently in one
// of them would be cut off or leave a gap.
constexpr double captionGap = 9;
constexpr double captionLineGap = 3;
QFont cardNameFont() { return Theme::font(13.5, QFont::DemiBold); }
QFont cardSubtitleFont() {
    QFont font = Theme::tracked(Theme::font(10, QFont::Medium, true), 0.8);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}
} // namespace

CoverCard::CoverCard(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth(), and the cover could not keep its
    // proportions as the width changes.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSpoken(*this, Spoken::card);
}

void CoverCard::setEntry(const Game& game, const CoverArt::Images& images, const QString& subtitle, bool running) {
    game_ = game;
    images_ = images;
    subtitle_ = subtitle;
    running_ = running;
    // The tooltip is cleared because it may hold the previous entry's name. enterEvent() sets it
    // again the next time the pointer arrives, unless the game is running.
    setToolTip({});
    setAccessibleName(QString::fromStdString(game_.name));
    setAccessibleDescription(running ? subtitle_ + QStringLiteral(" · Playing") : subtitle_);
    update();
}

void CoverCard::setHovering(bool hovering) {
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    update();
}

int CoverCard::heightForWidth(int width) const {
    // The cover is 2 to 3. A card 200 wide needs 300 for the cover, 3 for the hover lift, 9 and 3
    // for the gaps and the height of two text lines, rounded up so that the last line is not cut.
    const double cover = width * 1.5;
    return static_cast<int>(std::ceil(cover + 3 + captionGap + QFontMetricsF(cardNameFont()).height() + captionLineGap +
                                      QFontMetricsF(cardSubtitleFont()).height()));
}

QRectF CoverCard::coverRect() const {
    const double w = width();
    // The cover rests 3 below the top and moves to 0 under the pointer. That room is part of the
    // card's height, so the lift needs no new layout.
    return {0, hovering_ ? 0.0 : 3.0, w, w * 1.5};
}

QRectF CoverCard::playButtonRect() const {
    const QRectF cover = coverRect();
    // Painting and click handling share this rectangle, so the circle on screen is the area that
    // responds. On a hovered card 200 wide it starts at 152, 242, which leaves 10 to the right and
    // bottom edges of the cover.
    return {cover.right() - 10 - 38, cover.bottom() - 10 - 38, 38, 38};
}

void CoverCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cover = coverRect();
    if (hovering_)
        paintShadow(painter, cover, 10, 0.5, 16, 10);
    else
        paintShadow(painter, cover, 10, 0.3, 8, 4);
    // The rounded clip is meant for the picture alone. The shadow is painted before it, and the
    // restore lifts it for the border, the badge and the caption.
    painter.save();
    painter.setClipPath(continuousRoundedRect(cover, 10));
    paintCoverArt(painter, cover, images_, QString::fromStdString(game_.name), false, this);
    painter.restore();
    strokeInside(painter, cover, 10, hovering_ ? 1.5 : 1.0, Color::white(hovering_ ? 0.5 : 0.08));

    // The badge takes precedence over the play button, and mouseReleaseEvent() ignores the button
    // area for a running game to match.
    if (running_) {
        QFont badgeFont = Theme::tracked(Theme::font(9.5, QFont::Bold, true), 1);
        const QString word = QStringLiteral("PLAYING");
        const QFontMetricsF metrics(badgeFont);
        // From left to right: 8 of padding, a 6 wide dot, a gap of 5, the word, and 8 of padding.
        // The text therefore starts at 8 + 6 + 5 = 19 below.
        const double width = 8 + 6 + 5 + metrics.horizontalAdvance(word) + 8;
        const double height = metrics.height() + 8;
        const QRectF badge(cover.left() + 8, cover.top() + 8, width, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::black(0.7));
        painter.drawPath(capsulePath(badge));
        painter.setBrush(Color::positive);
        painter.drawEllipse(QRectF(badge.left() + 8, badge.center().y() - 3, 6, 6));
        painter.setFont(badgeFont);
        painter.setPen(Color::textPrimary);
        painter.drawText(QRectF(badge.left() + 19, badge.top(), width - 19, height), Qt::AlignLeft | Qt::AlignVCenter,
                         word);
    } else if (hovering_) {
        const QRectF button = playButtonRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::textPrimary);
        painter.drawEllipse(button);
        const QRectF glyph(button.center().x() - 6.5, button.center().y() - 6.5, 13, 13);
        paintGlyph(painter, Glyph::play, glyph, 1.6 * 16 / 13, QBrush(Color::charcoal));
    }

    // Adding the 3 back cancels the lift, so the caption stays still while the cover moves. At a
    // width of 200 both states give 312: 303 + 9 at rest and 300 + 3 + 9 when hovered.
    const double captionTop = cover.bottom() + (hovering_ ? 3 : 0) + captionGap;
    const QFontMetricsF nameMetrics(cardNameFont());
    painter.setFont(cardNameFont());
    painter.setPen(Color::textPrimary);
    painter.drawText(QRectF(0, captionTop, width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(QString::fromStdString(game_.name), Qt::ElideRight, width()));
    const QFontMetricsF subtitleMetrics(cardSubtitleFont());
    painter.setFont(cardSubtitleFont());
    painter.setPen(Color::textTertiary);
    painter.drawText(QRectF(0, captionTop + nameMetrics.height() + captionLineGap, width(), subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(subtitle_.toUpper(), Qt::ElideRight, width()));
}

void CoverCard::enterEvent(QEnterEvent*) {
    setHovering(true);
    if (!running_)
        setToolTip(QStringLiteral("Play ") + QString::fromStdString(game_.name));
}

void CoverCard::leaveEvent(QEvent*) { setHovering(false); }

void CoverCard::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the card drops the click, so a press can be abandoned by dragging away.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Play is requested just when the button was actually on screen; a click anywhere else on the
    // card selects the entry.
    if (hovering_ && !running_ && playButtonRect().contains(event->position()))
        Q_EMIT playRequested();
    else
        Q_EMIT selected();
}

// ---- StoreTile

StoreTile::StoreTile(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(220, 60);
    setSpoken(*this, Spoken::card);
}

void StoreTile::setEntry(const Game& game, const QString& caption) {
    game_ = game;
    caption_ = caption;
    setAccessibleName(QString::fromStdString(game_.name));
    setAccessibleDescription(caption_);
    update();
}

void StoreTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::white(hovering_ ? 0.07 : 0.035));
    painter.drawPath(continuousRoundedRect(box, 12));
    strokeInside(painter, box, 12, 1, Color::cardStroke);

    const QRectF well(10, (height() - 40) / 2.0, 40, 40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::white(0.07));
    painter.drawPath(continuousRoundedRect(well, 9));
    const QRectF glyph(well.center().x() - 9, well.center().y() - 9, 18, 18);
    paintGlyph(painter, game_.isApp ? Glyph::doc : Glyph::store, glyph, 1.6 * 16 / 18, QBrush(Color::textPrimary));

    const double textLeft = well.right() + 12;
    // At the fixed width of 220 the well ends at 50, the text starts at 62, and 148 remain once 10
    // is kept free on the right.
    const double textWidth = width() - textLeft - 10;
    const QFont nameFont = Theme::font(13, QFont::DemiBold);
    const QFont captionFont = Theme::font(Theme::TextStyle::caption);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF captionMetrics(captionFont);
    // The two lines and the gap of 2 between them are centred as one block, so the text stays
    // level with the well whatever the font heights are.
    const double total = nameMetrics.height() + 2 + captionMetrics.height();
    const double top = (height() - total) / 2;
    painter.setFont(nameFont);
    painter.setPen(Color::textPrimary);
    painter.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(QString::fromStdString(game_.name), Qt::ElideRight, textWidth));
    painter.setFont(captionFont);
    painter.setPen(Color::textSecondary);
    painter.drawText(QRectF(textLeft, top + nameMetrics.height() + 2, textWidth, captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

void StoreTile::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void StoreTile::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

void StoreTile::mouseReleaseEvent(QMouseEvent* event) {
    // As with the cards, a release outside the tile is ignored.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT selected();
}

// ---- Spotlight

Spotlight::Spotlight(AppModel& model, const Game& game, QWidget* parent)
    : HeroBackdrop(parent), model_(model), game_(game), cover_(new CoverArtView(QSize(132, 198))),
      kicker_(new Kicker({})),
      name_(textLabel({}, Theme::tracked(Theme::font(34, QFont::ExtraBold), -1), Color::textPrimary, true)),
      line_(textLabel({}, Theme::font(Theme::TextStyle::body), Color::textSecondary)),
      main_(new PrimaryCapsule(QStringLiteral("Play"), Color::textPrimary)),
      page_(new GhostCapsule(QStringLiteral("Game Page"))) {
    setFixedHeight(300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(36, 0, 36, 30);
    row->setSpacing(28);
    row->addWidget(cover_, 0, Qt::AlignBottom);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(kicker_);
    // Two lines of the name are allowed, with 4 to spare, so that a long name cannot push the
    // buttons out of the fixed height of 300.
    name_->setMaximumHeight(QFontMetrics(name_->font()).lineSpacing() * 2 + 4);
    column->addWidget(name_);
    column->addWidget(line_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addWidget(main_);
    buttons->addWidget(page_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    row->addLayout(column, 1);
    connect(main_, &QPushButton::clicked, this, [this] {
        // The state is read at the moment of the click, not taken from the button's label, which
        // may be older. The count comes first because at() throws for an id without a state.
        const bool running = model_.states().count(game_.id) && model_.states().at(game_.id).isRunning();
        if (running)
            PageActions::stop(model_, game_);
        else
            PageActions::play(model_, game_);
    });
    connect(page_, &QPushButton::clicked, this, [this] { model_.setSelectedGameID(game_.id); });
    // The labels were created empty, so this first refresh fills them. The constructor connects
    // just the two buttons, so later changes in the model show after another refresh().
    refresh();
}

QString Spotlight::kickerText() const { return kicker_->text(); }
QString Spotlight::lineText() const { return line_->text(); }

void Spotlight::refresh() {
    // The stored copy is replaced by the model's current one. If the model no longer has the game,
    // the last copy stays and the view can still be painted.
    if (auto current = model_.game(game_.id))
        game_ = *current;
    const bool running = model_.states().count(game_.id) && model_.states().at(game_.id).isRunning();
    const QString name = QString::fromStdString(game_.name);
    const auto images = model_.cover(game_);
    // This sets the wide backdrop that Spotlight inherits; the next line sets the small cover in
    // front of it. Both use the same images and name.
    setCover(images, name);
    cover_->setCover(images, name, false);
    kicker_->setText(spotlightKicker(game_, running));
    name_->setText(name);
    // The age of the last session is worked out at this moment, so the text moves on with a
    // refresh and not by itself.
    line_->setText(spotlightLine(game_, Date::now()));
    // The button is reused between refreshes, so both branches set its text, glyph, tint and
    // enabled state. Leaving one out would carry it over from the other state.
    if (running) {
        main_->setText(QStringLiteral("Stop"));
        main_->setGlyph(Glyph::stop);
        main_->setTint(Color::negative);
        // Needed because an earlier refresh may have disabled the button while the game was being
        // prepared, and a running game has to be stoppable.
        main_->setEnabled(true);
    } else {
        main_->setText(game_.isApp ? QStringLiteral("Open") : QStringLiteral("Play"));
        main_->setGlyph(Glyph::play);
        main_->setTint(Color::textPrimary);
        // While the model is preparing the game, the button is disabled, so a second click cannot
        // start it again.
        main_->setEnabled(!model_.preparing().count(game_.id));
    }
    page_->setText(game_.isApp ? QStringLiteral("App Page") : QStringLiteral("Game Page"));
}

} // namespace nuvik
