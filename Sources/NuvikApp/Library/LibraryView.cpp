/*
 * Turns the model's state into the home page and keeps it current. Free functions decide what
 * belongs where; LibraryView::refresh runs on each model change, shows a game page when the
 * selection resolves to a game, and otherwise compares two text signatures to choose between
 * rebuilding the page, refilling the strip and updating one download row. rebuildLibrary
 * partitions the games, creates strip_ and only then calls fillStrip, which needs it. Clicks and
 * drops go back to the model. Replaced widgets are hidden at once and deleted later, because the
 * change may have started inside one of them.
 */
#include "NuvikApp/Library/LibraryView.h"

#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/CoverViews.h"
#include "NuvikApp/Library/GameDetailView.h"
#include "NuvikApp/Library/LibraryShelf.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Library/StoreDownloadRow.h"
#include "NuvikApp/Model/AppModel.h"

#include <QCollator>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nuvik {

// ---- Rules

LibraryPartition partitionLibrary(const std::vector<Game>& games, const StoreLookup& storeOf) {
    LibraryPartition partition;
    for (const Game& game : games) {
        // Each entry takes exactly one case, and appending keeps library order within each list.
        // featuredGame relies on that order for its ties and its fallback.
        switch (entryKind(game, storeOf(game))) {
        case EntryKind::store:
            partition.stores.push_back(game);
            break;
        case EntryKind::app:
            partition.apps.push_back(game);
            break;
        case EntryKind::game:
            partition.games.push_back(game);
            break;
        }
    }
    return partition;
}

std::optional<Game> featuredGame(const LibraryPartition& partition, const std::map<Uuid, LaunchState>& states) {
    // The reference points into the partition, so nothing is copied until a game is returned. A
    // running store or app is therefore passed over while there is at least one game, even an idle
    // one.
    const std::vector<Game>& candidates = !partition.games.empty()    ? partition.games
                                          : !partition.stores.empty() ? partition.stores
                                                                      : partition.apps;
    if (candidates.empty())
        return std::nullopt;
    // Running beats recency. With two games running, the one earlier in the library wins. A game
    // without an entry in states counts as not running.
    for (const Game& game : candidates) {
        auto state = states.find(game.id);
        if (state != states.end() && state->second.isRunning())
            return game;
    }
    const Game* latest = nullptr;
    // The strict comparison keeps the earlier entry when two dates are equal. Games never played
    // are skipped, so latest stays null when none has a date and the last entry in library order
    // is used.
    for (const Game& game : candidates)
        if (game.lastPlayed && (!latest || *game.lastPlayed > *latest->lastPlayed))
            latest = &game;
    return latest ? *latest : candidates.back();
}

namespace {
const QCollator& finderCollator() {
    // Built on the first call and shared by later comparisons, since setting up a collator for
    // each pair in a sort would be costly. The locale is fixed at that moment.
    static const QCollator collator = [] {
        // The C locale's collation knows no numeric order; names then sort as in English.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        // Compares runs of digits by value, so "Game 2" comes before "Game 10"; a plain text
        // comparison would put them the other way round.
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}
} // namespace

// Must remain a strict weak ordering, as std::stable_sort requires. Equal dates give false in both
// directions, and with only one date present the result is true only when a is the one that has
// it.
bool recentlyPlayedFirst(const Game& a, const Game& b) {
    if (a.lastPlayed && b.lastPlayed)
        return *a.lastPlayed > *b.lastPlayed;
    if (a.lastPlayed || b.lastPlayed)
        return a.lastPlayed.has_value();
    // Names decide only between two entries that were never played. Two with the same date count
    // as equal and stay in library order through the stable sort.
    return finderCollator().compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
}

std::vector<Game> sortedRecentlyPlayedFirst(std::vector<Game> games) {
    std::stable_sort(games.begin(), games.end(), recentlyPlayedFirst);
    return games;
}

QString sectionCountText(std::size_t count) { return QString::asprintf("%02zu", count); }

// A missing engine matters here only while the library is empty. With at least one entry the
// shelves appear regardless, and fillStrip puts the welcome card above them.
LibraryLayout libraryLayout(bool libraryEmpty, bool hasGameEngine) {
    if (!libraryEmpty)
        return LibraryLayout::shelves;
    return hasGameEngine ? LibraryLayout::emptyShelf : LibraryLayout::welcome;
}

// The first source that has something wins, so the strip shows a single activity. With a setup
// install and two downloads under way, only the setup text appears. For a download the text is a
// key used for comparison, not words to display.
LibraryActivity libraryActivity(const std::optional<QString>& setupInstallStatus,
                                const std::vector<QString>& storeInstallStatuses,
                                const std::optional<QString>& firstDownload) {
    if (setupInstallStatus)
        return {LibraryActivity::Kind::progress, *setupInstallStatus};
    if (!storeInstallStatuses.empty())
        return {LibraryActivity::Kind::progress, storeInstallStatuses.front()};
    if (firstDownload)
        return {LibraryActivity::Kind::download, *firstDownload};
    return {};
}

// Web links in the list are passed over rather than ending the search. An empty list, or one
// without a file URL, gives nullopt, on which dropEvent ignores the drop.
std::optional<std::filesystem::path> firstFileURL(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            return std::filesystem::path(url.toLocalFile().toStdString());
    return std::nullopt;
}

// ---- Widgets

namespace {

// The games grid: adaptive columns 148 to 188 points wide, 24 apart, rows 30 apart, leading.
class CoverGrid : public QWidget {
public:
    // Setting the parent hands the cards to the grid, which deletes them with itself. The
    // height-for-width policy makes the surrounding layout ask for a height that suits the width;
    // the grid has no layout of its own.
    explicit CoverGrid(std::vector<CoverCard*> cards) : cards_(std::move(cards)) {
        for (CoverCard* card : cards_)
            card->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const auto [columns, cell] = columnsFor(width);
        if (cards_.empty())
            return 0;
        // Rounds up so that a partly filled row counts: 7 cards in 3 columns give (7 + 2) / 3 = 3
        // rows, with two gaps of 30 between them. The empty check above also protects front().
        const int rows = static_cast<int>((cards_.size() + columns - 1) / columns);
        return rows * cards_.front()->heightForWidth(cell) + (rows - 1) * 30;
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (cards_.empty())
            return;
        const auto [columns, cell] = columnsFor(width());
        // Every card has the same width, so the same height.
        const int height = cards_.front()->heightForWidth(cell);
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const int column = static_cast<int>(i % columns);
            const int row = static_cast<int>(i / columns);
            // The steps of cell + 24 and height + 30 must agree with columnsFor and
            // heightForWidth, or the last row would be cut off. At width 600 the three columns
            // start at 0, 208 and 416, and the last ends at 600.
            cards_[i]->setGeometry(column * (cell + 24), row * (height + 30), cell, height);
        }
    }

private:
    // n columns fit when 148n + 24(n - 1) is at most the width, which gives n = (width + 24) / 172
    // rounded down. Width 600 gives 3 columns of (600 - 48) / 3 = 184. Width 410 gives 2 of 193,
    // cut to 188, and the spare space stays on the right. There is at least one column, so the
    // divisions are valid; below 148 its card is wider than the grid.
    static std::pair<std::size_t, int> columnsFor(int width) {
        const auto columns = static_cast<std::size_t>(std::max(1, (width + 24) / (148 + 24)));
        const int cell = std::clamp(
            static_cast<int>((width - 24 * (static_cast<int>(columns) - 1)) / static_cast<int>(columns)), 148, 188);
        return {columns, cell};
    }

    std::vector<CoverCard*> cards_;
};

// Title, the count, and a hairline filling the rest of the row.
QWidget* sectionHeader(const QString& title, std::size_t count) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(textLabel(title, Theme::font(17, QFont::Bold), Color::textPrimary), 0, Qt::AlignBaseline);
    layout->addWidget(textLabel(sectionCountText(count), Theme::font(11, QFont::Medium, true), Color::textTertiary), 0,
                      Qt::AlignBaseline);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain QWidget does not paint its background by itself; without this the palette colour set
    // below would not show and the hairline would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color::cardStroke);
    line->setPalette(palette);
    layout->addWidget(line, 1, Qt::AlignVCenter);
    return row;
}

// The drop overlay: a dashed rounded rectangle over a dark scrim with the invitation.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        // Lets mouse events through to the page underneath, so that the overlay only paints. It
        // starts hidden, and setDropTargeted shows it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(16, 16, -16, -16);
        const QPainterPath shape = continuousRoundedRect(box, 16);
        QColor fill = Color::backdropBlack;
        fill.setAlphaF(0.8);
        painter.fillPath(shape, fill);
        QPen pen(Color::textPrimary, 2);
        pen.setDashPattern({4.0, 3.0}); // 8 and 6 points at a 2-point line
        painter.strokePath(shape, pen);
        painter.setFont(Theme::font(28, QFont::ExtraBold));
        painter.setPen(Color::textPrimary);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("Drop to add this game"));
    }
};

// The first store download as a plain button in the card style; a click opens the store sheet.
class StoreDownloadButton : public Card {
public:
    StoreDownloadButton(const StoreDownload& download, std::function<void()> clicked)
        : Card(20), row_(new StoreDownloadRow(download, true)), clicked_(std::move(clicked)) {
        auto* inset = new QVBoxLayout(this);
        inset->setContentsMargins(14, 14, 14, 14);
        inset->addWidget(row_);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    StoreDownloadRow* row() const { return row_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only while the pointer is still inside, so a press can be cancelled
        // by dragging off the card.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            clicked_();
    }

private:
    StoreDownloadRow* row_;
    std::function<void()> clicked_;
};

// The store's number keeps equal ids from two stores apart: id "42" in store 0 becomes "0:42".
// Progress is left out on purpose for callers: a download that merely advances keeps its key, so
// the strip is not refilled.
QString storeDownloadKey(const StoreDownload& download) {
    return QString::number(static_cast<int>(download.store)) + QLatin1Char(':') + QString::fromStdString(download.id);
}

std::vector<QString> storeInstallTexts(const AppModel& model) {
    std::vector<QString> texts;
    for (const auto& entry : model.storeInstallStatus())
        texts.push_back(entry.second);
    return texts;
}

// Looks at the front download only, and only when there is one. A result of kind download
// therefore means storeDownloads() is not empty, which fillStrip depends on when it calls front().
LibraryActivity currentActivity(const AppModel& model) {
    const auto& downloads = model.storeDownloads();
    return libraryActivity(model.setupInstallStatus(), storeInstallTexts(model),
                           downloads.empty() ? std::nullopt
                                             : std::optional<QString>(storeDownloadKey(downloads.front())));
}

bool isRunning(const AppModel& model, const Uuid& id) {
    auto state = model.states().find(id);
    return state != model.states().end() && state->second.isRunning();
}

} // namespace

LibraryView::LibraryView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), stack_(new QStackedLayout(this)), libraryPage_(new QWidget),
      libraryLayout_(new QVBoxLayout(libraryPage_)), overlay_(new DropOverlay(this)) {
    libraryLayout_->setContentsMargins(0, 0, 0, 0);
    libraryLayout_->setSpacing(0);
    stack_->addWidget(libraryPage_);
    setAcceptDrops(true);
    // The signal only covers later changes, so the constructor also calls refresh once to fill the
    // page from the current state.
    connect(&model_, &AppModel::changed, this, &LibraryView::refresh);
    refresh();
}

bool LibraryView::showsGamePage() const { return detail_ && stack_->currentWidget() == detail_; }

void LibraryView::refresh() {
    // An id that resolves to no game, for example when nothing is selected, falls through to the
    // library. While a game page is shown the library is not updated; the signature comparison
    // catches up on the way back.
    if (auto selected = model_.game(model_.selectedGameID())) {
        // A detail view belongs to one game id, so selecting another game replaces the view. The
        // same game keeps its view and only has it refreshed.
        if (detail_ && detail_->gameID() != selected->id) {
            stack_->removeWidget(detail_);
            detail_->hide();
            detail_->deleteLater();
            detail_ = nullptr;
        }
        if (!detail_) {
            detail_ = new GameDetailView(model_, selected->id);
            stack_->addWidget(detail_);
        }
        detail_->refresh();
        stack_->setCurrentWidget(detail_);
        // A selection can change in the middle of a drag. The game page takes no drops, so the
        // invitation must not stay on top of it.
        setDropTargeted(false);
        return;
    }
    if (detail_) {
        stack_->removeWidget(detail_);
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    stack_->setCurrentWidget(libraryPage_);
    const LibraryLayout layout = libraryLayout(model_.games().empty(), model_.hasGameEngine());
    const QString shelves = shelvesSignature();
    const QString strip = stripSignature();
    // Only the shelves layout has a strip_. The two empty layouts draw the setup progress in the
    // page itself, so a strip change there needs a full rebuild; fillStrip would dereference null.
    // Say a download keeps the key "0:42" while it advances: both signatures match, and control
    // reaches the last branch, which updates its row in place.
    if (!libraryContent_ || layout != layout_ || shelves != shelvesSignature_ ||
        (layout != LibraryLayout::shelves && strip != stripSignature_)) {
        shelvesSignature_ = shelves;
        stripSignature_ = strip;
        rebuildLibrary();
    } else if (strip != stripSignature_) {
        // Only the strip above the shelves changed: a large library's covers stay as they are.
        stripSignature_ = strip;
        fillStrip();
    } else if (downloadRow_ && !model_.storeDownloads().empty()) {
        // The same download moved on: only its row changes.
        downloadRow_->setDownload(model_.storeDownloads().front());
    }
}

// What the strip above the shelves shows: the page is rebuilt, or only the strip, when this changes.
QString LibraryView::stripSignature() const {
    QStringList parts;
    parts << QString::number(model_.hasGameEngine()) << model_.setupInstallStatus().value_or(QStringLiteral("-"));
    const LibraryActivity activity = currentActivity(model_);
    parts << QString::number(static_cast<int>(activity.kind)) << activity.text;
    return parts.join(QLatin1Char('|'));
}

// Everything the shelves show, in one text: they are rebuilt only when this changes.
QString LibraryView::shelvesSignature() const {
    // Anything new that a cover, tile or the spotlight draws has to be added here, or a change to
    // it alone leaves the old shelves standing. Library order counts too, since the entries are
    // joined in sequence.
    QStringList parts;
    for (const Game& game : model_.games()) {
        parts << QString::fromStdString(game.id.uuidString()) << QString::fromStdString(game.name)
              << QString::number(game.isApp)
              << QString::number(game.lastPlayed ? game.lastPlayed->timeIntervalSinceReferenceDate() : -1)
              << coverCardSubtitle(game, entryStore(game)) << QString::number(isRunning(model_, game.id))
              << QString::number(model_.preparing().count(game.id));
        // The covers and the spotlight draw the artwork: a new picture is a change like any other.
        const CoverArt::Images cover = model_.cover(game);
        for (const auto& image : {cover.portrait, cover.hero, cover.logo})
            parts << (image ? QString::fromStdString(image->string()) : QStringLiteral("-"));
    }
    return parts.join(QLatin1Char('|'));
}

void LibraryView::fillStrip() {
    // The cast is valid because rebuildLibrary gives strip_ a QVBoxLayout. takeAt passes ownership
    // of the layout item but not of its widget, hence the two separate deletions below.
    auto* layout = static_cast<QVBoxLayout*>(strip_->layout());
    // Later, not now: the click that changed the strip may have come from one of its widgets.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // The old row lives on until the event loop deletes it, so the QPointer would not yet be null.
    // Clearing it here keeps refresh from updating a row that is no longer shown.
    downloadRow_ = nullptr;
    AppModel* model = &model_;
    if (!model_.hasGameEngine())
        layout->addWidget(new WelcomeCard(model_));
    const LibraryActivity activity = currentActivity(model_);
    if (activity.kind == LibraryActivity::Kind::progress)
        layout->addWidget(new ProgressCapsule(activity.text, 20, 14));
    if (activity.kind == LibraryActivity::Kind::download) {
        auto* button = new StoreDownloadButton(model_.storeDownloads().front(),
                                               [model] { model->setSheet(AppSheet::storeGame()); });
        downloadRow_ = button->row();
        layout->addWidget(button);
    }
    // Hidden when empty, so the shelves keep their place without an extra gap above them.
    strip_->setVisible(layout->count() > 0);
}

void LibraryView::rebuildLibrary() {
    const int scrollValue = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
    if (libraryContent_) {
        libraryLayout_->removeWidget(libraryContent_);
        libraryContent_->hide();
        libraryContent_->deleteLater();
        // In the shelves layout scroll_ and libraryContent_ are the same widget, so both are
        // cleared together. strip_ lies inside that content and is reset below for the same
        // reason.
        libraryContent_ = nullptr;
        scroll_ = nullptr;
    }
    const auto& games = model_.games();
    layout_ = libraryLayout(games.empty(), model_.hasGameEngine());
    strip_ = nullptr;
    AppModel* model = &model_;

    if (layout_ != LibraryLayout::shelves) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* header = new PageHeader(QStringLiteral("Your games"), QStringLiteral("Library"));
        header->setContentsMargins(36, 28, 36, 20);
        column->addWidget(header);
        // The first game may be coming from a setup program: its progress shows here too.
        const LibraryActivity activity = libraryActivity(model_.setupInstallStatus(), {}, std::nullopt);
        if (activity.kind == LibraryActivity::Kind::progress) {
            auto* holder = new QWidget;
            auto* inset = new QHBoxLayout(holder);
            inset->setContentsMargins(36, 0, 36, 20);
            inset->addWidget(new ProgressCapsule(activity.text, 20, 14));
            column->addWidget(holder);
        }
        if (layout_ == LibraryLayout::welcome) {
            auto* holder = new QWidget;
            auto* inset = new QHBoxLayout(holder);
            inset->setContentsMargins(36, 0, 36, 0);
            inset->addWidget(new WelcomeCard(model_));
            column->addWidget(holder);
        } else {
            column->addWidget(new EmptyShelf(model_));
        }
        column->addStretch(1);
        libraryContent_ = page;
        libraryLayout_->addWidget(page);
        return;
    }

    LibraryPartition partition = partitionLibrary(games);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Must come before the games are moved out of the partition further down; afterwards
    // featuredGame could take the list for empty and pick a store or an app. The spotlight goes
    // into the outer column, without the 36-point side margins of the sections.
    if (auto featured = featuredGame(partition, model_.states()))
        column->addWidget(new Spotlight(model_, *featured));

    auto* content = new QWidget;
    auto* parts = new QVBoxLayout(content);
    parts->setContentsMargins(36, 8, 36, 40);
    parts->setSpacing(34);
    strip_ = new QWidget;
    auto* stripLayout = new QVBoxLayout(strip_);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    // The welcome card and an activity can both be in the strip; the shared spacing of 34 puts
    // them as far apart as the sections below.
    stripLayout->setSpacing(parts->spacing());
    parts->addWidget(strip_);
    fillStrip();

    auto addSection = [&](const QString& title, std::size_t count, QWidget* sectionBody) {
        auto* section = new QWidget;
        auto* stack = new QVBoxLayout(section);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(16);
        stack->addWidget(sectionHeader(title, count));
        stack->addWidget(sectionBody);
        parts->addWidget(section);
    };
    if (!partition.games.empty()) {
        // Taken before the move on the next lines, because the moved-from list can no longer be
        // counted.
        const std::size_t count = partition.games.size();
        std::vector<CoverCard*> cards;
        cards.reserve(count);
        for (const Game& game : sortedRecentlyPlayedFirst(std::move(partition.games))) {
            auto* card = new CoverCard;
            card->setEntry(game, model_.cover(game), coverCardSubtitle(game, entryStore(game)),
                           isRunning(model_, game.id));
            // The id is copied because game refers into a temporary sorted list that is gone once
            // the loop ends, long before a click.
            connect(card, &CoverCard::selected, this, [model, id = game.id] { model->setSelectedGameID(id); });
            // A copy, taken when clicked: playing may rebuild the page and drop the card.
            connect(card, &CoverCard::playRequested, this, [model, card] {
                const Game entry = card->game();
                PageActions::play(*model, entry);
            });
            cards.push_back(card);
        }
        addSection(QStringLiteral("All games"), count, new CoverGrid(std::move(cards)));
    }
    auto tileRow = [&](const std::vector<Game>& entries) {
        auto* scroller = new QScrollArea;
        scroller->setFrameShape(QFrame::NoFrame);
        // With both bars off the row still scrolls by wheel or trackpad when the tiles are wider
        // than the page. The fixed height of 62, less a margin of 1 above and below, leaves 60 for
        // a tile.
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setWidgetResizable(true);
        scroller->setFixedHeight(62);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 1, 0, 1);
        layout->setSpacing(14);
        for (const Game& entry : entries) {
            auto* tile = new StoreTile;
            tile->setEntry(entry, storeTileCaption(entry, isRunning(model_, entry.id)));
            connect(tile, &StoreTile::selected, this, [model, id = entry.id] { model->setSelectedGameID(id); });
            layout->addWidget(tile, 0, Qt::AlignVCenter);
        }
        // The resizable row is stretched to the full viewport width; this takes up the excess so
        // that a few tiles stay together at the left.
        layout->addStretch(1);
        scroller->setWidget(row);
        return scroller;
    };
    if (!partition.apps.empty())
        addSection(QStringLiteral("Apps"), partition.apps.size(), tileRow(partition.apps));
    if (!partition.stores.empty())
        addSection(QStringLiteral("Stores"), partition.stores.size(), tileRow(partition.stores));
    parts->addStretch(1);
    column->addWidget(content);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(body);
    libraryContent_ = scroll_;
    libraryLayout_->addWidget(scroll_);
    scroll_->verticalScrollBar()->setValue(scrollValue);
}

void LibraryView::setDropTargeted(bool targeted) {
    dropTargeted_ = targeted;
    // The overlay is outside the stacked layout, so its geometry is set by hand here and in
    // resizeEvent. It is raised on each showing because pages added to the stack since then would
    // otherwise cover it.
    overlay_->setGeometry(rect());
    overlay_->setVisible(targeted);
    if (targeted)
        overlay_->raise();
}

void LibraryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
}

void LibraryView::dragEnterEvent(QDragEnterEvent* event) {
    // At this point having URLs is enough; whether one is a local file is settled in dropEvent.
    // Accepting is what makes Qt deliver the later leave or drop event.
    if (showsGamePage() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setDropTargeted(true);
    event->acceptProposedAction();
}

void LibraryView::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void LibraryView::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the overlay has to be taken down here, before
    // the early returns.
    setDropTargeted(false);
    if (showsGamePage()) {
        event->ignore();
        return;
    }
    // Only one item is opened per drop: a web link followed by two folders opens the first folder,
    // and the second is ignored.
    auto file = firstFileURL(event->mimeData()->urls());
    if (!file) {
        event->ignore();
        return;
    }
    model_.open(*file);
    event->acceptProposedAction();
}

} // namespace nuvik
