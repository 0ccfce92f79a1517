// A game added from its folder on this computer (no simulated host): the add sheet's new environment
// is set up at once, the game page says so, Play waits for the set-up and then asks to run the game,
// and the environment row shows the work until Wine has written the registry. A file that is no
// Windows program gets no set-up and is refused at once. The runtime is a
// stand-in whose wineboot ends at once and whose server writes the registry a moment later, as
// Wine's does.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include "NuvikApp/Advanced/EnvironmentsView.h"
#include "NuvikApp/Advanced/PrefixRow.h"
#include "NuvikApp/Library/AddGameSheet.h"
#include "NuvikApp/Library/GameNotices.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Wine/WineBackend.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Plain text rather than raw strings: moc does not follow raw strings.
// wineboot exits with the code in "wineboot-exit" (0 without it) and leaves a mark for the server.
const char* wineScript = "#!/bin/sh\n"
                         "here=$(dirname \"$0\")\n"
                         "if [ \"$1\" = wineboot ]; then\n"
                         "  touch \"$WINEPREFIX/.booted\"\n"
                         "  exit \"$(cat \"$here/wineboot-exit\" 2>/dev/null || echo 0)\"\n"
                         "fi\n"
                         "echo \"fake wine: $*\"\n"
                         "exit 0\n";
// `wineserver -w` returns once the registry of a booted environment is on disk, a while after wineboot.
const char* serverScript = "#!/bin/sh\n"
                           "here=$(dirname \"$0\")\n"
                           "if [ \"$1\" = -w ] && [ -e \"$WINEPREFIX/.booted\" ]; then\n"
                           "  sleep \"$(cat \"$here/server-delay\" 2>/dev/null || echo 1)\"\n"
                           "  echo 'WINE REGISTRY Version 2' > \"$WINEPREFIX/system.reg\"\n"
                           "  printf 'WINE REGISTRY Version 2\\n\\n[Software\\\\\\\\Wine\\\\\\\\WineDbg] 1\\n"
                           "\"ShowCrashDialog\"=dword:00000000\\n' > \"$WINEPREFIX/user.reg\"\n"
                           "fi\n"
                           "exit 0\n";

const QString notInitialised = QStringLiteral("Not initialised — click Initialise to run wineboot");

struct Bench {
    Bench() {
        // This computer's own answer: no simulated Mac.
        HostInfo::setAppleSiliconOverride(std::nullopt);
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
        QSignalSpy discovered(model.get(), &AppModel::runtimesChanged);
        discovered.wait(30000);

        root = fs::path(home.path().toStdString()) / "fake-wine";
        writeText(root / "bin" / "wine", wineScript);
        writeText(root / "bin" / "wineserver", serverScript);
        for (const char* tool : {"wine", "wineserver"})
            fs::permissions(root / "bin" / tool, fs::perms::owner_all);
        runtime = WineBackend().makeRuntime(RuntimeKind::custom, root / "bin" / "wine", root);
        model->setRuntimes({runtime});
        AppSettings settings = model->settings();
        settings.autoInstallComponents = false;
        model->setSettings(settings);
    }
    ~Bench() { QThreadPool::globalInstance()->waitForDone(); }

    void steer(const std::string& file, const std::string& text) { writeText(root / "bin" / file, text); }

    // Adds a folder holding a MinGW-built program, or a file named like one that is none, through the
    // add sheet, as a person would.
    Game addThroughTheSheet(const std::string& name, bool windowsProgram = true) {
        const fs::path folder = fs::path(home.path().toStdString()) / "Games" / name;
        fs::create_directories(folder);
        if (windowsProgram)
            fs::copy_file(fs::path(NUVIK_WIN_FIXTURES_DIR) / "console.exe", folder / "Game.exe");
        else
            writeText(folder / "Game.exe", "MZ not really a program");
        AddGameSheet sheet(*model, folder, false);
        if (!waitFor([&] { return !sheet.scanning(); }))
            return {};
        sheet.add();
        return model->games().empty() ? Game() : model->games().back();
    }

    bool settingUp(const Uuid& id) const { return model->environmentsSettingUp().count(id) > 0; }

    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;
    fs::path root;
    WineRuntime runtime;
};

} // namespace

class AppModelNewEnvironmentTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playPressedWhileTheNewEnvironmentIsSetUpWaitsForIt() {
        struct Case {
            const char* name;
            std::string winebootExit;
            bool removeWhileWaiting;
            // After the set-up: the confirmation sheet, or the refusal of an environment not set up.
            bool asksToRun;
        };
        const Case cases[] = {
            {"set-up succeeds", "0", false, true},
            {"wineboot fails", "3", false, false},
            {"game removed meanwhile", "0", true, false},
        };
        for (const Case& c : cases) {
            Bench bench;
            bench.steer("wineboot-exit", c.winebootExit);
            const Game game = bench.addThroughTheSheet("Harbour Lights");
            QVERIFY2(game.prefixID, c.name);
            const WinePrefix environment = *bench.model->prefix(game.prefixID);
            QVERIFY2(bench.settingUp(environment.id), c.name);
            QVERIFY2(!bench.model->alert(), c.name);
            // The game page's banner says what is going on.
            QCOMPARE(gettingReadyText(game, LaunchState::idle(), bench.model->componentStatus(), bench.model->states(),
                                      environment, bench.model->environmentsSettingUp()),
                     std::optional<QString>(QStringLiteral("Setting up Harbour Lights\u2026 Play works once this "
                                                           "finishes.")));

            bench.model->play(game);
            QVERIFY2(!bench.model->alert(), c.name);
            QVERIFY2(!bench.model->pendingLaunch(), c.name);
            // The header shows "Getting Ready…" meanwhile; a second press changes nothing.
            QVERIFY2(bench.model->preparing().count(game.id), c.name);
            bench.model->play(game);
            QVERIFY2(!bench.model->alert(), c.name);
            if (c.removeWhileWaiting)
                bench.model->removeGame(game);

            QVERIFY2(waitFor([&] { return !bench.settingUp(environment.id); }, 30), c.name);
            QVERIFY2(!bench.model->preparing().count(game.id), c.name);
            QCOMPARE(environment.isInitialized(), c.winebootExit == "0");
            if (c.asksToRun) {
                QVERIFY2(!bench.model->alert(), c.name);
                QVERIFY2(bench.model->pendingLaunch(), c.name);
                QCOMPARE(bench.model->pendingLaunch()->game.id, game.id);
                const PendingLaunch pending = *bench.model->pendingLaunch();
                bench.model->setPendingLaunch(std::nullopt);
                bench.model->confirmLaunch(pending, true);
                QVERIFY(waitFor([&] {
                    auto state = bench.model->states().find(game.id);
                    return state != bench.model->states().end() && state->second.isFinal();
                }));
                QCOMPARE(bench.model->states().at(game.id), LaunchState::exited(0));
            } else if (c.removeWhileWaiting) {
                QVERIFY2(!bench.model->alert(), c.name);
                QVERIFY2(!bench.model->pendingLaunch(), c.name);
                QVERIFY2(bench.model->sessions().count(game.id) == 0, c.name);
            } else {
                QVERIFY2(bench.model->alert(), c.name);
                QCOMPARE(bench.model->alert()->title, QStringLiteral("Cannot launch Harbour Lights"));
                QVERIFY2(bench.model->alert()->message.contains(QStringLiteral("has not been initialised yet")),
                         qPrintable(bench.model->alert()->message));
                QVERIFY2(!bench.model->pendingLaunch(), c.name);
            }
        }
    }

    // The program is checked before anything is set up for it: added from its folder it gets no
    // set-up, and while a set-up started elsewhere runs, Play refuses it at once instead of waiting.
    void aProgramThatCannotRunIsRefusedBeforeAnySetUp() {
        const QString refusal = QStringLiteral("Game.exe is not a Windows executable (no valid PE header).");
        {
            Bench bench;
            const Game game = bench.addThroughTheSheet("Harbour Lights", false);
            QVERIFY(game.prefixID);
            const WinePrefix environment = *bench.model->prefix(game.prefixID);
            QVERIFY(!bench.settingUp(environment.id));
            QCOMPARE(bench.model->sessions().count(environment.id), std::size_t(0));
            QCOMPARE(gettingReadyText(game, LaunchState::idle(), bench.model->componentStatus(), bench.model->states(),
                                      environment, bench.model->environmentsSettingUp()),
                     std::optional<QString>());

            bench.model->play(game);
            QVERIFY(bench.model->alert());
            QCOMPARE(bench.model->alert()->title, QStringLiteral("Cannot launch Harbour Lights"));
            QVERIFY2(bench.model->alert()->message.endsWith(refusal), qPrintable(bench.model->alert()->message));
            QVERIFY(!bench.model->preparing().count(game.id));
            QVERIFY(!bench.model->pendingLaunch());
            QVERIFY(!bench.settingUp(environment.id));
            QCOMPARE(bench.model->sessions().count(environment.id), std::size_t(0));
            // Wine never ran in it: the folder made with the environment holds nothing.
            QVERIFY(fs::is_empty(environment.path));
        }
        {
            Bench bench;
            bench.steer("server-delay", "2");
            const Game game = bench.addThroughTheSheet("Harbour Lights", false);
            const WinePrefix environment = *bench.model->prefix(game.prefixID);
            // Initialise on the Environments tab.
            bench.model->initializeEnvironment(environment);
            QVERIFY(bench.settingUp(environment.id));
            bench.model->play(game);
            QVERIFY(bench.model->alert());
            QVERIFY2(bench.model->alert()->message.endsWith(refusal), qPrintable(bench.model->alert()->message));
            QVERIFY(!bench.model->preparing().count(game.id));
            // Nothing is played once the set-up ends.
            const AlertItem shown = *bench.model->alert();
            QVERIFY(waitFor([&] { return !bench.settingUp(environment.id); }, 30));
            QVERIFY(environment.isInitialized());
            QVERIFY(!bench.model->pendingLaunch());
            QCOMPARE(bench.model->alert()->id, shown.id);
        }
    }

    void anEnvironmentNobodySetsUpIsStillRefused() {
        Bench bench;
        const WinePrefix environment = *bench.model->createEnvironment("Bare", bench.runtime);
        const fs::path folder = fs::path(bench.home.path().toStdString()) / "Games" / "Bare";
        fs::create_directories(folder);
        fs::copy_file(fs::path(NUVIK_WIN_FIXTURES_DIR) / "console.exe", folder / "Game.exe");
        const Game game(Uuid::random(), "Bare", folder, "Game.exe", environment.id);
        bench.model->addGame(game);
        QVERIFY(!bench.settingUp(environment.id));
        bench.model->play(game);
        QVERIFY(bench.model->alert());
        QCOMPARE(bench.model->alert()->title, QStringLiteral("Cannot launch Bare"));
        QVERIFY(bench.model->alert()->message.endsWith(
            QStringLiteral("The environment Bare has not been initialised yet. Use \u201CInitialise\u201D on the "
                           "Environments page first.")));
        QVERIFY(!bench.model->preparing().count(game.id));
    }

    void theRowShowsTheWorkUntilTheEnvironmentReallyIsInitialised() {
        Bench bench;
        bench.steer("server-delay", "2");
        const WinePrefix environment = *bench.model->createEnvironment("Row env", bench.runtime);
        EnvironmentsView view(*bench.model);
        view.resize(900, 900);
        auto row = [&]() -> PrefixRow* {
            for (PrefixRow* r : view.prefixRows())
                if (r->prefix().id == environment.id)
                    return r;
            return nullptr;
        };
        QVERIFY(waitFor([&] { return row() && row()->content().showInitialise; }));
        QCOMPARE(row()->content().statusLine, notInitialised);
        row()->initialiseButton()->click();

        // Watched every few milliseconds from the click until the row reads "Initialised".
        bool sawWork = false;
        std::vector<QString> offeredAgain;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            QTest::qWait(5);
            const PrefixRow* current = row();
            if (!current)
                continue;
            const PrefixRowContent& shown = current->content();
            if (shown.statusLine == QStringLiteral("Initialised"))
                break;
            sawWork = sawWork || shown.working;
            // Once the work is over the row may wait a moment for its reading of the files, but it
            // never offers "Initialise" again.
            if (sawWork && !shown.working && (shown.showInitialise || shown.statusLine == notInitialised))
                offeredAgain.push_back(shown.statusLine);
        }
        QVERIFY(sawWork);
        QCOMPARE(row()->content().statusLine, QStringLiteral("Initialised"));
        QVERIFY2(offeredAgain.empty(), qPrintable(offeredAgain.empty() ? QString() : offeredAgain.front()));
        QVERIFY(environment.isInitialized());
        QVERIFY(!row()->content().working);
        QVERIFY(!row()->content().showInitialise);
        QVERIFY(!row()->content().failureLine);
    }
};

QTEST_MAIN(AppModelNewEnvironmentTests)
#include "AppModelNewEnvironmentTests.moc"
