/*
 * Shows log lines in a scrolling, selectable text panel and updates it incrementally. LogConsole
 * paints the rounded background and the empty message and forwards calls to LogConsoleArea, which
 * keeps the rows, their wrapping, the scroll range and the selection. setLines takes the whole
 * current list, ordered by ascending id, and works out what to drop, append or replace. Painting
 * and mouse handling both rely on `starts_`, the table of first visual rows, so it has to be
 * brought up to date after a change to the rows or the column count and before the scroll range is
 * set.
 */
#include "NuvikApp/Kit/LogConsole.h"

#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikCore/Launch/LaunchSession.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace nuvik {

namespace {

// Shared by the column count, painting, hit testing and content height; these must use the same
// value or clicks miss the text they point at.
constexpr int padding = 10;
constexpr int rowSpacing = 1;
// Shown above the first row when the session has let older lines go.
const QString earlierLinesNote = QStringLiteral("Earlier lines are only in the log file.");

// A line as displayed: the text has its tabs expanded and the colour is chosen once, when the row
// is made.
struct Row {
    std::int64_t id;
    QString text;
    QColor colour;
    bool sameAs(const LogLine& line) const { return id == line.id && text == QString::fromStdString(line.text); }
};

// A position in the text: a row's id and a character offset in it.
struct Spot {
    // The defaulted comparison goes by declaration order, id before column, which is the order of
    // the text. Swapping the two fields would break selection().
    std::int64_t id = 0;
    int column = 0;
    auto operator<=>(const Spot&) const = default;
};

// Tabs become four spaces because wrapping and hit testing count one column per character: "a", a
// tab and "b" take 6 columns. Tab stops are not imitated.
Row makeRow(const LogLine& line) {
    QString text = QString::fromStdString(line.text);
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    return {line.id, std::move(text), LogConsole::color(line)};
}

} // namespace

// The scrolling part: rows wrap at a fixed number of columns (the font is monospaced), so the height
// of every row is known without laying out text.
class LogConsoleArea : public QAbstractScrollArea {
public:
    explicit LogConsoleArea(QWidget* parent) : QAbstractScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Neither the viewport nor the area fills its background, so the panel painted by
        // LogConsole shows through.
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        viewport()->setCursor(Qt::IBeamCursor);
        setFocusPolicy(Qt::StrongFocus);
        font_ = Theme::font(11, QFont::Normal, true);
        const QFontMetricsF metrics(font_);
        // The width of one column. At least 1, because widths and mouse positions are divided by
        // it.
        advance_ = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
        rowHeight_ = static_cast<int>(std::ceil(metrics.lineSpacing()));
        ascent_ = metrics.ascent();
        verticalScrollBar()->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 6px 2px 6px 0; }"
            "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: 24px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    }

    std::vector<Row> rows;
    // Counts full replacements by a non-empty list. Appending, trimming the front and emptying the
    // console leave it alone.
    int rebuilds = 0;
    // A session's ids start at 0: a first line with a later id means older lines were let go.
    bool earlierDropped = false;

    void setLines(const std::vector<LogLine>& lines) {
        // Taken before the rows change, so that the end of this method can tell whether a new
        // newest line arrived.
        const std::optional<std::int64_t> before = lastID();
        if (lines.empty()) {
            resetRows();
        } else if (continues(lines)) {
            // Drop what fell off the front, then append what is new.
            const std::int64_t firstID = lines.front().id;
            const auto keepFrom = std::lower_bound(rows.begin(), rows.end(), firstID,
                                                   [](const Row& r, std::int64_t id) { return r.id < id; });
            if (keepFrom != rows.begin()) {
                rows.erase(rows.begin(), keepFrom);
                // Removing rows at the front shifts the visual position of those that stay, so the
                // table is rebuilt. Appending needs only a new entry at the end.
                rebuildWraps();
            }
            const std::int64_t last = rows.empty() ? firstID - 1 : rows.back().id;
            auto from = std::upper_bound(lines.begin(), lines.end(), last,
                                         [](std::int64_t id, const LogLine& l) { return id < l.id; });
            for (; from != lines.end(); ++from) {
                rows.push_back(makeRow(*from));
                pushWrap(rows.back());
            }
        } else {
            // The new list does not follow on from the shown rows, so the selection is discarded
            // with them.
            resetRows();
            ++rebuilds;
            rows.reserve(lines.size());
            for (const LogLine& line : lines) {
                rows.push_back(makeRow(line));
            }
            rebuildWraps();
        }
        // Must come after resetRows(), which clears the flag, and before updateScrollRange(),
        // whose content height includes the note's row.
        earlierDropped = !lines.empty() && lines.front().id > 0;
        updateScrollRange();
        const std::optional<std::int64_t> after = lastID();
        // Follows the output when the newest id changed, wherever the view was scrolled to. A call
        // that brings no new last line does not jump to the bottom.
        if (after && after != before) {
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        }
        viewport()->update();
    }

    void resetRows() {
        rows.clear();
        // The table keeps one more entry than there are rows, so an empty console still has the
        // single 0.
        starts_.assign(1, 0);
        anchor_.reset();
        cursor_.reset();
        earlierDropped = false;
    }

    std::optional<std::int64_t> lastID() const {
        return rows.empty() ? std::nullopt : std::optional<std::int64_t>(rows.back().id);
    }

    // Joins whole log lines, so wrapping adds no line breaks. A selection from row 5, column 3 to
    // row 7, column 2 gives row 5 from its fourth character, all of row 6 and the first two
    // characters of row 7.
    QString selectedText() const {
        const auto range = selection();
        if (!range) {
            return {};
        }
        QStringList parts;
        for (std::size_t i = indexOf(range->first.id); i < rows.size() && rows[i].id <= range->second.id; ++i) {
            const int from = rows[i].id == range->first.id ? range->first.column : 0;
            const int to =
                rows[i].id == range->second.id ? range->second.column : static_cast<int>(rows[i].text.size());
            parts << rows[i].text.mid(from, std::max(0, to - from));
        }
        return parts.join(QLatin1Char('\n'));
    }

    // The end is fixed to the current last row, so lines appended later are not part of the
    // selection.
    void selectAll() {
        if (rows.empty()) {
            return;
        }
        anchor_ = Spot{rows.front().id, 0};
        cursor_ = Spot{rows.back().id, static_cast<int>(rows.back().text.size())};
        viewport()->update();
    }

    void copy() const {
        const QString text = selectedText();
        // Without a selection the clipboard keeps its content.
        if (!text.isEmpty()) {
            QApplication::clipboard()->setText(text);
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        if (rows.empty()) {
            return;
        }
        painter.setFont(font_);
        const int offset = verticalScrollBar()->value();
        if (earlierDropped) {
            painter.setPen(Color::textSecondary);
            painter.drawText(QPointF(padding, padding - offset + ascent_), earlierLinesNote);
        }
        // Limits the work to visual rows touching the exposed area. With a row height of 15, an
        // inset of 10, a scroll offset of 100 and an exposed area from 0 to 59, it paints visual
        // rows 6 to 9.
        const int firstVisual = std::max(0, (event->rect().top() + offset - topInset()) / rowHeight());
        const int lastVisual = (event->rect().bottom() + offset - topInset()) / rowHeight();
        const auto range = selection();
        // The first row may begin above the exposed area, so its earlier pieces are skipped in the
        // loop. Beyond the text this index equals rows.size() and the loop does not start.
        std::size_t index = lineAtVisual(firstVisual);
        const QColor highlight = Color::white(0.22);
        for (; index < rows.size() && starts_[index] <= lastVisual; ++index) {
            const Row& row = rows[index];
            const int pieces = starts_[index + 1] - starts_[index];
            for (int piece = 0; piece < pieces; ++piece) {
                const int visual = starts_[index] + piece;
                if (visual < firstVisual || visual > lastVisual) {
                    continue;
                }
                const double top = topInset() + visual * rowHeight() - offset;
                const int from = piece * columns_;
                const QString text = row.text.mid(from, columns_);
                if (range && row.id >= range->first.id && row.id <= range->second.id) {
                    const int selFrom = row.id == range->first.id ? range->first.column : 0;
                    // The extra column on rows before the last selected one marks the line break
                    // as selected and makes an empty line visible in the highlight.
                    const int selTo =
                        row.id == range->second.id ? range->second.column : static_cast<int>(row.text.size()) + 1;
                    // Turns row columns into columns of this piece. At 80 columns, a selection
                    // from 70 to 90 covers 70 to 81 in a full first piece and 0 to 10 in the
                    // second.
                    const int a = std::clamp(selFrom - from, 0, static_cast<int>(text.size()) + 1);
                    const int b = std::clamp(selTo - from, 0, static_cast<int>(text.size()) + 1);
                    if (b > a) {
                        // Filled before the text is drawn, so the highlight lies behind the
                        // characters.
                        painter.fillRect(QRectF(padding + a * advance_, top, (b - a) * advance_, rowHeight()),
                                         highlight);
                    }
                }
                painter.setPen(row.colour);
                painter.drawText(QPointF(padding, top + ascent_), text);
            }
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // Read before updateScrollRange() changes the maximum; afterwards a view that was at the
        // end could no longer be recognised.
        const bool atBottom = verticalScrollBar()->value() == verticalScrollBar()->maximum();
        // Rounds down so that whole columns fit: a width of 600 and an advance of 7 give 82. At
        // least one column remains, as piecesOf() divides by this number.
        const int columns = std::max(1, static_cast<int>((viewport()->width() - 2 * padding) / advance_));
        if (columns != columns_) {
            columns_ = columns;
            rebuildWraps();
        }
        updateScrollRange();
        if (atBottom) {
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        // Other buttons keep the selection, so a right click can open the menu and copy it.
        if (event->button() != Qt::LeftButton) {
            return;
        }
        anchor_ = spotAt(event->position());
        // Both ends at the same spot count as no selection, so a plain click clears the previous
        // one.
        cursor_ = anchor_;
        viewport()->update();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // The anchor can vanish during a drag when the rows are reset; moves are then ignored
        // until the next press.
        if (!(event->buttons() & Qt::LeftButton) || !anchor_) {
            return;
        }
        cursor_ = spotAt(event->position());
        viewport()->update();
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The whole line under the pointer.
        const std::optional<Spot> spot = spotAt(event->position());
        if (!spot) {
            return;
        }
        const Row& row = rows[indexOf(spot->id)];
        anchor_ = Spot{row.id, 0};
        cursor_ = Spot{row.id, static_cast<int>(row.text.size())};
        viewport()->update();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            copy();
        } else if (event->matches(QKeySequence::SelectAll)) {
            selectAll();
        } else {
            // Other keys go to the base class, which handles the scrolling keys.
            QAbstractScrollArea::keyPressEvent(event);
        }
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu;
        QAction* copyAction = menu.addAction(QStringLiteral("Copy"), [this] { copy(); });
        // Reflects the selection at the moment the menu opens. New lines can arrive while it is
        // open, but copy() reads the selection again and does nothing if it is gone.
        copyAction->setEnabled(selection().has_value());
        menu.addAction(QStringLiteral("Select All"), [this] { selectAll(); });
        menu.exec(event->globalPos());
    }

private:
    QFont font_;
    double advance_ = 7;
    double ascent_ = 10;
    int rowHeight_ = 14;
    int columns_ = 80;
    // starts_[i] is the first visual row of rows[i]; starts_.back() is the number of visual rows.
    std::vector<int> starts_{0};
    // Where the drag began and where it is now; the cursor may come before the anchor, and
    // selection() puts them in order. Holding ids rather than row indices keeps them valid when
    // rows drop off the front.
    std::optional<Spot> anchor_, cursor_;

    int rowHeight() const { return rowHeight_ + rowSpacing; }
    // Where the first row starts: below the note on earlier lines when it shows.
    int topInset() const { return padding + (earlierDropped ? rowHeight() : 0); }

    // Rounds up: at 80 columns, 160 characters take 2 visual rows and 161 take 3. An empty line
    // still takes 1, so it has a place on screen.
    int piecesOf(const Row& row) const {
        return std::max<int>(1, static_cast<int>((row.text.size() + columns_ - 1) / columns_));
    }

    void pushWrap(const Row& row) { starts_.push_back(starts_.back() + piecesOf(row)); }

    // Needed whenever the column count changes or rows leave the front. Row lengths of 100, 0 and
    // 200 at 80 columns give 0, 2, 3, 6.
    void rebuildWraps() {
        starts_.assign(1, 0);
        starts_.reserve(rows.size() + 1);
        for (const Row& row : rows) {
            pushWrap(row);
        }
    }

    void updateScrollRange() {
        const int content = rows.empty() ? 0 : starts_.back() * rowHeight() + topInset() + padding;
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(rowHeight());
        // A changed range can show or hide the scroll bar, which alters the viewport's width and
        // so can lead back into resizeEvent().
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    }

    // Whether `lines` continue the shown rows: the newest shown row is still in the list, unchanged,
    // and nothing older than the first shown row came back.
    bool continues(const std::vector<LogLine>& lines) const {
        if (rows.empty()) {
            return false;
        }
        if (lines.front().id < rows.front().id || lines.back().id < rows.back().id) {
            return false;
        }
        const auto it = std::lower_bound(lines.begin(), lines.end(), rows.back().id,
                                         [](const LogLine& l, std::int64_t id) { return l.id < id; });
        if (it == lines.end() || !rows.back().sameAs(*it)) {
            return false;
        }
        const std::size_t shownFront = indexOf(lines.front().id);
        return shownFront < rows.size() && rows[shownFront].sameAs(lines.front());
    }

    // The first row whose id is not below `id`, or rows.size() if there is none. Relies on ids
    // ascending.
    std::size_t indexOf(std::int64_t id) const {
        return static_cast<std::size_t>(
            std::lower_bound(rows.begin(), rows.end(), id, [](const Row& r, std::int64_t v) { return r.id < v; }) -
            rows.begin());
    }

    // Finds the last row starting at or before `visual`. With starts 0, 2, 3, 6, visual row 4
    // belongs to row 2; 6 or more gives 3, the number of rows, which callers have to rule out.
    std::size_t lineAtVisual(int visual) const {
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), visual);
        return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (it - starts_.begin()) - 1));
    }

    std::optional<Spot> spotAt(QPointF pos) const {
        if (rows.empty()) {
            return std::nullopt;
        }
        const int y = static_cast<int>(pos.y()) + verticalScrollBar()->value() - topInset();
        // Positions below the text use the last visual row. The upper bound is never negative
        // here, since there is at least one row and each takes at least one visual row.
        const int visual = std::clamp(y < 0 ? 0 : y / rowHeight(), 0, starts_.back() - 1);
        const std::size_t index = std::min(lineAtVisual(visual), rows.size() - 1);
        const int piece = visual - starts_[index];
        // Rounds to the nearest gap between characters: 2.6 columns into the text gives 3, so the
        // spot falls after the third character.
        const int column = std::clamp(piece * columns_ + static_cast<int>(std::lround((pos.x() - padding) / advance_)),
                                      0, static_cast<int>(rows[index].text.size()));
        // Above the first row, including on the note about earlier lines, the spot is the start of
        // the text whatever the x position.
        if (y < 0) {
            return Spot{rows.front().id, 0};
        }
        return Spot{rows[index].id, column};
    }

    // The selection in text order, limited to rows still present. With spots {9, 4} and {5, 2} and
    // a first row of 7 it runs from {7, 0} to {9, 4}; if both ends are older than the first row
    // there is none.
    std::optional<std::pair<Spot, Spot>> selection() const {
        if (!anchor_ || !cursor_ || *anchor_ == *cursor_) {
            return std::nullopt;
        }
        // Rows that dropped off the front take the selection's start with them.
        Spot a = std::min(*anchor_, *cursor_), b = std::max(*anchor_, *cursor_);
        if (rows.empty() || b.id < rows.front().id) {
            return std::nullopt;
        }
        if (a.id < rows.front().id) {
            a = Spot{rows.front().id, 0};
        }
        return std::make_pair(a, b);
    }
};

LogConsole::LogConsole(QWidget* parent) : QWidget(parent), area_(new LogConsoleArea(this)) {
    auto* layout = new QHBoxLayout(this);
    // The scroller stays inside the rounded corners.
    layout->setContentsMargins(0, 4, 2, 4);
    layout->addWidget(area_);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LogConsole::setLines(const std::vector<LogLine>& lines) { area_->setLines(lines); }

// resetRows() changes only the data; the empty setLines() call then resets the scroll range and
// requests the repaint.
void LogConsole::clear() {
    area_->resetRows();
    area_->setLines({});
}

// The checks run in order of precedence: the `nuvik` stream keeps its own colour even if its text
// contains "err:", and such text outranks the dimmer colour of the error stream. The match is
// case-sensitive and works anywhere in the line.
QColor LogConsole::color(const LogLine& line) {
    if (line.stream == LogLine::Stream::nuvik) {
        return Color::textSecondary;
    }
    if (line.text.find("err:") != std::string::npos || line.text.find("Unhandled") != std::string::npos) {
        return Color::negative;
    }
    if (line.stream == LogLine::Stream::stderr) {
        return Color::white(0.65);
    }
    return Qt::white;
}

int LogConsole::rowCount() const { return static_cast<int>(area_->rows.size()); }

std::optional<std::int64_t> LogConsole::lastShownID() const { return area_->lastID(); }

int LogConsole::rebuildCount() const { return area_->rebuilds; }

bool LogConsole::showsEarlierLinesNote() const { return area_->earlierDropped; }

// Also true when the text fits without scrolling, as both values are then 0.
bool LogConsole::isScrolledToBottom() const {
    const QScrollBar* bar = area_->verticalScrollBar();
    return bar->value() == bar->maximum();
}

void LogConsole::scrollToTop() { area_->verticalScrollBar()->setValue(0); }

QString LogConsole::selectedText() const { return area_->selectedText(); }

void LogConsole::selectAll() { area_->selectAll(); }

void LogConsole::copy() const { area_->copy(); }

void LogConsole::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted on this parent widget, so it lies beneath the area's text and selection.
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 14), Color::black(0.45));
    if (area_->rows.empty()) {
        painter.setPen(Color::secondaryStyle);
        painter.setFont(Theme::font(13));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, QStringLiteral("No output yet"));
    }
}

} // namespace nuvik
