// The screenshot tour: its steps in order, a quick run in this process that writes one picture per
// step and the About window's, and the real program with NUVIK_SNAPSHOT_DIR and three games, which
// exits 0; with a folder it cannot write, it still quits and names the steps that failed.
#include "Kit/KitTestSupport.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include "NuvikApp/Advanced/DiagnosticsView.h"
#include "NuvikApp/Advanced/PrefixRow.h"
#include "NuvikApp/Documents/AboutNuvikView.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/StatusPill.h"
#include "NuvikApp/Library/CoverViews.h"
#include "NuvikApp/Library/GameDetailView.h"
#include "NuvikApp/Library/GameNotices.h"
#include "NuvikApp/Shell/MainWindow.h"
#include "NuvikApp/Shell/NuvikApp.h"
#include "NuvikApp/Shell/SnapshotTour.h"
#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Installers/ManagedRuntimeManifest.h"
#include "NuvikCore/Library/GameLibrary.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/PrefixManager.h"

#include <QMenuBar>

#include <functional>
#include <set>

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

// A runtime in the app's own folder whose name and reported version are as long as a build's can be:
// its wine answers --version and nothing else.
std::string addLongRuntime(const std::filesystem::path& support, const std::string& name) {
    const std::filesystem::path entry = support / "Runtimes" / "long-build";
    const std::filesystem::path wine = entry / "wine" / "bin" / "wine";
    std::string version = "9.0-rc3 (Staging";
    while (version.size() < 160)
        version += " NightlyBuildWithPatches";
    version += ")";
    writeText(wine, "#!/bin/sh\necho 'wine-" + version + "'\n");
    std::filesystem::permissions(wine, std::filesystem::perms::owner_all);
    ManagedRuntimeManifest manifest;
    manifest.name = name;
    manifest.createdAt = Date::now();
    manifest.translationLayer = TranslationLayer::dxmt;
    JSONFileStore<ManagedRuntimeManifest>(entry / ManagedRuntimeManifest::fileName).save(manifest);
    return wine.string();
}

// What the window and its open sheets show that lies outside them or is cut off in a sheet, and a
// window that grew.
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
        // A sheet does not scroll: each of its texts shows whole.
        for (const QString& text : clippedTexts(*sheet))
            faults << step + QStringLiteral(" (sheet): text cut off: ") + text.left(60);
    }
    return faults;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QTest::qWait(20);
    }
}

// A library whose first game was added from a folder with a very long name, with the environment
// named after it and a runtime whose name and version are long too; a short-named game and an app.
struct LongNames {
    std::string game = veryLongName();
    // A folder to add and a setup program to run, named as long as a file system allows.
    std::filesystem::path folder;
    std::filesystem::path setup;
    explicit LongNames(const TemporaryHome& home) {
        const std::filesystem::path support(home.supportFolder().toStdString());
        folder = std::filesystem::path(home.path().toStdString()) / game.substr(0, 250);
        writeText(folder / "Game.exe", "MZ");
        setup = folder / (game.substr(0, 240) + ".exe");
        writeText(setup, "MZ");
        const std::string runtimeID = addLongRuntime(support, game);
        PrefixManager prefixes(support, std::nullopt);
        const WinePrefix prefix = prefixes.createPrefix(game);
        GameLibrary library(support / "library.json");
        Game longGame = makeGame(game, prefix.id);
        longGame.runtimeID = runtimeID;
        library.add(longGame);
        library.add(makeGame("Moss"));
        Game app = makeGame("Tiny Notes");
        app.isApp = true;
        library.add(app);
    }
    // Once discovery has found the long runtime for the first game; the model left with no sheet.
    bool discovered(AppModel& model) const {
        if (!waitFor([&] { return !model.offerSetupAfterDiscovery(); }))
            return false;
        model.setSheet(std::nullopt);
        const auto runtime = model.runtime(model.games().front());
        if (!runtime || runtime->displayName().size() < 500) {
            qWarning("the long runtime was not discovered: %s", runtime ? runtime->displayName().c_str() : "none");
            return false;
        }
        return model.games().front().name == game;
    }
};

// Shows every step of the tour with no game chosen, then with the long-named game chosen (so that
// the pages about one game show its environment and runtime), then the sheets that add a game and
// confirm a launch, then each game's page with its advanced settings open; `visit` sees each, named.
// False when a game's page or a sheet's subject did not show.
bool visitEveryPage(NuvikApp& app, const LongNames& names, const std::function<void(const QString&)>& visit) {
    AppModel& model = app.model();
    const Uuid longGame = model.games().front().id;
    for (const std::optional<Uuid>& chosen : {std::optional<Uuid>(), std::optional<Uuid>(longGame)}) {
        for (const SnapshotStep& step : snapshotSteps(model)) {
            model.setSheet(std::nullopt);
            model.setSelectedGameID(chosen);
            step.action();
            settle();
            visit(chosen ? step.name + QStringLiteral(" (long game)") : step.name);
        }
    }
    // The sheets no step opens: adding the folder, running the setup program, confirming a launch.
    model.setSheet(std::nullopt);
    model.setSelectedGameID(std::nullopt);
    model.setSelection(SidebarItem::library);
    model.setPendingAdd(names.folder);
    settle();
    visit(QStringLiteral("add-game sheet"));
    model.setPendingAdd(std::nullopt);
    model.setPendingSetup(names.setup);
    settle();
    visit(QStringLiteral("install-game sheet"));
    model.setPendingSetup(std::nullopt);
    const Game& first = model.games().front();
    const auto runtime = model.runtime(first);
    const auto prefix = model.prefix(first.prefixID);
    if (!runtime || !prefix)
        return false;
    model.setPendingLaunch(PendingLaunch{
        Uuid::random(), first, LaunchCommand("/bin/true", {}, {}, std::nullopt, false), {}, *runtime, *prefix});
    settle();
    visit(QStringLiteral("launch confirmation"));
    model.setPendingLaunch(std::nullopt);
    settle();
    for (const Game& game : std::vector<Game>(model.games())) {
        model.setSheet(std::nullopt);
        model.setSelection(SidebarItem::library);
        model.setSelectedGameID(game.id);
        settle();
        auto* page = app.mainWindow().findChild<GameDetailView*>();
        if (!page)
            return false;
        page->setAdvancedShown(true);
        settle();
        visit(QStringLiteral("game “%1”").arg(QString::fromStdString(game.name).left(20)));
    }
    return true;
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
        LongNames names(home);
        TestServices services;
        NuvikApp app(services.make());
        QVERIFY(names.discovered(app.model()));
        MainWindow& window = app.mainWindow();
        const QSize wanted = minimum ? MainWindow::minimumContentSize + QSize(0, window.menuBar()->sizeHint().height())
                                     : QSize(2200, 1400);
        const QString size = minimum ? QStringLiteral("minimum") : QStringLiteral("large");
        window.resize(wanted);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList faults;
        QVERIFY(visitEveryPage(app, names, [&](const QString& step) {
            faults << layoutFaults(window, wanted, step);
            if (step == QStringLiteral("advanced-diagnostics (long game)")) {
                grabToSnapshot(window, QStringLiteral("long-name-diagnostics-%1").arg(size));
                // And scrolled to its end, where the export button is.
                auto* diagnostics = window.findChild<DiagnosticsView*>();
                auto* scroll = diagnostics ? diagnostics->findChild<QScrollArea*>() : nullptr;
                if (scroll) {
                    scroll->ensureWidgetVisible(diagnostics->exportButton());
                    settle();
                    grabToSnapshot(window, QStringLiteral("long-name-diagnostics-%1-end").arg(size));
                }
            } else if (step.startsWith(QStringLiteral("game “")))
                grabToSnapshot(window,
                               QStringLiteral("long-name-game-%1-%2")
                                   .arg(size, step.size() > 20 ? QStringLiteral("long") : QStringLiteral("short")));
            else if (step.endsWith(QStringLiteral(" sheet")) || step == QStringLiteral("launch confirmation")) {
                for (QDialog* sheet : window.findChildren<QDialog*>())
                    if (sheet->isVisible())
                        grabToSnapshot(*sheet,
                                       QStringLiteral("long-name-%1-%2").arg(QString(step).replace(u' ', u'-'), size));
            } else if (step == QStringLiteral("library") || step == QStringLiteral("setup") ||
                       step == QStringLiteral("advanced-environments") || step == QStringLiteral("advanced-settings"))
                grabToSnapshot(window, QStringLiteral("long-name-%1-%2").arg(step, size));
        }));
        // Each on a line of its own: the test's message keeps only its start.
        for (const QString& fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 controls outside the window").arg(faults.size())));
    }

    // What a screen reader says of each control is what a sighted user reads from it: its text, the
    // whole of an elided name, or the help of an icon-only button; glyphs it is not told about.
    void everyControlOfEveryPageHasTheNameItShows() {
        TemporaryHome home;
        LongNames names(home);
        TestServices services;
        NuvikApp app(services.make());
        QVERIFY(names.discovered(app.model()));
        MainWindow& window = app.mainWindow();
        window.resize(MainWindow::minimumContentSize + QSize(0, window.menuBar()->sizeHint().height()));
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList faults;
        std::set<QString> seen;
        auto check = [&](const QWidget& shown, const QString& step) {
            for (const QString& fault : unnamedForScreenReaders(shown))
                if (seen.insert(fault).second)
                    faults << step + QStringLiteral(": ") + fault;
        };
        QVERIFY(visitEveryPage(app, names, [&](const QString& step) {
            check(window, step);
            for (QDialog* sheet : window.findChildren<QDialog*>())
                if (sheet->isVisible())
                    check(*sheet, step + QStringLiteral(" (sheet)"));
        }));
        AboutNuvikView about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        check(about, QStringLiteral("about"));
        for (const QString& fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 controls without their name").arg(faults.size())));

        // The names themselves, where the eye reads more than the widget holds.
        app.model().setSheet(std::nullopt);
        app.model().setSelection(SidebarItem::library);
        app.model().setSelectedGameID(std::nullopt);
        settle();
        auto nameOf = [](QObject* object) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
            return face ? face->text(QAccessible::Name) : QStringLiteral("(no interface)");
        };
        const QString longName = QString::fromStdString(names.game);
        QStringList cardNames;
        for (auto* card : window.findChildren<CoverCard*>())
            cardNames << nameOf(card);
        QVERIFY2(cardNames.contains(longName) && cardNames.contains(QStringLiteral("Moss")),
                 qPrintable(cardNames.join(QStringLiteral(" | ")).left(400)));
        // Pressed by a screen reader, a card opens its game's page as a click does.
        CoverCard* longCard = nullptr;
        for (auto* card : window.findChildren<CoverCard*>())
            if (card->game().name == names.game)
                longCard = card;
        QVERIFY(longCard);
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(longCard)->actionInterface();
        QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(app.model().selectedGameID(), std::optional<Uuid>(app.model().games().front().id));
        settle();
        auto* hero = window.findChild<GameHero*>();
        QVERIFY(hero);
        auto* title = hero->findChild<ElidedLabel*>();
        QVERIFY(title && title->isElided());
        QCOMPARE(nameOf(title), longName);
        auto* pill = hero->findChild<StatusPill*>();
        QVERIFY(pill);
        QCOMPARE(nameOf(pill), QStringLiteral("Not running"));
        QStringList buttons;
        for (auto* button : window.findChildren<QAbstractButton*>())
            if (button->isVisibleTo(&window))
                buttons << nameOf(button);
        for (const char* name : {"Library", "More", "Play"})
            QVERIFY2(buttons.contains(QString::fromUtf8(name)), qPrintable(buttons.join(QStringLiteral(" | "))));
        app.model().setSelection(SidebarItem::advanced);
        app.model().setAdvancedTab(AdvancedTab::environments);
        settle();
        auto* row = window.findChild<PrefixRow*>();
        QVERIFY(row);
        QStringList rowNames;
        for (QWidget* widget : row->findChildren<QWidget*>())
            rowNames << nameOf(widget);
        QVERIFY2(rowNames.contains(longName) && rowNames.contains(QStringLiteral("Environment actions")),
                 qPrintable(rowNames.join(QStringLiteral(" | ")).left(400)));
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
