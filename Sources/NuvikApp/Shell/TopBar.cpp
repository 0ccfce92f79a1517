/*
 * Builds and paints the app's top bar out of hand-drawn buttons and keeps it in step with the
 * model and the updater. Clicks and shortcuts change nothing in the bar directly: they write the
 * model's selection or ask for a window. The model's and updater's change signals lead to
 * TopBar::refresh, which pushes fresh values into the tabs and pills. Each button measures itself
 * in sizeHint with the same fonts and offsets its paintEvent uses, so the two must be edited
 * together. The underline belongs to the bar, not to a tab, which lets it slide between tabs.
 */
#include "NuvikApp/Shell/TopBar.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVariantAnimation>

#include "NuvikApp/Kit/AppIcon.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/DovekMark.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/LibraryShelf.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/Updater.h"
#include "NuvikApp/Platform/ReduceMotion.h"

namespace nuvik {
namespace {

// Tabs and the wordmark also report this as their height, so their click areas span the whole bar.
constexpr int barHeight = 44;
constexpr int pillHeight = 28;
constexpr int pillPadding = 12;
// The desktop draws the window's own buttons in its title bar, so the bar only keeps a margin.
constexpr int leadingRoom = 18;
constexpr int trailingPadding = 18;
// Least width of the two expanding spacers beside the tabs. Both stretch alike, so the tabs are
// centred between the wordmark and the pills, not in the window.
constexpr int minimumGap = 24;
constexpr int tabSpacing = 30;
constexpr int pillSpacing = 10;
// The underline's slide: a critically damped spring settles in about this long.
constexpr int underlineMilliseconds = 250;

// The weight depends on selection, so a tab's width can change when it is selected.
QFont tabFont(bool selected) { return Theme::font(13, selected ? QFont::DemiBold : QFont::Medium); }
QFont badgeFont() { return Theme::font(10, QFont::Bold); }
QFont wordmarkFont() { return Theme::tracked(Theme::font(13, QFont::ExtraBold), 3); }

int textWidth(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

// Mixes position and size separately, so the underline stretches while it moves. From x 100, width
// 40 to x 200, width 60, a t of 0.5 gives x 150, width 50.
QRectF lerp(const QRectF& from, const QRectF& to, double t) {
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
            mix(from.height(), to.height())};
}

} // namespace

QString tabLabel(SidebarItem item) {
    switch (item) {
    case SidebarItem::library:
        return QStringLiteral("Games");
    case SidebarItem::setup:
        return QStringLiteral("Setup");
    case SidebarItem::advanced:
        return QStringLiteral("Advanced");
    case SidebarItem::dovek:
        return QStringLiteral("Dovek");
    }
    // Reached only by a value outside the listed cases; the tab would then have an empty label.
    return {};
}

// Ranges from 0 to 2: with the engine present and Rosetta missing it is 0 + 1 = 1.
int setupBadgeCount(bool hasGameEngine, bool rosettaInstalled) {
    return (hasGameEngine ? 0 : 1) + (rosettaInstalled ? 0 : 1);
}

QString enginePillText(bool hasGameEngine, bool rosettaInstalled) {
    // Rosetta is tested first, so when both are missing the pill names Rosetta and turns to the
    // engine once Rosetta is there.
    if (!rosettaInstalled)
        return QStringLiteral("Rosetta needed");
    if (!hasGameEngine)
        return QStringLiteral("Engine needed");
    return QStringLiteral("Ready");
}

QString enginePillHelp(bool hasGameEngine, bool rosettaInstalled) {
    return hasGameEngine && rosettaInstalled ? QStringLiteral("The game engine is installed")
                                             : QStringLiteral("Open Setup to finish installing");
}

QString updatePillText(const QString& version) { return QStringLiteral("Update to ") + version; }

// MARK: Tab

TopBarTab::TopBarTab(SidebarItem item, QWidget* parent) : QAbstractButton(parent), item_(item) {
    setText(tabLabel(item));
    setCursor(Qt::PointingHandCursor);
    // Clicking or tabbing never moves the keyboard focus here, so it stays with the page's
    // content.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The early return matters because refresh calls this on every model change. A real change needs
// updateGeometry as well as update, since the new font weight alters the size hint.
void TopBarTab::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    updateGeometry();
    update();
}

void TopBarTab::setBadge(int count) {
    if (badge_ == count)
        return;
    badge_ = count;
    updateGeometry();
    update();
}

// The badge adds a 6 pixel gap and a circle at least 16 wide. A count 7 pixels wide gives max(16,
// 13) = 16, so the tab grows by 22; a count 14 wide gives a circle of 20.
QSize TopBarTab::sizeHint() const {
    int width = textWidth(tabFont(selected_), text());
    if (badge_ > 0)
        width += 6 + std::max(16, textWidth(badgeFont(), QString::number(badge_)) + 6);
    return {width, barHeight};
}

void TopBarTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = tabFont(selected_);
    const int labelWidth = textWidth(font, text());
    painter.setFont(font);
    painter.setPen(selected_ ? Color::primaryStyle : Color::secondaryStyle);
    painter.drawText(QRectF(0, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (badge_ > 0) {
        const QString count = QString::number(badge_);
        // Same formula as in sizeHint; if they differ, the circle is cut off or leaves a gap.
        const double side = std::max(16, textWidth(badgeFont(), count) + 6);
        const QRectF circle(labelWidth + 6, (height() - side) / 2.0, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::caution);
        painter.drawEllipse(circle);
        painter.setFont(badgeFont());
        painter.setPen(Color::charcoal);
        painter.drawText(circle, Qt::AlignCenter, count);
    }
}

// MARK: Engine pill

EnginePill::EnginePill(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives the pill a text and tooltip from the start, so its size hint is meaningful before the
    // first refresh.
    setState(false, false);
}

void EnginePill::setState(bool hasGameEngine, bool rosettaInstalled) {
    ready_ = hasGameEngine && rosettaInstalled;
    const QString text = enginePillText(hasGameEngine, rosettaInstalled);
    if (text != this->text()) {
        setText(text);
        updateGeometry();
    }
    // Set outside the text check, along with the repaint, so the tooltip and dot colour follow the
    // state on every call.
    setToolTip(enginePillHelp(hasGameEngine, rosettaInstalled));
    update();
}

QSize EnginePill::sizeHint() const {
    // Padding, a 7 pixel dot, a 7 pixel gap, the text, padding: text 40 wide makes 12 + 7 + 7 + 40
    // + 12 = 78.
    return {pillPadding + 7 + 7 + textWidth(Theme::font(12, QFont::Medium), text()) + pillPadding, pillHeight};
}

void EnginePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, (height() - pillHeight) / 2.0, width(), pillHeight);
    strokeInside(painter, area, pillHeight / 2.0, 1, Color::cardStroke);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ready_ ? Color::positive : Color::caution);
    painter.drawEllipse(QRectF(pillPadding, area.center().y() - 3.5, 7, 7));
    painter.setFont(Theme::font(12, QFont::Medium));
    painter.setPen(palette().color(QPalette::WindowText));
    // Text starts at 26, after padding, dot and gap, and gets the width left after both paddings:
    // 78 - 24 - 14 = 40 in the example above.
    painter.drawText(QRectF(pillPadding + 14, area.top(), width() - pillPadding * 2 - 14, pillHeight),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

// MARK: Update pill

UpdatePill::UpdatePill(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An explicit hide, so showing the bar does not show the pill along with it.
    setVisible(false);
}

// Without a version the text is cleared and the pill hidden, and the layout closes the space. The
// text is set before showing, so the pill appears at its right width.
void UpdatePill::setVersion(std::optional<QString> version) {
    const QString text = version ? updatePillText(*version) : QString();
    if (text != this->text()) {
        setText(text);
        updateGeometry();
    }
    setVisible(version.has_value());
}

QSize UpdatePill::sizeHint() const {
    return {pillPadding + textWidth(Theme::font(12, QFont::DemiBold), text()) + pillPadding, pillHeight};
}

void UpdatePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, (height() - pillHeight) / 2.0, width(), pillHeight);
    painter.fillPath(capsulePath(area), Color::textPrimary);
    painter.setFont(Theme::font(12, QFont::DemiBold));
    painter.setPen(Color::charcoal);
    painter.drawText(area, Qt::AlignCenter, text());
}

// MARK: Wordmark

WordmarkButton::WordmarkButton(QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral("NUVIK"));
    setToolTip(QStringLiteral("About Dovek"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Icon 22, gap 8, word, gap 8 + 2, mark 8: the word's width plus 48. The paint code puts the mark
// at 30 + word + 10, so it ends exactly at this width.
QSize WordmarkButton::sizeHint() const { return {22 + 8 + textWidth(wordmarkFont(), text()) + 8 + 2 + 8, barHeight}; }

void WordmarkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double middle = height() / 2.0;
    // An empty source rectangle means the whole pixmap.
    painter.drawPixmap(QRectF(0, middle - 11, 22, 22), appIconImage(22), QRectF());
    const QFont font = wordmarkFont();
    const int wordWidth = textWidth(font, text());
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(30, 0, wordWidth + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // Tracking adds space after the last letter too; the mark sits after that space, as it is measured.
    const QRectF mark(30 + wordWidth + 8 + 2, middle - 5.5, 8, 11);
    painter.fillPath(DovekMark::path(mark), Color::tertiaryStyle);
}

// MARK: Bar

TopBar::TopBar(AppModel& model, std::vector<SidebarItem> items, std::function<void(const QString&)> openWindow,
               Updater& updater, QWidget* parent)
    : QWidget(parent), model_(model), updater_(updater), items_(std::move(items)), openWindow_(std::move(openWindow)) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(leadingRoom);
    wordmark_ = new WordmarkButton(this);
    connect(wordmark_, &QAbstractButton::clicked, this, [this] { model_.setSelection(SidebarItem::dovek); });
    row->addWidget(wordmark_, 0, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(minimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(tabSpacing);
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const SidebarItem item = items_[index];
        auto* tab = new TopBarTab(item, this);
        // The item is captured by value, because the loop's variable is gone by the time of a
        // click.
        connect(tab, &QAbstractButton::clicked, this, [this, item] { model_.setSelection(item); });
        tabs->addWidget(tab, 0, Qt::AlignVCenter);
        tabs_.push_back(tab);
        // Single digits only: the bar never gets more than nine tabs.
        if (index < 9) {
            // Index 0 gives Ctrl+1 and index 8 gives Ctrl+9, following the order of the items
            // passed in.
            auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(index))), this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, item] {
                // Compares with the model's own selection, not the tab shown as selected. With no
                // selection the library tab is highlighted, yet its shortcut still writes the
                // selection.
                if (model_.selection() != item)
                    model_.setSelection(item);
            });
            shortcuts_.push_back(shortcut);
        }
    }
    row->addLayout(tabs);
    row->addSpacerItem(new QSpacerItem(minimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    pills_ = new QHBoxLayout;
    pills_->setSpacing(pillSpacing);
    pills_->setContentsMargins(0, 0, trailingPadding, 0);
    updatePill_ = new UpdatePill(this);
    connect(updatePill_, &QAbstractButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (openWindow_)
            openWindow_(QStringLiteral("updates"));
    });
    pills_->addWidget(updatePill_, 0, Qt::AlignVCenter);
    enginePill_ = new EnginePill(this);
    connect(enginePill_, &QAbstractButton::clicked, this, [this] { model_.setSelection(SidebarItem::setup); });
    pills_->addWidget(enginePill_, 0, Qt::AlignVCenter);
    addGame_ = new AddGameMenu(model_, this);
    pills_->addWidget(addGame_, 0, Qt::AlignVCenter);
    row->addLayout(pills_);

    // Runs only a share from 0 to 1; underline() turns it into a rectangle, so the end point need
    // not be known here.
    underlineMotion_ = new QVariantAnimation(this);
    underlineMotion_->setStartValue(0.0);
    underlineMotion_->setEndValue(1.0);
    underlineMotion_->setDuration(underlineMilliseconds);
    underlineMotion_->setEasingCurve(QEasingCurve::OutCubic);
    connect(underlineMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        underlineProgress_ = value.toDouble();
        update();
    });

    connect(&model_, &AppModel::changed, this, &TopBar::refresh);
    connect(&updater_, &Updater::stateChanged, this, &TopBar::refresh);
    // Must come last: refresh uses the tabs, both pills and the animation, which all have to exist
    // by now.
    refresh();
}

QSize TopBar::sizeHint() const { return {QWidget::sizeHint().width(), barHeight}; }

// No selection counts as the library. The result is empty when the selected page has no tab in
// this bar, and then no tab is highlighted or underlined.
std::optional<SidebarItem> TopBar::selectedItem() const {
    const SidebarItem selected = model_.selection().value_or(SidebarItem::library);
    for (SidebarItem item : items_) {
        if (item == selected)
            return item;
    }
    return std::nullopt;
}

// Reads the tab's current place in the bar's coordinates; empty if no tab carries the item.
QRectF TopBar::tabRect(SidebarItem item) const {
    for (TopBarTab* tab : tabs_) {
        if (tab->item() == item)
            return QRectF(tab->mapTo(this, QPoint(0, 0)), QSizeF(tab->size()));
    }
    return {};
}

// The target is worked out anew on each call, so the line follows its tab when the layout moves or
// resizes it, even mid-slide.
QRectF TopBar::underline() const {
    if (!shownItem_)
        return {};
    const QRectF tab = tabRect(*shownItem_);
    const QRectF target(tab.left(), tab.bottom() - 2, tab.width(), 2);
    if (underlineFrom_.isEmpty() || underlineProgress_ >= 1.0)
        return target;
    return lerp(underlineFrom_, target, underlineProgress_);
}

// Safe to call repeatedly: unchanged values fall through the setters, and the underline restarts
// only when the shown tab changes.
void TopBar::refresh() {
    const bool engine = model_.hasGameEngine();
    const bool rosetta = model_.rosettaInstalled();
    const auto selected = selectedItem();
    for (TopBarTab* tab : tabs_) {
        // An empty optional equals no item, so without a selected tab every tab is deselected.
        tab->setSelected(selected == tab->item());
        tab->setBadge(tab->item() == SidebarItem::setup ? setupBadgeCount(engine, rosetta) : 0);
    }
    enginePill_->setState(engine, rosetta);
    const auto release = updater_.pendingRelease();
    updatePill_->setVersion(release ? std::optional<QString>(QString::fromStdString(release->version)) : std::nullopt);
    if (selected != shownItem_) {
        // The one underline slides from the old tab to the new one; it appears in place otherwise.
        const QRectF from = shownItem_ ? underline() : QRectF();
        // Changed only after the old rectangle is taken, since underline() depends on it. A switch
        // during a slide therefore starts from where the line is at that moment.
        shownItem_ = selected;
        underlineMotion_->stop();
        // Places the line at once when there is no old position, no new tab, motion is reduced or
        // the bar is not visible, as in the constructor's call.
        if (from.isEmpty() || !selected || reduceMotion() || !isVisible()) {
            underlineFrom_ = {};
            underlineProgress_ = 1.0;
        } else {
            // Start rectangle and progress are set before the animation starts, so no frame mixes
            // the old start with the new target.
            underlineFrom_ = from;
            underlineProgress_ = 0.0;
            underlineMotion_->start();
        }
    }
    update();
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Color::backdropBlack);
    const QRectF line = underline();
    if (!line.isEmpty())
        painter.fillPath(capsulePath(line), Color::textPrimary);
    // Drawn last, so the hairline lies over the underline's bottom pixel row.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), Color::cardStroke);
}

} // namespace nuvik
