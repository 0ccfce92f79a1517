// The root view: the page each selection shows, the Library tab closing a game page, Ctrl+4, the
// wizard card over a disabled window, sheets and alerts raised from the model and cleared when
// closed, each clearing only its own field, a game added from any page opening its page, and Return
// on the game page.
#include "Kit/KitTestSupport.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QtTest>

#include "NuvikApp/Documents/DocumentSheets.h"
#include "NuvikApp/Documents/DovekView.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Library/AddGameSheet.h"
#include "NuvikApp/Library/GameDetailView.h"
#include "NuvikApp/Library/LibraryView.h"
#include "NuvikApp/Library/StoreGameSheet.h"
#include "NuvikApp/Shell/LaunchConfirmationSheet.h"
#include "NuvikApp/Shell/RootView.h"
#include "NuvikApp/Shell/TopBar.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Puts a root view over the caller's model on screen at a fixed 1200 by 800, the size that later
// height sums count on. The view goes on following the model, so the tests declare the model first
// and it outlives the view.
struct ShownRoot {
    explicit ShownRoot(AppModel& model) : root(model, {}) {
        root.resize(1200, 800);
        root.show();
        root.activateWindow();
        // Activation comes from the window system some time after it is asked for, and shortcuts
        // act only in an active window, so a key click sent before this could be lost.
        QVERIFY(QTest::qWaitForWindowActive(&root));
    }
    RootView root;
};

// Once the first runtime discovery has made its one setup offer, with no sheet left open.
void quiet(AppModel& model) {
    // The offer is asked for again until it returns false. Stopping sooner would let a late offer
    // open a sheet in the middle of a test.
    QVERIFY(waitFor([&] { return !model.offerSetupAfterDiscovery(); }));
    // The offer may itself have opened a sheet, which would stand over the pages under test.
    model.setSheet(std::nullopt);
}

// Lets the view catch up with the model. One pass can queue more work, such as a layout or a paint
// after a change, hence three. It doesn't wait for other threads or for timers that aren't yet
// due, so tests that depend on those use waitFor as well.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, apart from initTestCase, which
// runs once before them, and cleanup, which runs after each. Every test builds its own home,
// services, model and view, so they share only what initTestCase sets and the global thread pool.
class RootViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        useApplicationTheme();
        // Points at a path that isn't expected to exist, so the results don't depend on a record
        // the machine running the tests may hold.
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
    }
    // Keeps one test's background tasks from running on into the next. The test's locals are
    // already destroyed by now, so a test whose tasks use its home folder has to wait before it
    // returns.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    void eachSelectionShowsItsPage() {
        // Declared first and so destroyed last: the view, the model and the services are gone
        // before the home folder they may use.
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        ShownRoot shown(model);
        // With no selection the library shows. The last row picks the library by name, after other
        // pages have been up, so it checks a real change back to it.
        const struct {
            std::optional<SidebarItem> selection;
            SidebarItem page;
        } cases[] = {{std::nullopt, SidebarItem::library},
                     {SidebarItem::setup, SidebarItem::setup},
                     {SidebarItem::advanced, SidebarItem::advanced},
                     {SidebarItem::dovek, SidebarItem::dovek},
                     {SidebarItem::library, SidebarItem::library}};
        for (const auto& c : cases) {
            model.setSelection(c.selection);
            settle();
            QCOMPARE(shown.root.pageItem(), std::optional<SidebarItem>(c.page));
            QVERIFY(shown.root.page()->isVisible());
            // The page starts exactly where the top bar ends and fills the rest. With a bar 60
            // high, the page would sit at y 60 and be 740 high.
            QCOMPARE(shown.root.page()->mapTo(&shown.root, QPoint()).y(), shown.root.topBar()->height());
            QCOMPARE(shown.root.page()->height(), 800 - shown.root.topBar()->height());
        }
        model.setSelection(SidebarItem::dovek);
        settle();
        QVERIFY(qobject_cast<DovekView*>(shown.root.page()));
        grabToSnapshot(shown.root, QStringLiteral("root-dovek"));
        // A page left and shown again starts afresh.
        // Watched, not compared by address alone: a new page may be built where the old one was freed.
        QPointer<QWidget> first = shown.root.page();
        model.setSelection(SidebarItem::setup);
        settle();
        model.setSelection(SidebarItem::dovek);
        settle();
        // Either result proves a new page: the old one has been freed, or it is still alive and so
        // can't share its address with the one now showing.
        QVERIFY(first.isNull() || shown.root.page() != first.data());
    }

    // The model applies this rule by itself as the selection is set, so the checks follow at once
    // without settle. What counts is the move to the library from another page, not the library
    // being selected.
    void theLibraryTabClosesAGamePageOtherPagesKeepIt() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        ShownRoot shown(model);
        const Uuid game = Uuid::random();
        model.setSelectedGameID(game);
        model.setSelection(SidebarItem::advanced);
        QCOMPARE(model.selectedGameID(), std::optional<Uuid>(game));
        model.setSelection(SidebarItem::dovek);
        QCOMPARE(model.selectedGameID(), std::optional<Uuid>(game));
        model.setSelection(SidebarItem::library);
        QCOMPARE(model.selectedGameID(), std::optional<Uuid>());
        // Choosing the library again while it shows leaves a game page open.
        model.setSelectedGameID(game);
        model.setSelection(SidebarItem::library);
        QCOMPARE(model.selectedGameID(), std::optional<Uuid>(game));
    }

    void controlFourOpensTheMakersPage() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        ShownRoot shown(model);
        QTest::keyClick(&shown.root, Qt::Key_4, Qt::ControlModifier);
        // The shortcut changes the model straight away, while the page is swapped only once events
        // have run, hence the settle before the page is looked at.
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::dovek));
        settle();
        QVERIFY(qobject_cast<DovekView*>(shown.root.page()));
        // Sent while the maker's page is up, to show that the tab shortcuts still work from there.
        QTest::keyClick(&shown.root, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::setup));
    }

    void theWizardShowsAsACardOverADisabledWindow() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        // Chosen so that a shortcut leaking through would show: Ctrl+3 or Ctrl+4 would move the
        // selection away from setup.
        model.setSelection(SidebarItem::setup);
        ShownRoot shown(model);
        model.setSheet(AppSheet::wizard(WizardPage::welcome));
        settle();
        WizardOverlay* overlay = shown.root.wizardOverlay();
        QVERIFY(overlay->isVisible());
        // The overlay covers the whole window, top bar included, not just the page area.
        QCOMPARE(overlay->geometry(), shown.root.rect());
        QCOMPARE(overlay->page(), std::optional<WizardPage>(WizardPage::welcome));
        QVERIFY(!shown.root.topBar()->isEnabled());
        QVERIFY(!shown.root.pageArea()->isEnabled());
        // The wizard is a sheet value in the model like the others, but it is drawn inside the
        // window and must not open a dialog as well.
        QVERIFY(!shown.root.documentSheet());
        // The card sits in the middle of the dimmed window.
        QCOMPARE(overlay->card()->geometry().center(), overlay->rect().center());
        grabToSnapshot(shown.root, QStringLiteral("root-wizard"));
        const QImage picture = renderOver(shown.root, Qt::white);
        // A point near the bottom left corner, well away from the centred card. It must come out
        // almost black even though the picture is drawn over white, which shows that the dimming
        // reaches the window's edges.
        QVERIFY(grey(picture, 5, picture.height() - 5) < 20);
        // Neither the tabs' nor the maker's shortcut reaches the window beneath.
        QTest::keyClick(&shown.root, Qt::Key_3, Qt::ControlModifier);
        QTest::keyClick(&shown.root, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::setup));

        // Moving to another wizard page keeps the same overlay: the pointer taken above is still
        // used and must report the new page.
        model.setSheet(AppSheet::wizard(WizardPage::terms));
        settle();
        QCOMPARE(overlay->page(), std::optional<WizardPage>(WizardPage::terms));
        // A document sheet takes the wizard's place.
        model.setSheet(AppSheet::guide());
        settle();
        QVERIFY(!overlay->isVisible());
        // Hiding the overlay must also enable the window again, even though another sheet follows
        // it directly.
        QVERIFY(shown.root.topBar()->isEnabled());
        QVERIFY(qobject_cast<GraphicsGuideSheet*>(shown.root.documentSheet()));
        model.setSheet(std::nullopt);
        settle();
        QVERIFY(!shown.root.documentSheet());
        // The closed dialog may have taken activation with it, and without an active window the
        // shortcut below would do nothing.
        shown.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown.root));
        // The same keys that did nothing under the wizard now change the page, so the block was
        // lifted along with it.
        QTest::keyClick(&shown.root, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::advanced));
    }

    void documentSheetsFollowTheModelAndClosingClearsOnlyTheSheet() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        ShownRoot shown(model);
        const struct {
            AppSheet sheet;
            // Compared with the dialog's own class name, namespace included, so a subclass or
            // another sheet doesn't pass.
            const char* type;
        } cases[] = {{AppSheet::terms(), "nuvik::TermsSheet"},
                     {AppSheet::guide(), "nuvik::GraphicsGuideSheet"},
                     {AppSheet::licences(), "nuvik::LicencesSheet"}};
        const std::filesystem::path pending = "/games/Setup.exe";
        model.setPendingSetup(std::nullopt);
        for (const auto& c : cases) {
            model.setSheet(c.sheet);
            settle();
            QDialog* dialog = shown.root.documentSheet();
            QVERIFY(dialog);
            QCOMPARE(dialog->metaObject()->className(), c.type);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
            // A field that has nothing to do with the sheet, set while the sheet is open. It must
            // still hold this value after Done, which fails if closing resets more than the sheet.
            const Uuid game = Uuid::random();
            model.setSelectedGameID(game);
            // The cast isn't checked at run time. It rests on the class name compared above, since
            // a mismatch there ends the test.
            auto* done = static_cast<DocumentSheet*>(dialog)->doneButton();
            QTest::mouseClick(done, Qt::LeftButton);
            settle();
            QCOMPARE(model.sheet(), std::optional<AppSheet>());
            QCOMPARE(model.selectedGameID(), std::optional<Uuid>(game));
            QVERIFY(!shown.root.documentSheet());
        }
        // One sheet replaced by another while showing: the new one shows, nothing is cleared.
        model.setSheet(AppSheet::terms());
        settle();
        // Held through QPointer because the old dialog may be freed during the next settle, and a
        // plain pointer would then dangle.
        QPointer<QDialog> terms = shown.root.documentSheet();
        model.setSheet(AppSheet::licences());
        settle();
        QVERIFY(qobject_cast<LicencesSheet*>(shown.root.documentSheet()));
        QVERIFY(waitFor([&] { return terms.isNull() || !terms->isVisible(); }));
        // The old dialog closes while the model already holds the new sheet. If that close wrote
        // an empty value back, as Done does, it would wipe out the licences sheet.
        QCOMPARE(model.sheet(), std::optional<AppSheet>(AppSheet::licences()));
        model.setSheet(std::nullopt);
        settle();
    }

    void theStoreSheetFollowsTheModelAndOpenSetupLeavesItForSetup() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        ShownRoot shown(model);
        model.setSheet(AppSheet::storeGame());
        settle();
        auto* sheet = qobject_cast<StoreGameSheet*>(shown.root.documentSheet());
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // One click has two effects in the model, clearing the sheet and selecting setup, and both
        // are checked below.
        QTest::mouseClick(sheet->openSetupButton(), Qt::LeftButton);
        settle();
        QCOMPARE(model.sheet(), std::optional<AppSheet>());
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::setup));
        QVERIFY(!shown.root.documentSheet());
    }

    void aPendingLaunchShowsItsConfirmationAndClosingClearsOnlyIt() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        ShownRoot shown(model);
        const Game game = makeGame("Harbour");
        WineRuntime runtime;
        runtime.wineBinary = "/usr/bin/wine";
        runtime.root = "/usr";
        const PendingLaunch pending{
            Uuid::random(), game, {}, PEInfo{PEMachine::x64, true, false, PESubsystem::console}, runtime, WinePrefix{}};
        model.setPendingLaunch(pending);
        settle();
        QPointer<QDialog> sheet = shown.root.launchSheet();
        QVERIFY(qobject_cast<LaunchConfirmationSheet*>(sheet.data()));
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // Set while the confirmation is open, to catch a close that clears more than the pending
        // launch.
        model.setSelectedGameID(game.id);
        // Closing from the user's side: the dialog goes first and the model has to follow by
        // dropping its pending launch.
        sheet->reject();
        settle();
        QCOMPARE(model.pendingLaunch(), std::optional<PendingLaunch>());
        QCOMPARE(model.selectedGameID(), std::optional<Uuid>(game.id));
        // The sheet must be freed, not just hidden, and that can take longer than settle.
        QVERIFY(waitFor([&] { return sheet.isNull(); }));
        QVERIFY(!shown.root.launchSheet());
        // Taken away by the model: the sheet closes without writing anything back.
        model.setPendingLaunch(pending);
        settle();
        sheet = shown.root.launchSheet();
        QVERIFY(sheet);
        model.setPendingLaunch(std::nullopt);
        settle();
        // Here the model is already empty and the dialog follows it. Hidden is enough, as the
        // object may be freed later.
        QVERIFY(waitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
    }

    void addingAGameFromAnyPageOpensItsPage() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        model.setRuntimes({quietRuntime(home.path().toStdString() + "/quiet-wine")});
        ShownRoot shown(model);
        const std::filesystem::path games = home.path().toStdString() + "/Games";
        const SidebarItem from[] = {SidebarItem::setup, SidebarItem::advanced, SidebarItem::library};
        for (SidebarItem page : from) {
            model.setSelection(page);
            settle();
            // The page's number gives each pass its own folder, so no pass runs into the files or
            // the game of an earlier one.
            const std::string name = "From " + std::to_string(static_cast<int>(page));
            const std::filesystem::path folder = games / name;
            std::filesystem::create_directories(folder);
            // A real Windows program is copied in for the scan to find. It is called Game.exe in
            // every folder, so the expected name can only come from the folder.
            std::filesystem::copy_file(std::filesystem::path(NUVIK_WIN_FIXTURES_DIR) / "console.exe",
                                       folder / "Game.exe");
            model.setPendingAdd(folder);
            settle();
            auto* sheet = qobject_cast<AddGameSheet*>(shown.root.addSheet());
            QVERIFY(sheet);
            // The scan finishes in its own time, so Add is clicked only after it has ended.
            QVERIFY(waitFor([&] { return !sheet->scanning(); }));
            sheet->addButton()->click();
            settle();
            QVERIFY(waitFor([&] { return !shown.root.addSheet(); }));
            // The new game is expected at the end of the list; the name check below would catch an
            // older one.
            const Game added = model.games().back();
            QCOMPARE(added.name, name);
            QCOMPARE(shown.root.pageItem(), std::optional<SidebarItem>(SidebarItem::library));
            auto* library = qobject_cast<LibraryView*>(shown.root.page());
            QVERIFY(library);
            QVERIFY(library->showsGamePage());
            QCOMPARE(library->gamePage()->gameID(), added.id);
        }
        // Waits while the home folder and the model still exist, since cleanup runs only after
        // both are destroyed.
        QThreadPool::globalInstance()->waitForDone();
    }

    void returnPlaysButNeverStops() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        ShownRoot shown(model);
        const Game game = makeGame("Keys");
        model.library().add(game);
        // The game is stored in the library first, then the model's list is filled from it, so the
        // two agree when the page looks the game up.
        model.setGames(model.library().games());
        model.setSelectedGameID(game.id);
        // Return acts only when the game is neither running nor getting ready. A game that has
        // exited counts as ready to play again.
        const struct {
            const char* name;
            LaunchState state;
            bool preparing;
            bool returnActs;
        } cases[] = {
            {"idle", LaunchState::idle(), false, true},
            {"running", LaunchState::running(7), false, false},
            {"getting ready", LaunchState::idle(), true, false},
            {"exited", LaunchState::exited(1), false, true},
        };
        // Which button Return clicks, if any: only Play.
        QPushButton* clicked = nullptr;
        for (const auto& c : cases) {
            clicked = nullptr;
            model.setStates({{game.id, c.state}});
            model.setPreparing(c.preparing ? std::set<Uuid>{game.id} : std::set<Uuid>{});
            settle();
            auto* library = qobject_cast<LibraryView*>(shown.root.page());
            QVERIFY2(library && library->showsGamePage(), c.name);
            // The page offers a play button in just the cases where Return should act.
            QCOMPARE(library->gamePage()->playButton() != nullptr, c.returnActs);
            // Every button on the page is watched, so a Return that reached the wrong one would be
            // caught by its text. A button that lasts into the next pass is connected twice, which
            // merely stores the same pointer again.
            for (QPushButton* button : library->gamePage()->findChildren<QPushButton*>())
                QObject::connect(button, &QPushButton::clicked, button, [&clicked, button] { clicked = button; });
            QCOMPARE(shown.root.triggerDefaultAction(), c.returnActs);
            // The click may come after the call has returned. The wait also gives an unwanted
            // click time to show up in the cases that expect none.
            QTest::qWait(250);
            if (c.returnActs) {
                QVERIFY2(clicked, c.name);
                QCOMPARE(clicked->text(), QStringLiteral("Play"));
            } else {
                QVERIFY2(!clicked, c.name);
            }
            // Play may have raised an alert or a confirmation, which must not stand over the next
            // case.
            model.setAlert(std::nullopt);
            model.setPendingLaunch(std::nullopt);
        }
    }

    void everySheetAndAlertOpensCentredOnTheWindow() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        model.setAlert(std::nullopt);
        ShownRoot shown(model);
        // Moved to a place of its own, so that a dialog centred on the screen is unlikely to pass
        // for one centred on the window.
        shown.root.move(40, 30);
        settle();
        const QRect window = shown.root.frameGeometry();
        const QRect screen = shown.root.screen()->availableGeometry();
        // Centred on the window, then moved only as far as keeping it on the screen needs.
        auto expected = [&](const QSize& size) {
            // For a window frame of 1200 by 800 at 40,30 the centre is 639,429, so a dialog of 400
            // by 300 is expected at 440,280.
            QRect placed(QPoint(), size);
            placed.moveCenter(window.center());
            // The inner min holds the right edge on the screen and the outer max then holds the
            // left, so a dialog wider than the screen lines up with its left edge. On a screen
            // from 0 to 1919, a dialog 400 wide goes no further right than 1519.
            placed.moveLeft(std::max(screen.left(), std::min(placed.left(), screen.right() - size.width())));
            placed.moveTop(std::max(screen.top(), std::min(placed.top(), screen.bottom() - size.height())));
            return placed.topLeft();
        };
        const Game game = makeGame("Harbour");
        const PendingLaunch pending{
            Uuid::random(), game,        {}, PEInfo{PEMachine::x64, true, false, PESubsystem::console},
            WineRuntime{},  WinePrefix{}};
        // Each row says how to raise a dialog through the model, find it and take it away, so one
        // loop covers sheets and alerts alike. The add game row passes an empty path, which still
        // opens the sheet; only nullopt closes it.
        const struct {
            const char* label;
            std::function<void()> open;
            std::function<QWidget*()> shown;
            std::function<void()> close;
        } cases[] = {
            {"terms", [&] { model.setSheet(AppSheet::terms()); }, [&] { return shown.root.documentSheet(); },
             [&] { model.setSheet(std::nullopt); }},
            {"store game", [&] { model.setSheet(AppSheet::storeGame()); }, [&] { return shown.root.documentSheet(); },
             [&] { model.setSheet(std::nullopt); }},
            {"add game", [&] { model.setPendingAdd(std::filesystem::path()); }, [&] { return shown.root.addSheet(); },
             [&] { model.setPendingAdd(std::nullopt); }},
            {"launch", [&] { model.setPendingLaunch(pending); }, [&] { return shown.root.launchSheet(); },
             [&] { model.setPendingLaunch(std::nullopt); }},
            {"alert",
             [&] {
                 model.setAlert(
                     AlertItem::make(QStringLiteral("Invalid executable"), QStringLiteral("Not a program.")));
             },
             [&] { return static_cast<QWidget*>(shown.root.alertBox()); }, [&] { model.setAlert(std::nullopt); }},
        };
        for (const auto& c : cases) {
            c.open();
            settle();
            QWidget* dialog = c.shown();
            QVERIFY2(dialog && dialog->isVisible(), c.label);
            // The frame's size and place count only once the window is really on screen, as the
            // window system adds its borders then.
            QVERIFY2(QTest::qWaitForWindowExposed(dialog), c.label);
            const QRect frame = dialog->frameGeometry();
            QVERIFY2(frame.topLeft() == expected(frame.size()), qPrintable(QStringLiteral("%1 at %2,%3, not %4,%5")
                                                                               .arg(QLatin1String(c.label))
                                                                               .arg(frame.x())
                                                                               .arg(frame.y())
                                                                               .arg(expected(frame.size()).x())
                                                                               .arg(expected(frame.size()).y())));
            // Content that arrives after the sheet opened makes it taller: it stays centred.
            if (std::string_view(c.label) == "add game") {
                // With 160 more in height the top edge should rise by 80, unless the screen's edge
                // stops it. Resizing alone would leave the top where it was.
                dialog->resize(dialog->width(), dialog->height() + 160);
                settle();
                const QRect grown = dialog->frameGeometry();
                QCOMPARE(grown.height(), frame.height() + 160);
                QCOMPARE(grown.topLeft(), expected(grown.size()));
            }
            c.close();
            settle();
        }
    }

    void anAlertIsWideEnoughForItsTitle() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        model.setAlert(std::nullopt);
        ShownRoot shown(model);
        for (const QString& title : {QStringLiteral("Invalid executable"),
                                     QStringLiteral("No frame-time capture found"), QStringLiteral("OK")}) {
            // The message is a single letter, so it can't be what makes the box wide enough.
            model.setAlert(AlertItem::make(title, QStringLiteral("x")));
            settle();
            QMessageBox* box = shown.root.alertBox();
            QVERIFY(box && box->isVisible());
            QCOMPARE(box->windowTitle(), title);
            // A title bar draws the title in bold, beside its buttons and icon.
            QFont bold = box->font();
            bold.setBold(true);
            // The 120 is room beyond the text itself: a title 200 wide in bold needs a box at
            // least 320 wide.
            QVERIFY2(box->width() >= QFontMetrics(bold).horizontalAdvance(title) + 120, qPrintable(title));
            model.setAlert(std::nullopt);
            settle();
        }
    }

    void alertsShowAndClosingClearsOnlyTheAlert() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        quiet(model);
        model.setAlert(std::nullopt);
        ShownRoot shown(model);
        model.setAlert(AlertItem::make(QStringLiteral("Could not save game"), QStringLiteral("The disk is full.")));
        settle();
        QMessageBox* box = shown.root.alertBox();
        QVERIFY(box && box->isVisible());
        // The alert's title becomes the box's main text and its message the smaller text below.
        QCOMPARE(box->text(), QStringLiteral("Could not save game"));
        QCOMPARE(box->informativeText(), QStringLiteral("The disk is full."));
        // A new alert replaces the one showing.
        model.setAlert(AlertItem::make(QStringLiteral("Launch failed"), QStringLiteral("No runtime.")));
        settle();
        // Fetched again because the second alert may have a box of its own, which would leave the
        // earlier pointer stale.
        box = shown.root.alertBox();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Launch failed"));
        QCOMPARE(box->informativeText(), QStringLiteral("No runtime."));
        // Raised while the alert is open, so that the click on Ok has a sheet it could wrongly
        // clear.
        model.setSheet(AppSheet::terms());
        settle();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        settle();
        QCOMPARE(model.alert(), std::optional<AlertItem>());
        QCOMPARE(model.sheet(), std::optional<AppSheet>(AppSheet::terms()));
        QVERIFY(!shown.root.alertBox());
        model.setSheet(std::nullopt);
        settle();
    }
};

// Supplies main with an application object and runs the slots above. The moc file is included
// after it because the class, with its Q_OBJECT, is defined in this source file and not in a
// header.
QTEST_MAIN(RootViewTests)
#include "RootViewTests.moc"
