// The application object and its main window: the smallest window size, the menus' entries, order and
// enabled states, what each entry does, and the About window opened by id staying a single window.
#include "Kit/KitTestSupport.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "NuvikApp/Documents/AboutNuvikView.h"
#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Model/Updater.h"
#include "NuvikApp/Platform/FilePanel.h"
#include "NuvikApp/Shell/MainWindow.h"
#include "NuvikApp/Shell/NuvikApp.h"
#include "NuvikApp/Shell/RootView.h"
#include "NuvikApp/Shell/SoftwareUpdateWindow.h"
#include "NuvikCore/Platform/DarwinNotifications.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/HostInfoScope.h"

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Takes the place of the browser and the mail program. QDesktopServices calls the handler by its
// slot name, so open must remain a slot that takes one QUrl.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// The menu's entries top to bottom; a divider is "-".
QStringList entries(const QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Hidden windows are left out, so an About window that was closed but still exists is not counted.
int topLevelAboutWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<AboutNuvikView*>(widget) && widget->isVisible())
            ++count;
    }
    return count;
}

} // namespace

class NuvikAppTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        useApplicationTheme();
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
        // For these two schemes openUrl now reaches the catcher. A link with another scheme would
        // still go to the desktop.
        for (const char* scheme : {"mailto", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher_, "open");
    }
    // The handlers are removed while the catcher still exists, as Qt keeps only a pointer to it.
    void cleanupTestCase() {
        for (const char* scheme : {"mailto", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // A failed check returns from its test at once and skips the reset there. This drops a
        // poster that would then refer to that test's locals.
        DarwinNotifications::setPoster({});
    }
    // Runs after each test function, so background jobs of one test don't run on into the next.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    void theMainWindowKeepsItsSmallestSize() {
        TemporaryHome home;
        TestServices services;
        NuvikApp app(services.make());
        // The start-up discovery may open the setup wizard by itself. The tests wait until that
        // offer is settled and then clear the sheet; clearing it earlier would let the wizard
        // appear in the middle of a test.
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        app.show();
        MainWindow& window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Nuvik"));
        // Asks for less than the minimum. The root view must still be at least 1000 by 640
        // afterwards.
        window.resize(400, 300);
        QCoreApplication::processEvents();
        QVERIFY(window.rootView()->width() >= 1000);
        QVERIFY(window.rootView()->height() >= 640);
        window.resize(1240, 800);
        QCoreApplication::processEvents();
        grabToSnapshot(window, QStringLiteral("main-window"));
    }

    void theWindowComesBackAtTheSizeItWasLeft() {
        TemporaryHome home;
        TestServices services;
        {
            // The inner scope ends the first application before the second is made, so the size
            // can only come back from what was stored in the shared temporary home.
            NuvikApp app(services.make());
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
            app.mainWindow().resize(1333, 777);
            QCoreApplication::processEvents();
            app.mainWindow().close();
        }
        NuvikApp again(services.make());
        // Compared before the window is shown: the size is already restored when the application
        // is constructed.
        QCOMPARE(again.mainWindow().size(), QSize(1333, 777));
    }

    void returnPressesTheDefaultButtonOfThePage() {
        TemporaryHome home;
        TestServices services;
        NuvikApp app(services.make());
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        app.show();
        MainWindow& window = app.mainWindow();
        // Focus and default buttons depend on the active window, so being exposed is not enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Two buttons on the page, with only the second one the default, show that Return picks by
        // that mark and not by the order of creation.
        auto* other = new QPushButton(QStringLiteral("Other"), window.rootView()->page());
        auto* play = new QPushButton(QStringLiteral("Play"), window.rootView()->page());
        play->setDefault(true);
        other->show();
        play->show();
        QSignalSpy pressed(play, &QPushButton::clicked);
        QSignalSpy otherPressed(other, &QPushButton::clicked);
        QTest::keyClick(&window, Qt::Key_Return);
        // wait succeeds only for a signal sent while it waits. The click therefore comes from the
        // event loop after the key and not within keyClick.
        QVERIFY(pressed.wait(1000));
        QCOMPARE(otherPressed.count(), 0);
        // Not while it cannot be pressed, and not with a modifier.
        play->setEnabled(false);
        QTest::keyClick(&window, Qt::Key_Return);
        QTest::keyClick(&window, Qt::Key_Return, Qt::ShiftModifier);
        // Time for a delayed click to arrive; the count must stay at the one from the first press.
        QTest::qWait(300);
        QCOMPARE(pressed.count(), 1);
    }

    void menusHoldTheirEntriesInOrder() {
        TemporaryHome home;
        TestServices services;
        NuvikApp app(services.make());
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        const AppMenus& menus = app.mainWindow().menus();
        QStringList titles;
        for (QAction* action : app.mainWindow().menuBar()->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"&Nuvik", "&Game", "&Help"}));
        QCOMPARE(entries(menus.application), (QStringList{"About Nuvik", "Check for Updates…", "-", "Quit Nuvik"}));
        // The part after the tab is only text that the menu shows in its shortcut column. It gives
        // the action no shortcut of its own.
        QCOMPARE(entries(menus.game),
                 (QStringList{"Show or Hide Metrics\tCtrl+Alt+M", "-", "Add DLL to This Game or App…"}));
        QCOMPARE(entries(menus.help),
                 (QStringList{"Nuvik Setup Guide", "Graphics Guide", "-", "Contact Support…", "Report a Bug…",
                              "Visit " + makerWebsiteHost(), "-", "Terms of Use and Privacy", "Open-Source Licences"}));
        // Only Quit has a key; the metrics key is the global hot key, shown as text.
        for (QMenu* menu : {menus.application, menus.game, menus.help}) {
            // Dividers are actions too and pass this check, as they have no shortcut.
            for (QAction* action : menu->actions()) {
                if (action != menus.quit)
                    QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
            }
        }
        QCOMPARE(menus.quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    }

    // The entry's enabled state follows the selected game id in the model, and its action looks
    // the game up when it is triggered.
    void addDLLFollowsTheOpenGamePage() {
        TemporaryHome home;
        TestServices services;
        NuvikApp app(services.make());
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        AppModel& model = app.model();
        QAction* addDLL = app.mainWindow().menus().addDLL;
        model.setSelectedGameID(std::nullopt);
        QVERIFY(!addDLL->isEnabled());
        Game game = makeGame("Lantern");
        model.addGame(game);
        QVERIFY(model.game(game.id));
        model.setSelectedGameID(game.id);
        QVERIFY(addDLL->isEnabled());
        addDLL->trigger();
        // The panel of the test services records the request, so the count tells whether the entry
        // asked for a file.
        QCOMPARE(services.panelRequests.size(), std::size_t(1));
        QVERIFY(services.panelRequests.front().message.contains(QStringLiteral("Lantern")));
        // The page's game left the library meanwhile: the entry does nothing.
        model.setSelectedGameID(Uuid::random());
        // Only the presence of an id is looked at, so the entry stays enabled for an id that is in
        // no library. The lookup then finds nothing and no second request is made.
        QVERIFY(addDLL->isEnabled());
        addDLL->trigger();
        QCOMPARE(services.panelRequests.size(), std::size_t(1));
        model.setSelectedGameID(std::nullopt);
        QVERIFY(!addDLL->isEnabled());
    }

    void helpAndGameEntriesDoWhatTheySay() {
        TemporaryHome home;
        TestServices services;
        NuvikApp app(services.make());
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        AppModel& model = app.model();
        const AppMenus& menus = app.mainWindow().menus();
        const struct {
            QAction* action;
            AppSheet sheet;
        } sheets[] = {{menus.graphicsGuide, AppSheet::guide()},
                      {menus.terms, AppSheet::terms()},
                      {menus.licences, AppSheet::licences()}};
        for (const auto& s : sheets) {
            // Cleared before each entry, so a sheet left by the previous one can't pass for this
            // one's.
            model.setSheet(std::nullopt);
            s.action->trigger();
            QCOMPARE(model.sheet(), std::optional<AppSheet>(s.sheet));
        }
        // The guide takes the wizard's place.
        model.setSheet(AppSheet::wizard(WizardPage::install));
        // Triggered with the wizard still open: the guide must replace it without the sheet being
        // cleared first.
        menus.graphicsGuide->trigger();
        QCOMPARE(model.sheet(), std::optional<AppSheet>(AppSheet::guide()));
        model.setSheet(std::nullopt);

        // The catcher is shared by the whole class, so links from earlier tests are dropped before
        // counting.
        catcher_.opened.clear();
        // The order of this list fixes the indexes checked below.
        for (QAction* action : {menus.setupGuide, menus.contactSupport, menus.reportBug, menus.visitWebsite})
            action->trigger();
        QCOMPARE(catcher_.opened.size(), 4);
        QCOMPARE(catcher_.opened[0], guideURL());
        QCOMPARE(catcher_.opened[1], supportMailURL(QStringLiteral("Nuvik support"), QString()));
        QCOMPARE(catcher_.opened[2], bugReportMailURL());
        QCOMPARE(catcher_.opened[3], dovekWebsiteURL());

        {
            // On a Mac the item posts the Metal HUD's toggle, away from the interface thread.
            test::HostInfoScope mac;
            mac.appleSilicon(true);
            std::vector<std::string> posted;
            DarwinNotifications::setPoster([&](std::string_view name) { posted.emplace_back(name); });
            // Sends the menu's signal directly, which refreshes the metrics entry without opening
            // a menu on the screen.
            menus.game->aboutToShow();
            QVERIFY(menus.metrics->isEnabled());
            menus.metrics->trigger();
            // The name is posted from a pool thread into a local vector, so the job has to be over
            // before the vector is read.
            QThreadPool::globalInstance()->waitForDone();
            QCOMPARE(posted, std::vector<std::string>{"com.apple.metal.hud.notify.ToggleEnabled"});
            // The poster refers to the vector of this block and must be gone before the block
            // ends.
            DarwinNotifications::setPoster({});
        }
        // Here the item follows MangoHud's presence, checked each time the menu opens.
        test::HostInfoScope host;
        // From here on the host counts as not Apple silicon, whatever machine runs the test.
        host.appleSilicon(false);
        const struct {
            bool installed;
            bool enabled;
            QString reason;
        } cases[] = {
            {false, false,
             QStringLiteral(
                 "Metrics need MangoHud, which is not installed. Install the mangohud package to show them.")},
            {true, true, QString()},
        };
        for (const auto& c : cases) {
            // The presence of MangoHud is set after the application was made, so the entry can
            // only be right if it is checked again when the menu is about to show.
            host.mangoHud(c.installed ? std::optional<std::filesystem::path>("/opt/mangohud") : std::nullopt);
            menus.game->aboutToShow();
            QCOMPARE(menus.metrics->isEnabled(), c.enabled);
            // The status tip tells why the entry is off, and it must be empty again once the entry
            // is enabled.
            QCOMPARE(menus.metrics->statusTip(), c.reason);
        }
    }

    void aboutOpensOneWindowBroughtToTheFront() {
        TemporaryHome home;
        TestServices services;
        NuvikApp app(services.make());
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        QCOMPARE(topLevelAboutWindows(), 0);
        app.mainWindow().menus().about->trigger();
        QWidget* about = app.window(QStringLiteral("about"));
        QVERIFY(about && about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("About Nuvik"));
        // Its size follows its content and cannot be changed.
        QCOMPARE(about->minimumSize(), about->maximumSize());
        // The main window is put in front so that choosing About again has something to do: the
        // same window must come back as the active one.
        app.mainWindow().activateWindow();
        app.mainWindow().menus().about->trigger();
        QCOMPARE(app.window(QStringLiteral("about")), about);
        QCOMPARE(topLevelAboutWindows(), 1);
        QVERIFY(QTest::qWaitForWindowActive(about));
        // Closed and chosen again: one window again.
        about->close();
        app.mainWindow().menus().about->trigger();
        // Only the number of visible windows is checked, so it does not matter whether the closed
        // window is shown again or a new one is made.
        QCOMPARE(topLevelAboutWindows(), 1);
    }

    void theUpdateWindowOpensOnceByItsId() {
        TemporaryHome home;
        TestServices services;
        NuvikApp app(services.make());
        // A result already shown: opening the window starts no check.
        Updater::shared().present(Updater::State::upToDate(appVersionString().toStdString()));
        // Asking for a window by its id does not create it; it exists only after openWindow.
        QVERIFY(!app.window(QStringLiteral("updates")));
        app.openWindow(QStringLiteral("updates"));
        QWidget* updates = app.window(QStringLiteral("updates"));
        QVERIFY(qobject_cast<SoftwareUpdateWindow*>(updates));
        QVERIFY(updates->isVisible());
        QCOMPARE(updates->windowTitle(), QStringLiteral("Software Update"));
        app.openWindow(QStringLiteral("updates"));
        QCOMPARE(app.window(QStringLiteral("updates")), updates);
        // Still the result shown before: neither the first nor the second opening replaced it with
        // a new check.
        QCOMPARE(Updater::shared().state().kind, Updater::State::Kind::upToDate);
        // Closing it alone never ends the application.
        QVERIFY(!updates->testAttribute(Qt::WA_QuitOnClose));
        updates->close();
        // The updater is shared by the whole process, so it is set back to idle for the tests that
        // follow.
        Updater::shared().present(Updater::State::idle());
    }

    // Ctrl+Q pressed in the focused window, sheet or dialog: the one Quit entry runs once and every
    // window closes. The sheets and dialogs are modal, which blocks the main window's own shortcuts;
    // the folder panel is this host's own.
    void quitWorksFromEveryWindow_data() {
        // The first column is the id the test uses to open the window, empty for the main window.
        // The second is the class name that must be in front when the key is pressed, so a key
        // sent to the wrong window fails the row.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("kind");
        QTest::newRow("main window") << QString() << QStringLiteral("nuvik::MainWindow");
        QTest::newRow("About") << QStringLiteral("about") << QStringLiteral("nuvik::AboutNuvikView");
        QTest::newRow("Software Update") << QStringLiteral("updates") << QStringLiteral("nuvik::SoftwareUpdateWindow");
        QTest::newRow("add sheet") << QStringLiteral("add") << QStringLiteral("nuvik::AddGameSheet");
        QTest::newRow("graphics guide") << QStringLiteral("guide") << QStringLiteral("nuvik::GraphicsGuideSheet");
        QTest::newRow("alert") << QStringLiteral("alert") << QStringLiteral("QMessageBox");
        QTest::newRow("confirmation") << QStringLiteral("confirmation") << QStringLiteral("QMessageBox");
        QTest::newRow("folder panel") << QStringLiteral("folder") << QStringLiteral("QFileDialog");
    }
    // The key is sent by a timer that is started before the window opens. Some dialogs block the
    // code that opens them, so the press has to come from within their own event loop.
    void quitWorksFromEveryWindow() {
        QFETCH(QString, window);
        QFETCH(QString, kind);
        TemporaryHome home;
        TestServices services;
        AppModelServices made = services.make();
        // The standard panel replaces the test one, as the last row needs a real dialog on the
        // screen.
        made.folderPanel = standardFolderPanel();
        NuvikApp app(std::move(made));
        Updater::shared().present(Updater::State::upToDate(appVersionString().toStdString()));
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        app.mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app.mainWindow()));
        QSignalSpy quits(app.mainWindow().menus().quit, &QAction::triggered);

        // Pressed once the window is the active one, also from inside a dialog's own event loop.
        const auto target = [&]() -> QWidget* {
            if (window.isEmpty())
                return &app.mainWindow();
            // The ids of the single windows are known to the application. Sheets, alerts and
            // dialogs are not found that way and are taken as the active modal widget below.
            if (QWidget* single = app.window(window))
                return single;
            return QApplication::activeModalWidget();
        };
        // The window may be deleted by the quit. The QPointer then turns null, which the wait at
        // the end also takes as closed.
        QPointer<QWidget> pressedIn;
        QString pressedKind;
        QTimer presser;
        // Looks every 10 ms and does nothing until the wanted window is both visible and active.
        connect(&presser, &QTimer::timeout, &presser, [&] {
            QWidget* shown = target();
            if (!shown || !shown->isVisible() || QApplication::activeWindow() != shown)
                return;
            // Stopped before the key is sent, so a slow quit can't be given a second key press.
            presser.stop();
            pressedIn = shown;
            // The name is copied now because the window may no longer exist when it is compared.
            pressedKind = QString::fromLatin1(shown->metaObject()->className());
            QWidget* focus = QApplication::focusWidget();
            // The key goes to the focused widget, as a real one would, provided it belongs to this
            // window; otherwise to the window itself.
            QTest::keyClick(focus && focus->window() == shown ? focus : shown, Qt::Key_Q, Qt::ControlModifier);
        });
        presser.start(10);
        // Only when the key failed: a dialog's own loop would otherwise never return.
        QTimer rescue;
        rescue.setSingleShot(true);
        connect(&rescue, &QTimer::timeout, &rescue, [&] {
            presser.stop();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        // Ten seconds. Closing the modal dialog ends its loop, so the checks below can report the
        // failure.
        rescue.start(10000);

        AppModel& model = app.model();
        if (window == QStringLiteral("about") || window == QStringLiteral("updates")) {
            app.openWindow(window);
            app.window(window)->activateWindow();
        } else if (window == QStringLiteral("add")) {
            const QString folder = home.path() + QStringLiteral("/Games/Lantern");
            QVERIFY(QDir().mkpath(folder));
            // Setting a pending folder is what brings up the add sheet; the folder is created
            // first, inside the temporary home.
            model.setPendingAdd(std::filesystem::path(folder.toStdString()));
        } else if (window == QStringLiteral("guide")) {
            app.mainWindow().menus().graphicsGuide->trigger();
        } else if (window == QStringLiteral("alert")) {
            model.setAlert(AlertItem::make(QStringLiteral("Launch failed"), QStringLiteral("Wine is missing.")));
        } else if (window == QStringLiteral("confirmation")) {
            const ConfirmationRequest request{QStringLiteral("Remove Lantern?"),
                                              QString(),
                                              {QStringLiteral("Cancel"), QStringLiteral("Remove")},
                                              0,
                                              1};
            // This call blocks until the dialog is closed. Quitting must count as Cancel, which is
            // button 0, and never as Remove.
            QCOMPARE(askConfirmation(app.mainWindow().rootView(), request), 0);
        } else if (window == QStringLiteral("folder")) {
            // Blocks as well. A panel closed by the quit gives no folder.
            QCOMPARE(model.chooseFolder(QStringLiteral("Add Game")), std::optional<std::filesystem::path>());
        }

        // Without a press the class name stays empty, so this tells a window that never became
        // active from a key that did nothing.
        QVERIFY2(waitFor([&] { return !pressedKind.isEmpty(); }, 5), "the window never became the active one");
        QCOMPARE(pressedKind, kind);
        QVERIFY(waitFor([&] { return !app.mainWindow().isVisible() && (!pressedIn || !pressedIn->isVisible()); }, 15));
        // One press gives exactly one trigger, even though a modal dialog blocks the main window's
        // own shortcut.
        QCOMPARE(quits.count(), 1);
        // Covers windows other than the main one and the one pressed in; a widget that still
        // exists passes if it is hidden.
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
        Updater::shared().present(Updater::State::idle());
    }

private:
    // A member, so it lives from initTestCase, where the handlers are set to it, until
    // cleanupTestCase has removed them.
    UrlCatcher catcher_;
};

// The moc output included after this covers both classes with Q_OBJECT here, the URL catcher and
// the test class.
QTEST_MAIN(NuvikAppTests)
#include "NuvikAppTests.moc"
