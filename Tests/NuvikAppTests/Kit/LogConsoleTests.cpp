// The log console: the colour rule, appending without rebuilding, scrolling on a new last line, and
// selection and copy across rows.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/LogConsole.h"
#include "NuvikCore/Launch/LaunchSession.h"

#include <QClipboard>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

LogLine line(std::int64_t id, std::string text, LogLine::Stream stream = LogLine::Stream::stdout) {
    LogLine l;
    l.id = id;
    l.text = std::move(text);
    l.stream = stream;
    return l;
}

std::vector<LogLine> lines(std::int64_t from, std::int64_t to, const std::string& prefix = "line ") {
    std::vector<LogLine> result;
    for (std::int64_t id = from; id <= to; ++id) {
        result.push_back(line(id, prefix + std::to_string(id)));
    }
    return result;
}

} // namespace

class LogConsoleTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void colourRule() {
        using S = LogLine::Stream;
        struct Case {
            S stream;
            const char* text;
            QColor colour;
        };
        const Case cases[] = {
            {S::nuvik, "[Nuvik] err: not an error of the game", Color::textSecondary},
            {S::nuvik, "[Nuvik] Starting", Color::textSecondary},
            {S::stdout, "0024:err:module:import_dll Library MSVCP140.dll not found", Color::negative},
            {S::stdout, "Unhandled exception: page fault", Color::negative},
            {S::stdout, "unhandled is lower case", QColor(Qt::white)},
            {S::stdout, "ERR: upper case", QColor(Qt::white)},
            {S::stderr, "fixme:ntdll:NtQuerySystemInformation", Color::white(0.65)},
            {S::stderr, "0009:err:d3d:wined3d_debug_callback", Color::negative},
            {S::stdout, "", QColor(Qt::white)},
        };
        for (const Case& c : cases) {
            QVERIFY2(LogConsole::color(line(0, c.text, c.stream)) == c.colour, c.text);
        }
    }

    void emptyConsoleSaysSo() {
        LogConsole console;
        console.resize(400, 200);
        const QImage image = renderOver(console);
        // The dark rounded background leaves the corners untouched, and a text sits in the middle.
        QCOMPARE(grey(image, 0, 0), 0);
        int brightest = 0;
        for (int x = 100; x < 300; ++x) {
            brightest = std::max(brightest, grey(image, x, 100));
        }
        QVERIFY(brightest > 60);
        QCOMPARE(console.rowCount(), 0);
        QVERIFY(!console.lastShownID());
    }

    void appendsOnlyNewLinesAndScrollsWhenTheLastIdChanges() {
        LogConsole console;
        console.resize(400, 200);
        console.show();
        console.setLines(lines(0, 99));
        QCOMPARE(console.rowCount(), 100);
        QCOMPARE(console.rebuildCount(), 1);
        QVERIFY(console.isScrolledToBottom());

        // The user scrolls up; the same list again does not move the view.
        console.scrollToTop();
        console.setLines(lines(0, 99));
        QVERIFY(!console.isScrolledToBottom());
        QCOMPARE(console.rebuildCount(), 1);

        // New output scrolls to the newest line even while reading older output, without a rebuild.
        console.setLines(lines(0, 149));
        QCOMPARE(console.rowCount(), 150);
        QCOMPARE(console.lastShownID(), std::optional<std::int64_t>(149));
        QVERIFY(console.isScrolledToBottom());
        QCOMPARE(console.rebuildCount(), 1);

        // Lines dropping off the front of a long session are removed, not rebuilt.
        console.setLines(lines(60, 180));
        QCOMPARE(console.rowCount(), 121);
        QCOMPARE(console.rebuildCount(), 1);

        // A new session (ids start again, other text) is drawn afresh.
        console.setLines(lines(0, 9, "second session "));
        QCOMPARE(console.rowCount(), 10);
        QCOMPARE(console.rebuildCount(), 2);
        // Its ids overtaking the old ones with different text still count as new.
        console.setLines(lines(0, 5, "third "));
        console.setLines(lines(0, 300, "fourth "));
        QCOMPARE(console.rebuildCount(), 4);

        console.setLines({});
        QCOMPARE(console.rowCount(), 0);
    }

    // A session that let older lines go starts above id 0: the console says the file has them.
    void saysWhenEarlierLinesAreOnlyInTheLogFile() {
        struct Case {
            const char* name;
            std::vector<LogLine> lines;
            bool note;
        };
        const Case cases[] = {
            {"from the first line", lines(0, 30), false},
            {"older lines let go", lines(7, 30), true},
            {"nothing yet", {}, false},
        };
        for (const Case& c : cases) {
            LogConsole console;
            console.resize(400, 200);
            console.setLines(c.lines);
            QCOMPARE(console.showsEarlierLinesNote(), c.note);
            QVERIFY2(c.lines.empty() || console.isScrolledToBottom(), c.name);
        }
    }

    void selectionAndCopySpanRows() {
        LogConsole console;
        console.resize(500, 200);
        console.show();
        console.setLines({line(0, "first line"), line(1, "second line"), line(2, "third line")});
        console.selectAll();
        QCOMPARE(console.selectedText(), QStringLiteral("first line\nsecond line\nthird line"));
        console.copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond line\nthird line"));

        // Appending keeps the selection on the rows it covered.
        console.setLines({line(0, "first line"), line(1, "second line"), line(2, "third line"), line(3, "more")});
        QCOMPARE(console.selectedText(), QStringLiteral("first line\nsecond line\nthird line"));

        // A drag from inside the first row to inside the second selects across them.
        auto* viewport = console.findChild<QAbstractScrollArea*>()->viewport();
        const QFontMetricsF metrics(Theme::font(11, QFont::Normal, true));
        const double advance = metrics.horizontalAdvance(QLatin1Char('M'));
        const int rowHeight = static_cast<int>(std::ceil(metrics.lineSpacing())) + 1;
        console.scrollToTop();
        const QPoint start(qRound(10 + 6 * advance), 10 + rowHeight / 2);
        const QPoint end(qRound(10 + 6 * advance), 10 + rowHeight + rowHeight / 2);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        QTest::mouseMove(viewport, end);
        QMouseEvent move(QEvent::MouseMove, QPointF(end), viewport->mapToGlobal(QPointF(end)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
        QCOMPARE(console.selectedText(), QStringLiteral("line\nsecond"));
    }
};

QTEST_MAIN(LogConsoleTests)
#include "LogConsoleTests.moc"
