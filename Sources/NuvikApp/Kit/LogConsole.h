// A game's captured output as a dark, scrolling, selectable monospaced console. Each line is coloured
// by its stream and by whether it looks like an error; new output scrolls into view. Only the rows in
// view are drawn, so a session's 20,000 lines cost nothing while they are off screen. When the session
// has let older lines go, a note above the first row says that the log file still has them.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace nuvik {

struct LogLine;
class LogConsoleArea;

class LogConsole : public QWidget {
    Q_OBJECT
public:
    explicit LogConsole(QWidget* parent = nullptr);

    // Shows `lines` (in capture order, ids increasing). Lines that continue what is shown are appended
    // and lines that dropped off the front are removed; a list from another session rebuilds the view.
    // When the last line's id changes, the view scrolls to the newest line.
    void setLines(const std::vector<LogLine>& lines);
    // Forgets everything shown: the next list is drawn afresh.
    void clear();

    // The colour of one line: the program's own notes quiet, errors red, standard error dimmed.
    static QColor color(const LogLine& line);

    int rowCount() const;
    std::optional<std::int64_t> lastShownID() const;
    // How often the rows were built from scratch (not counting appends).
    int rebuildCount() const;
    // Whether the note that older lines are only in the log file shows above the first row.
    bool showsEarlierLinesNote() const;
    bool isScrolledToBottom() const;
    void scrollToTop();

    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LogConsoleArea* area_;
};

} // namespace nuvik
