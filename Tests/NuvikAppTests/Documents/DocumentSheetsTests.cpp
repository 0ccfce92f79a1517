// The three document sheets: their pictures, the guide's numbering by refresh rate, the licence rows'
// dividers and links, and Return closing a sheet like Done.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Documents/DocumentSheets.h"
#include "NuvikApp/Shell/MainWindow.h"
#include "NuvikApp/Shell/NuvikApp.h"
#include "NuvikApp/Shell/SnapshotTour.h"
#include "NuvikCore/Guides/OpenSourceNotices.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

// Builds the terms, licences and graphics guide sheets both on their own and over the main window,
// where the sheet is chosen by setting it on the app's model. The refresh rate reaches the guide
// through a callable, so tests pick the numbering without depending on a real display. Contents
// are found by object name or label text, and the expected licence rows are counted from the
// notices data itself, so adding a component needs no change here.
class DocumentSheetsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void sheetsRenderAtTheirSizes() {
        TermsSheet terms;
        LicencesSheet licences;
        GraphicsGuideSheet guide(nullptr, [] { return 120; });
        // The sizes are read before any sheet is shown, so they must already be set on
        // construction.
        QCOMPARE(terms.size(), QSize(640, 620));
        QCOMPARE(licences.size(), QSize(640, 640));
        QCOMPARE(guide.size(), QSize(640, 640));
        // Only the first entry spells out its type; the loop deduces the list's element type from
        // it, and the bare braces after it convert to that type.
        for (auto [sheet, name] : {std::pair<QDialog*, const char*>{&terms, "sheet-terms"},
                                   {&licences, "sheet-licences"},
                                   {&guide, "sheet-graphics-guide"}}) {
            sheet->show();
            // Lets pending layout and paint events run before the picture is taken.
            QCoreApplication::processEvents();
            const QImage image = grabToSnapshot(*sheet, QString::fromLatin1(name));
            QVERIFY(!image.isNull());
            sheet->hide();
        }
        // The header carries the sheet's title and the terms' version line.
        QStringList texts;
        for (const QLabel* label : terms.findChildren<QLabel*>()) {
            texts << label->text();
        }
        QVERIFY(texts.contains(QStringLiteral("Nuvik Terms of Use")));
        QVERIFY(texts.contains(QStringLiteral("Version 3, last updated 2 November 2026")));
    }

    // The guide and the licences open over the smallest window, as a person sees them there.
    void sheetsOverTheSmallestWindow() {
        // Declared first, so it is destroyed last: the app and its services are gone before the
        // former home folder comes back.
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
        TestServices services;
        NuvikApp app(services.make());
        // Waits until the model no longer holds back the setup offer, so that startup work is not
        // still changing the window when the sheets open.
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        MainWindow& window = app.mainWindow();
        // The minimum covers the content only, so the menu bar's height is added to get the
        // smallest whole window.
        window.resize(MainWindow::minimumContentSize + QSize(0, window.menuBar()->sizeHint().height()));
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Each sheet at its top, then scrolled to the part this host words as its own.
        struct Shot {
            AppSheet sheet;
            const char* name;
            // Text to look for in the sheet's labels; the first label containing it becomes the
            // scroll target.
            QString part;
        };
        for (const auto& [sheet, name, part] :
             {Shot{AppSheet::guide(), "minimum-graphics-guide", QStringLiteral("Still slow?")},
              Shot{AppSheet::licences(), "minimum-licences", QStringLiteral("The game engine")}}) {
            app.model().setSheet(sheet);
            // Setting the sheet only changes the model. Five rounds of posted events and 20 ms
            // waits, about 100 ms in all, give the window time to open the dialog and lay it out.
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents();
                QTest::qWait(20);
            }
            QDialog* shown = nullptr;
            for (QDialog* dialog : window.findChildren<QDialog*>()) {
                // Hidden dialogs can still be children of the window, for example from the
                // previous round, so only a visible one counts.
                if (dialog->isVisible())
                    shown = dialog;
            }
            QVERIFY2(shown, name);
            QVERIFY2(shown->width() <= window.width() && shown->height() <= window.height(), name);
            QVERIFY2(controlsOutside(*shown).isEmpty(), qPrintable(controlsOutside(*shown).join(QLatin1Char('\n'))));
            const QString file = snapshotFolder() + QLatin1Char('/') + QLatin1String(name);
            QVERIFY2(captureWindow(window, file + QStringLiteral(".png")), name);
            auto* scroll = shown->findChild<QScrollArea*>();
            QVERIFY2(scroll, name);
            const QLabel* heading = nullptr;
            for (const QLabel* label : scroll->widget()->findChildren<QLabel*>()) {
                if (!heading && label->text().contains(part))
                    heading = label;
            }
            QVERIFY2(heading, qPrintable(part));
            // The heading's position is taken within the scrolled content, and 12 pixels are left
            // above it: a heading at 500 scrolls to 488. The scroll bar clamps the value, so a
            // heading near the end may sit lower in the view.
            scroll->verticalScrollBar()->setValue(heading->mapTo(scroll->widget(), QPoint()).y() - 12);
            QCoreApplication::processEvents();
            QVERIFY2(captureWindow(window, file + QStringLiteral("-scrolled.png")), name);
        }
        // The sheet is closed first, then pool work is waited for, so no task outlives the app,
        // services and temporary home that go when the test returns.
        app.model().setSheet(std::nullopt);
        QThreadPool::globalInstance()->waitForDone();
    }

    void guideIsNumberedForTheDisplay() {
        struct Case {
            int rate;
            int steps;
        };
        // 59 and 60 give five steps, 120 and 144 give six. The rates between 60 and 120 are not
        // pinned down here.
        for (const Case c : {Case{60, 5}, Case{120, 6}, Case{59, 5}, Case{144, 6}}) {
            GraphicsGuideSheet guide(nullptr, [&] { return c.rate; });
            QCOMPARE(guide.stepCount(), c.steps);
            QStringList badges;
            for (const QLabel* badge : guide.findChildren<QLabel*>(QStringLiteral("stepBadge"))) {
                badges << badge->text();
            }
            QStringList expected;
            for (int i = 1; i <= c.steps; ++i) {
                expected << QString::number(i);
            }
            // Comparing the lists in order catches a skipped or repeated number as well as a wrong
            // count; for 60 the badges must read 1 to 5.
            QCOMPARE(badges, expected);
        }
    }

    void boldPhrasesLoseTheirAsterisks() {
        GraphicsGuideSheet guide(nullptr, [] { return 60; });
        bool sawBold = false;
        for (const QLabel* label : guide.findChildren<QLabel*>()) {
            QVERIFY2(!label->text().contains(QStringLiteral("**")), qPrintable(label->text()));
            sawBold = sawBold || label->text().contains(QStringLiteral("<b>"));
        }
        // Without this, a guide that simply dropped its bold phrases would also pass the asterisk
        // check.
        QVERIFY(sawBold);
    }

    void lastComponentOfAGroupHasNoDivider() {
        LicencesSheet licences;
        int components = 0, groups = 0, linked = 0;
        for (const auto& group : OpenSourceNotices::groups()) {
            ++groups;
            components += static_cast<int>(group.components.size());
            for (const auto& c : group.components) {
                linked += c.url.empty() ? 0 : 1;
            }
        }
        // A group of n components has n - 1 dividers, so the sum is components minus groups:
        // groups of 3 and 2 give 5 - 2 = 3. This relies on every group having at least one
        // component.
        QCOMPARE(licences.findChildren<QFrame*>(QStringLiteral("componentDivider")).size(), components - groups);
        // A component with a web address shows its name as a link label and one without as a plain
        // name label, so the two counts add up to all components.
        QCOMPARE(licences.findChildren<QLabel*>(QStringLiteral("componentLink")).size(), linked);
        QCOMPARE(licences.findChildren<QLabel*>(QStringLiteral("componentName")).size(), components - linked);
    }

    void returnClosesLikeDone() {
        TermsSheet terms;
        terms.show();
        // Return reaches the Done button only because it is the dialog's default button.
        QVERIFY(terms.doneButton()->isDefault());
        QSignalSpy finished(&terms, &QDialog::finished);
        QTest::keyClick(&terms, Qt::Key_Return);
        // Exactly one signal: the key press must not close the sheet twice.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(terms.result(), int(QDialog::Accepted));

        LicencesSheet licences;
        licences.show();
        QSignalSpy done(&licences, &QDialog::accepted);
        licences.doneButton()->click();
        QCOMPARE(done.count(), 1);
    }
};

QTEST_MAIN(DocumentSheetsTests)
#include "DocumentSheetsTests.moc"
