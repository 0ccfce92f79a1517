// The Diagnostics tab with the real Wine: a MinGW program that hangs on a lock shows as running,
// "Save Thread Backtraces" writes Wine's debugger output beside its log in the Logs folder, and the
// exported report names the home folder only as "~".
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QPushButton>
#include <QtTest>

#include <cstdlib>

#include "NuvikApp/Advanced/DiagnosticsView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Gives an empty string when the file cannot be opened, so a missing file fails the text checks
// further down instead of ending the test here.
std::string readAll(const fs::path& file) {
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

} // namespace

// The single test follows one session from launch to stop, and each stage lives on what the one
// before left behind: the running program supplies the backtraces, and the report is exported
// while it still runs. The Wine processes have to be gone before the function ends, because they
// work inside the temporary home.
class DiagnosticsViewWineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void aHangingGameGetsItsBacktracesAndARedactedReport() {
        const fs::path program = fs::path(NUVIK_WIN_FIXTURES_DIR) / "deadlock.exe";
        if (!fs::exists(program))
            QSKIP("MinGW test programs were not built");
        // Declared before the services and the model, so it is destroyed after both.
        TemporaryHome home;
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("WINEDEBUG", "-all", 1);
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        // The runtimes arrive some time after the model is built. The environment below takes the
        // front one, which needs a list that is not empty.
        QVERIFY(waitFor([&] { return !model.runtimes().empty(); }, 60));
        AppSettings settings = model.settings();
        settings.autoInstallComponents = false;
        model.setSettings(settings);

        // A copy of the run's initialised prefix stands in for the new environment's wineboot.
        const WinePrefix environment = *model.createEnvironment("Hangs", model.runtimes().front());
        // The folder has to be gone before the copy. With an existing target, cp would put the
        // prefix inside it, as a subfolder named "prefix", and not in its place.
        fs::remove_all(environment.path);
        const std::string copy = "cp -a '" + (fs::path(NUVIK_WINE_FIXTURE_DIR) / "prefix").string() + "' '" +
                                 environment.path.string() + "'";
        QCOMPARE(std::system(copy.c_str()), 0);

        // The space in the folder name goes through the launch and the report, which must later
        // show "~/games/Locked Up".
        const fs::path folder = home.path().toStdString() + "/games/Locked Up";
        fs::create_directories(folder);
        fs::copy_file(program, folder / "LockedUp.exe");
        // The debugger stays allowed: the backtraces come from it.
        Game game(Uuid::random(), "Locked Up", folder, "LockedUp.exe", environment.id, std::nullopt, {},
                  {{"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}});
        model.addGame(game);
        game = *model.game(game.id);
        model.setSelectedGameID(game.id);

        std::vector<fs::path> revealed;
        // Takes the place of the file manager and records the path. The hook refers to a local
        // vector, so it is taken out again at the end.
        setFileManagerHooks({[&](const fs::path& p) { revealed.push_back(p); }, {}});
        DiagnosticsView view(model);
        view.resize(1000, 1300);
        // isHidden() reads the widget's own hidden flag, so it also works on a view that was never
        // shown, where isVisible() would be false in both cases.
        QVERIFY(view.backtracesButton()->isHidden());

        model.play(game);
        QVERIFY(model.pendingLaunch());
        // Playing only leaves a launch waiting for confirmation. It is copied before the model's
        // value is cleared, since confirmLaunch needs it afterwards.
        const PendingLaunch pending = *model.pendingLaunch();
        model.setPendingLaunch(std::nullopt);
        model.confirmLaunch(pending, true);
        QVERIFY2(waitFor([&] { return model.sessions().count(game.id) > 0; }, 120),
                 model.alert() ? qPrintable(model.alert()->message) : "no session");
        const auto session = model.sessions().at(game.id);
        // A session alone does not prove that the program got going, so the test waits for the
        // program's own word in the log before it asks for backtraces.
        QVERIFY(waitFor([&] { return session->fullLog().find("deadlocking") != std::string::npos; }, 120));
        // Delivers queued updates to the view, because the checks that follow look once and do not
        // wait.
        QCoreApplication::processEvents();
        QVERIFY(view.summary().state.isRunning());
        QVERIFY(view.summary().state.summary().starts_with("Running (pid "));
        QVERIFY(!view.backtracesButton()->isHidden());
        grabToSnapshot(view, "Advanced-Diagnostics-running");

        // The capture lands beside the session's log, in the Logs folder, and is revealed.
        view.backtracesButton()->click();
        // An alert ends the wait as well, so a failed capture is reported at once and not after
        // the full time limit.
        QVERIFY2(waitFor([&] { return !revealed.empty() || model.alert(); }, 180),
                 "the capture neither ended nor failed");
        // Must come before front() below: if an alert ended the wait, the list may be empty.
        QVERIFY2(!model.alert(), model.alert() ? qPrintable(model.alert()->message) : "");
        const fs::path backtraces = revealed.front();
        const fs::path logs = AppSettings::supportDirectory() / "Logs";
        QCOMPARE(backtraces.parent_path(), logs);
        QVERIFY(session->logFile());
        // For a log called "run.log" the name has to begin with "run-threads-" and end in ".txt".
        QVERIFY(backtraces.filename().string().starts_with(session->logFile()->stem().string() + "-threads-"));
        QCOMPARE(backtraces.extension().string(), std::string(".txt"));
        const std::string threads = readAll(backtraces);
        QVERIFY2(threads.find("Backtracing") != std::string::npos, threads.c_str());
        QVERIFY(waitFor([&] {
            return session->fullLog().find("Saving every thread\u2019s backtrace to " +
                                           backtraces.filename().string()) != std::string::npos;
        }));

        // The report: the home folder shows as "~" and nowhere in full.
        const fs::path report = home.path().toStdString() + "/Desktop/report.md";
        fs::create_directories(report.parent_path());
        services.savePanelAnswer = report;
        view.exportReport();
        QCOMPARE(services.savePanelNames.back(), QStringLiteral("Nuvik-Locked Up-report.md"));
        const std::string text = readAll(report);
        QVERIFY(!text.empty());
        QVERIFY2(text.find("~/games/Locked Up") != std::string::npos, text.c_str());
        // The game lies inside the home folder, so its path would bring the full home path into
        // the text if it were not shortened.
        QVERIFY2(text.find(home.path().toStdString()) == std::string::npos, text.c_str());
        QVERIFY(text.find("Running (pid ") != std::string::npos);

        model.stop(*model.game(game.id));
        QVERIFY(waitFor([&] { return model.states().at(game.id).isFinal(); }, 60));
        // Stopping the game ends its session; this ends whatever else runs in the environment. The
        // wineserver call then waits for the server to exit, and timeout turns a server that stays
        // into a non-zero result, which fails the comparison.
        model.stopAllPrograms(environment);
        const std::string wait = "WINEPREFIX='" + environment.path.string() + "' timeout 30 wineserver -w";
        QCOMPARE(std::system(wait.c_str()), 0);
        QVERIFY(waitFor([&] { return view.backtracesButton()->isHidden(); }));
        setFileManagerHooks({});
    }
};

QTEST_MAIN(DiagnosticsViewWineTests)
#include "DiagnosticsViewWineTests.moc"
