// Long texts in the kit: the lines a label shows at a width, at most the lines it allows, the last one
// ending in "…" with the whole text in its tooltip; and a picker whose rows hold a very long name
// keeps to its own width.
#include "Kit/KitTestSupport.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QtTest>

#include "NuvikApp/Kit/ElidedText.h"

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Checks how long texts are cut, from the plain line-breaking function through the label that uses
// it to a combo box with long items. Widths are measured with the same font metrics the text is
// drawn with, so most cases avoid fixed line counts that would depend on the font. The label and
// picker tests also change their texts afterwards, because tooltips have to follow the text and
// not just the first layout.
const QChar ellipsis(0x2026);

// The 320 letters form one unbroken word, so wrapping at spaces alone can never make the name fit.
QString longName() { return QStringLiteral("The Lantern Keepers ") + QString(320, QLatin1Char('W')); }

} // namespace

class ElidedTextTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void linesFitTheirWidthAndStopAtTheLimit() {
        const QFont font = Theme::font(Theme::TextStyle::body);
        const struct {
            const char* label;
            QString text;
            int width;
            // Zero means no limit, so such a text is wrapped but never cut.
            int maxLines;
            // Zero stands for "more than one", used where the exact count depends on the font's
            // widths.
            int lines;
            bool elided;
        } cases[] = {
            {"fits on one line", QStringLiteral("Moss"), 200, 1, 1, false},
            {"one line, cut", longName(), 200, 1, 1, true},
            {"wraps at spaces", QStringLiteral("one two three four five six seven eight"), 90, 0, 0, false},
            {"two of many", QStringLiteral("one two three four five six seven eight nine ten"), 90, 2, 2, true},
            {"a word too long breaks anywhere", QString(60, QLatin1Char('W')), 120, 0, 0, false},
            {"a word too long, two lines", QString(300, QLatin1Char('W')), 120, 2, 2, true},
            {"empty", QString(), 120, 2, 1, false},
        };
        for (const auto& c : cases) {
            const QStringList lines = elidedLines(c.text, font, c.width, c.maxLines);
            const QFontMetrics metrics(font);
            if (c.lines > 0)
                QVERIFY2(lines.size() == c.lines, c.label);
            else
                QVERIFY2(lines.size() > 1, c.label);
            for (const QString& line : lines)
                QVERIFY2(metrics.horizontalAdvance(line) <= c.width,
                         qPrintable(QString::fromLatin1(c.label) + ": " + line));
            // An empty text still gives one empty line, so there is always a last line to look at.
            QVERIFY2(lines.last().endsWith(ellipsis) == c.elided, c.label);
            if (!c.elided) {
                // Nothing lost: the lines hold the whole text.
                QString joined = lines.join(QString());
                // Wrapping may drop the spaces at a line break, so both sides are compared without
                // any. The expected text is copied first because remove() changes the string in
                // place.
                QVERIFY2(joined.remove(QLatin1Char(' ')) == QString(c.text).remove(QLatin1Char(' ')), c.label);
            }
        }
    }

    void aCutLabelShowsItsTextInATooltipAndNeverWidensItsRow() {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* label = new ElidedLabel(longName(), Theme::font(Theme::TextStyle::headline), Color::textPrimary);
        layout->addWidget(label);
        row.resize(400, 60);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The row's minimum must stay small although the name is far wider; otherwise the layout
        // would force its window to grow.
        QVERIFY(row.minimumSizeHint().width() < 200);
        QVERIFY(label->isElided());
        QCOMPARE(label->toolTip(), longName());
        // The label keeps its size here, so the new text alone must undo the cut and clear the
        // tooltip.
        label->setText(QStringLiteral("Moss"));
        QVERIFY(!label->isElided());
        QCOMPARE(label->toolTip(), QString());
        // Two lines allowed: the label asks for the height of two.
        label->setText(longName());
        label->setMaximumLines(2);
        const QFontMetrics metrics(label->font());
        // One line spacing leads from the first line to the second, and the last line adds only
        // its own height, with no leading below it.
        QCOMPARE(label->heightForWidth(300), metrics.lineSpacing() + metrics.height());
        QCOMPARE(label->shownLines().size(), 2);
    }

    // Given the width it asks for, a label shows its text whole: the width covers the text's
    // fractional advance, which the cut is decided on.
    void aLabelAtItsOwnWidthIsNotCut() {
        for (const QString& text : {QStringLiteral("Custom Wine 8.0 (Debian 8.0~repack-4)"), QStringLiteral("Moss"),
                                    QStringLiteral("Wine Staging 9.0-rc3 · x86-64"), QStringLiteral("iiiiiiil")}) {
            for (const auto style : {Theme::TextStyle::body, Theme::TextStyle::headline, Theme::TextStyle::caption}) {
                ElidedLabel label(text, Theme::font(style), Color::textPrimary);
                // The hint is a whole number of pixels, so it has to round a fractional text width
                // up: 80.3 needs 81.
                label.resize(label.sizeHint());
                QVERIFY2(!label.isElided() && label.shownLines() == QStringList{text},
                         qPrintable(text + QStringLiteral(" → ") + label.shownLines().join(u'|')));
                QCOMPARE(label.toolTip(), QString());
                // Two pixels less must already cut the text, which shows that the hint has no
                // slack hiding a wrong measurement.
                label.resize(label.sizeHint().width() - 2, label.height());
                QVERIFY2(label.isElided() && label.shownLines().front() != text, qPrintable(text));
            }
        }
    }

    void aPickerOfLongNamesKeepsToItsWidth() {
        QComboBox picker;
        picker.addItem(QStringLiteral("None"));
        // Called before the long name is added, so items that arrive or change later must be
        // handled too.
        elideLongItems(picker);
        picker.addItem(longName());
        QVERIFY(picker.sizeHint().width() < 400);
        QVERIFY(picker.minimumSizeHint().width() < 400);
        QCOMPARE(picker.itemData(1, Qt::ToolTipRole).toString(), longName());
        // Renaming an item must replace its tooltip, or the old long name would linger.
        picker.setItemText(1, QStringLiteral("Moss"));
        QCOMPARE(picker.itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("Moss"));
        picker.setCurrentIndex(1);
        // The closed picker carries the current item's text as its own tooltip, apart from the
        // tooltips of its rows.
        QCOMPARE(picker.toolTip(), QStringLiteral("Moss"));
    }
};

QTEST_MAIN(ElidedTextTests)
#include "ElidedTextTests.moc"
