// The screenshot tour: its steps in order, a quick run in this process that writes one picture per
// step and the About window's, and the real program with NUVIK_SNAPSHOT_DIR and three games, which
// exits 0; with a folder it cannot write, it still quits and names the steps that failed.
#include "Kit/KitTestSupport.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "NuvikApp/Library/GameDetailView.h"
#include "NuvikApp/Shell/MainWindow.h"
#include "NuvikApp/Shell/NuvikApp.h"
#include "NuvikApp/Shell/SnapshotTour.h"
#include "NuvikCore/Library/GameLibrary.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/PrefixManager.h"

#include <QMenuBar>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

const QStringList stepNames = {"library",
                               "setup",
                               "advanced",
                               "dovek",
                               "advanced-environments",
                               "advanced-diagnostics",
                               "advanced-performance",
                               "advanced-settings",
                               "wizard-welcome",
                               "wizard-terms",
                               "wizard-install",
                               "wizard-ready",
                               "guide",
                               "terms",
                               "licences",
                               "store-game"};

QStringList pictures(const QString& folder) {
    QStringList names = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (QString& name : names)
        name.chop(4);
    names.sort();
    return names;
}

QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

void addThreeGames(AppModel& model) {
    for (const char* name : {"Lantern", "Harbour Lights", "Moss"})
        model.addGame(makeGame(name));
}

// 344 characters, as a folder's name can be: words, then one run with no space to break at.
std::string veryLongName() {
    std::string name = "The Extraordinarily Long and Winding Chronicle of the Lantern Keepers ";
    while (name.size() < 344)
        name += "Remastered";
    name.resize(344);
    return name;
}

// What the window and its open sheets show that lies outside them, and a window that grew.
QStringList layoutFaults(MainWindow& window, const QSize& wanted, const QString& step) {
    QStringList faults;
    if (window.size() != wanted)
        faults << QStringLiteral("%1: the window is %2×%3, not %4×%5")
                      .arg(step)
                      .arg(window.width())
                      .arg(window.height())
                      .arg(wanted.width())
                      .arg(wanted.height());
    for (const QString& fault : controlsOutside(window))
        faults << step + QStringLiteral(": ") + fault;
    for (QDialog* sheet : window.findChildren<QDialog*>()) {
        if (!sheet->isVisible())
            continue;
        for (const QString& fault : controlsOutside(*sheet))
            faults << step + QStringLiteral(" (sheet): ") + fault;
    }
    return faults;
}

} // namespace

class SnapshotTourTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        useApplicationTheme();
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
    }
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    void stepsAreInTheirOrder() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        QStringList names;
        for (const SnapshotStep& step : snapshotSteps(model))
            names << step.name;
        QCOMPARE(names, stepNames);
        addThreeGames(model);
        names.clear();
        for (const SnapshotStep& step : snapshotSteps(model))
            names << step.name;
        QCOMPARE(names, stepNames + QStringList{"game"});
        // Each step sets what its name says.
        auto steps = snapshotSteps(model);
        steps[6].action();
        QCOMPARE(model.advancedTab(), AdvancedTab::performance);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::advanced));
        steps[11].action();
        QCOMPARE(model.sheet(), std::optional<AppSheet>(AppSheet::wizard(WizardPage::done)));
        steps[15].action();
        QCOMPARE(model.sheet(), std::optional<AppSheet>(AppSheet::storeGame()));
        steps[16].action();
        QCOMPARE(model.selectedGameID(), std::optional<Uuid>(model.games().front().id));
    }

    void aQuickTourWritesOnePicturePerStep() {
        TemporaryHome home;
        TestServices services;
        NuvikApp app(services.make());
        addThreeGames(app.model());
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        QTemporaryDir folder;
        std::optional<int> status;
        runSnapshotTour(app.model(), {folder.path(), 0.05, [&](int code) { status = code; }});
        QVERIFY(waitFor([&] { return status.has_value(); }, 60));
        QCOMPARE(*status, 0);
        QCOMPARE(pictures(folder.path()), sorted(stepNames + QStringList{"game", "about"}));
        const QImage library(folder.filePath(QStringLiteral("library.png")));
        QCOMPARE(library.size(), app.mainWindow().grab().size());
        // The tour leaves no sheet or wizard behind.
        QCOMPARE(app.model().sheet(), std::optional<AppSheet>());
        QCOMPARE(app.model().selectedGameID(), std::optional<Uuid>(app.model().games().front().id));
    }

    void everyControlOfEveryPageLiesInsideTheWindow_data() {
        QTest::addColumn<bool>("minimum");
        QTest::newRow("minimum window") << true;
        QTest::newRow("large window") << false;
    }
    void everyControlOfEveryPageLiesInsideTheWindow() {
        QFETCH(bool, minimum);
        TemporaryHome home;
        const std::string longName = veryLongName();
        {
            // A game added from a folder with a very long name, and the environment named after it.
            const std::filesystem::path support(home.supportFolder().toStdString());
            PrefixManager prefixes(support, std::nullopt);
            const WinePrefix prefix = prefixes.createPrefix(longName);
            GameLibrary library(support / "library.json");
            library.add(makeGame(longName, prefix.id));
            library.add(makeGame("Moss"));
        }
        TestServices services;
        NuvikApp app(services.make());
        QVERIFY(waitFor([&] { return !app.model().offerSetupAfterDiscovery(); }));
        app.model().setSheet(std::nullopt);
        MainWindow& window = app.mainWindow();
        const QSize wanted = minimum ? MainWindow::minimumContentSize + QSize(0, window.menuBar()->sizeHint().height())
                                     : QSize(2200, 1400);
        window.resize(wanted);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto settle = [] {
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents();
                QTest::qWait(20);
            }
        };
        QStringList faults;
        for (const SnapshotStep& step : snapshotSteps(app.model())) {
            app.model().setSheet(std::nullopt);
            step.action();
            settle();
            faults << layoutFaults(window, wanted, step.name);
        }
        // Each game's page, with its environment, extra DLLs and settings open too.
        for (const Game& game : std::vector<Game>(app.model().games())) {
            app.model().setSheet(std::nullopt);
            app.model().setSelection(SidebarItem::library);
            app.model().setSelectedGameID(game.id);
            settle();
            auto* page = window.findChild<GameDetailView*>();
            QVERIFY(page);
            page->setAdvancedShown(true);
            settle();
            const QString step = QStringLiteral("game “%1”").arg(QString::fromStdString(game.name).left(20));
            faults << layoutFaults(window, wanted, step);
            grabToSnapshot(window, QStringLiteral("long-name-game-%1-%2")
                                       .arg(minimum ? QStringLiteral("minimum") : QStringLiteral("large"))
                                       .arg(game.name.size() > 100 ? QStringLiteral("long") : QStringLiteral("short")));
        }
        app.model().setSelection(SidebarItem::advanced);
        app.model().setAdvancedTab(AdvancedTab::environments);
        settle();
        grabToSnapshot(window, QStringLiteral("long-name-environments-%1")
                                   .arg(minimum ? QStringLiteral("minimum") : QStringLiteral("large")));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void theProgramTakesTheTourAndQuits() {
        TemporaryHome home;
        {
            TestServices services;
            AppModel model(services.make());
            addThreeGames(model);
        }
        QTemporaryDir folder;
        QProcess nuvik;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NUVIK_SNAPSHOT_DIR"), folder.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        nuvik.setProcessEnvironment(environment);
        nuvik.start(QStringLiteral(NUVIK_APP_EXECUTABLE), {});
        QVERIFY(nuvik.waitForFinished(120000));
        QCOMPARE(nuvik.exitStatus(), QProcess::NormalExit);
        QVERIFY2(nuvik.exitCode() == 0, nuvik.readAllStandardError().constData());
        const QStringList written = pictures(folder.path());
        QCOMPARE(written, sorted(stepNames + QStringList{"game", "about"}));
        // Kept beside the other pictures of the build, to be looked at.
        const QString kept = snapshotFolder() + QStringLiteral("/tour");
        QDir(kept).removeRecursively();
        QDir().mkpath(kept);
        for (const QString& name : written) {
            const QImage picture(folder.filePath(name + QStringLiteral(".png")));
            QVERIFY2(!picture.isNull() && picture.width() >= 400, qPrintable(name));
            QFile::copy(folder.filePath(name + QStringLiteral(".png")), kept + "/" + name + QStringLiteral(".png"));
        }
    }

    void aFolderThatCannotBeWrittenStillEndsTheTourAndNamesTheSteps() {
        TemporaryHome home;
        QProcess nuvik;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NUVIK_SNAPSHOT_DIR"), home.path() + QStringLiteral("/missing"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        nuvik.setProcessEnvironment(environment);
        nuvik.start(QStringLiteral(NUVIK_APP_EXECUTABLE), {});
        QVERIFY(nuvik.waitForFinished(120000));
        QCOMPARE(nuvik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(nuvik.exitCode(), 1);
        const QString errors = QString::fromUtf8(nuvik.readAllStandardError());
        for (const QString& name : stepNames + QStringList{"about"})
            QVERIFY2(errors.contains(QStringLiteral("step “%1” failed").arg(name)), qPrintable(errors));
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/missing")));
    }
};

QTEST_MAIN(SnapshotTourTests)
#include "SnapshotTourTests.moc"
