// The screenshot tour: its steps in order, a quick run in this process that writes one picture per
// step and the About window's, and the real program with NUVIK_SNAPSHOT_DIR and three games, which
// exits 0; with a folder it cannot write, it still quits and names the steps that failed.
#include "Kit/KitTestSupport.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "NuvikApp/Shell/MainWindow.h"
#include "NuvikApp/Shell/NuvikApp.h"
#include "NuvikApp/Shell/SnapshotTour.h"
#include "NuvikCore/Platform/SystemPaths.h"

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
