// Status pills, capability tags, finding rows and the game picker.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/FindingRow.h"
#include "NuvikApp/Kit/GamePicker.h"
#include "NuvikApp/Kit/StatusPill.h"
#include "NuvikCore/Library/Game.h"

#include <QComboBox>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

// The widgets are exercised without a window: static helpers give labels and colours, and
// renderOver gives pixels where the painting itself matters. The application theme has to be in
// place first, as sizes and text depend on it.
class StatusRowsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void pillColourAndTextFollowTheState() {
        struct Case {
            LaunchState state;
            QColor dot;
            QString text;
        };
        // Exit code 0 and a stop by signal are both grey, and only a non-zero exit code gets the
        // caution colour. The failure reason is upper-cased with the rest, so "no wine" reads "NO
        // WINE".
        const Case cases[] = {
            {LaunchState::running(42), Color::positive, QStringLiteral("RUNNING (PID 42)")},
            {LaunchState::exited(0), Color::standardGrey, QStringLiteral("EXITED NORMALLY (CODE 0)")},
            {LaunchState::exited(1), Color::caution, QStringLiteral("EXITED WITH CODE 1")},
            {LaunchState::terminatedBySignal(9), Color::standardGrey, QStringLiteral("STOPPED (SIGNAL 9)")},
            {LaunchState::failed("no wine"), Color::negative, QStringLiteral("FAILED TO START: NO WINE")},
            {LaunchState::idle(), Color::standardGrey, QStringLiteral("NOT RUNNING")},
        };
        for (const Case& c : cases) {
            StatusPill pill(c.state);
            QCOMPARE(StatusPill::dotColour(c.state), c.dot);
            QCOMPARE(pill.text(), c.text);
            // A widget that is never shown gets no layout pass, so it is given its preferred size
            // by hand before it is measured and rendered.
            pill.resize(pill.sizeHint());
            QCOMPARE(pill.height(), 22);
            // The dot sits 10 points in, 6 across, at mid-height.
            const QImage image = renderOver(pill);
            // The dot spans x 10 to 16, so its centre is x 13, and half the height of 22 gives y
            // 11.
            const QColor dot = image.pixelColor(13, 11);
            // Red and green are compared with a tolerance of 5 levels. The expected text is the
            // failure message, so a failing row names itself.
            QVERIFY2(qAbs(dot.red() - c.dot.red()) < 6 && qAbs(dot.green() - c.dot.green()) < 6, qPrintable(c.text));
        }
    }

    void tagShowsOnlyTheKindOfStatus() {
        QCOMPARE(CapabilityTag::label(CapabilityStatus::available()), QStringLiteral("Available"));
        QCOMPARE(CapabilityTag::colour(CapabilityStatus::available()), Color::textPrimary);
        QCOMPARE(CapabilityTag::label(CapabilityStatus::experimental("Needs macOS 15")),
                 QStringLiteral("Experimental"));
        // An empty reason must give the same label as a filled one, as the reason is not part of
        // the tag's text.
        QCOMPARE(CapabilityTag::label(CapabilityStatus::experimental("")), QStringLiteral("Experimental"));
        QCOMPARE(CapabilityTag::colour(CapabilityStatus::experimental("x")), Color::caution);
        QCOMPARE(CapabilityTag::label(CapabilityStatus::unavailable("No")), QStringLiteral("Unavailable"));
        QCOMPARE(CapabilityTag::colour(CapabilityStatus::unavailable("No")), Color::standardGrey);
        // The fill is the colour at opacity 0.2.
        CapabilityTag tag(CapabilityStatus::experimental("x"));
        tag.resize(tag.sizeHint());
        // The caution colour has full red, so at opacity 0.2 over black it gives 51, and 48 to 54
        // pass. Row 1 is near the top edge, to keep the sample away from the label.
        const QColor fill = renderOver(tag).pixelColor(tag.width() / 2, 1);
        QVERIFY(qAbs(fill.red() - qRound(255 * 0.2)) <= 3);
    }

    // One row is refilled through setFinding instead of being rebuilt, so its line count has to
    // grow and shrink with the finding: title and detail make 2, suggestion and evidence bring it
    // to 4.
    void findingRowShowsWhatTheFindingHas() {
        DiagnosticFinding finding;
        finding.severity = DiagnosticFinding::Severity::warning;
        finding.title = "Missing DLL";
        finding.detail = "The game asked for d3dx9_43.dll.";
        FindingRow row(finding);
        QCOMPARE(row.shownLineCount(), 2);

        finding.suggestion = "Install the DirectX runtime.";
        finding.evidence = "err:module:import_dll Library d3dx9_43.dll not found\nline two\nline three";
        row.setFinding(finding);
        QCOMPARE(row.shownLineCount(), 4);
        const auto* evidence = row.findChild<ClampedText*>();
        QVERIFY(evidence);
        // The evidence has three lines. The width of 2000 keeps wrapping out of the result, so the
        // 2 comes from the clamp.
        QCOMPARE(evidence->visibleLineCount(2000), 2);

        // An empty evidence text still makes a line.
        finding.suggestion.clear();
        // The cleared suggestion loses its line while the empty evidence keeps one, so title,
        // detail and evidence make 3.
        finding.evidence = "";
        row.setFinding(finding);
        QCOMPARE(row.shownLineCount(), 3);

        struct Case {
            DiagnosticFinding::Severity severity;
            Glyph glyph;
            QColor colour;
        };
        const Case cases[] = {
            {DiagnosticFinding::Severity::info, Glyph::ring, Color::textSecondary},
            {DiagnosticFinding::Severity::warning, Glyph::alert, Color::caution},
            {DiagnosticFinding::Severity::error, Glyph::cross, Color::negative},
        };
        for (const Case& c : cases) {
            // The symbol name is passed through glyphFromSymbolName, so a name that the lookup
            // does not map to the expected glyph fails here too.
            QCOMPARE(glyphFromSymbolName(FindingRow::symbolName(c.severity)), c.glyph);
            QCOMPARE(FindingRow::colour(c.severity), c.colour);
        }
    }

    // Row 0 stands for no selection, so the game at position n of the list is at row n + 1. The
    // selection is held by id, not by row.
    void pickerListsGamesAfterTheNoneRow() {
        GamePicker picker;
        QCOMPARE(picker.rowTitles(), QStringList{QStringLiteral("Select a game")});
        QVERIFY(picker.maximumWidth() <= 280);

        Game a, b;
        a.id = Uuid::random();
        a.name = "Alpha";
        b.id = Uuid::random();
        b.name = "Beta";
        picker.setGames({a, b});
        QCOMPARE(picker.rowTitles(),
                 (QStringList{QStringLiteral("Select a game"), QStringLiteral("Alpha"), QStringLiteral("Beta")}));

        picker.setSelectedGameID(b.id);
        // Beta is second in the list, at position 1, which puts it at row 2.
        QCOMPARE(picker.comboBox()->currentIndex(), 2);
        // The list changing around the selection keeps it.
        picker.setGames({b, a});
        // After the reordering Beta is at row 1. Had the picker kept the row number 2, Alpha would
        // show here.
        QCOMPARE(picker.comboBox()->currentText(), QStringLiteral("Beta"));

        // QComboBox emits activated for choices by the user and not for index changes made in
        // code, so the test emits it itself to play the user.
        QSignalSpy chosen(&picker, &GamePicker::selectionChosen);
        // The list is now Beta, Alpha, so row 2 is Alpha.
        Q_EMIT picker.comboBox()->activated(2);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QString::fromStdString(a.id.uuidString()));
        QCOMPARE(picker.selectedGameID(), std::optional<Uuid>(a.id));
        Q_EMIT picker.comboBox()->activated(0);
        // The signal carries the id as a string and reports the none row as an empty one, while
        // selectedGameID() gives nullopt for the same state.
        QCOMPARE(chosen.at(1).at(0).toString(), QString());
        QCOMPARE(picker.selectedGameID(), std::nullopt);

        // A selection that is no longer listed shows as none.
        picker.setSelectedGameID(Uuid::random());
        QCOMPARE(picker.comboBox()->currentIndex(), 0);
    }
};

QTEST_MAIN(StatusRowsTests)
#include "StatusRowsTests.moc"
