// The Play road through the model with the real Wine and MinGW-built programs: the confirmation,
// the preparation, a tracked session whose output reaches the model, the exit analysis of a crash,
// a changed executable asking again, stop (also of a program that ignores the first signal) and restart.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QtTest>

#include <csignal>
#include <cstdlib>

#include "NuvikCore/Library/ExecutableValidator.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/CrashDialog.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> quietWine = {
    {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"}};

bool hasLine(const AppModel& model, const Uuid& id, const std::string& text) {
    auto lines = model.logs().find(id);
    if (lines == model.logs().end())
        return false;
    return std::any_of(lines->second.begin(), lines->second.end(),
                       [&](const LogLine& line) { return line.text.find(text) != std::string::npos; });
}

} // namespace

class AppModelPlayWineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aMinGWGamePlaysThroughTheModel() {
        TemporaryHome home;
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("WINEDEBUG", "-all", 1);
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        QVERIFY(waitFor([&] { return !model.runtimes().empty(); }, 60));
        AppSettings settings = model.settings();
        settings.autoInstallComponents = false;
        model.setSettings(settings);

        // A copy of the run's initialised prefix stands in for the new environment's wineboot.
        const WinePrefix environment = *model.createEnvironment("Wine games", model.runtimes().front());
        fs::remove_all(environment.path);
        const std::string copy = "cp -a '" + (fs::path(NUVIK_WINE_FIXTURE_DIR) / "prefix").string() + "' '" +
                                 environment.path.string() + "'";
        QCOMPARE(std::system(copy.c_str()), 0);

        const auto addGame = [&](const std::string& name, const std::string& fixture, std::vector<std::string> args) {
            const fs::path folder = home.path().toStdString() + "/games/" + name;
            fs::create_directories(folder);
            fs::copy_file(fs::path(NUVIK_WIN_FIXTURES_DIR) / fixture, folder / (name + ".exe"));
            Game game(Uuid::random(), name, folder, name + ".exe", environment.id, std::nullopt, std::move(args),
                      quietWine);
            model.addGame(game);
            return *model.game(game.id);
        };
        const auto finished = [&](const Uuid& id, int seconds) {
            return waitFor([&] { return model.states().count(id) && model.states().at(id).isFinal(); }, seconds);
        };

        // First Play: the sheet; Run with remember keeps the fingerprint, prepares and starts.
        const Game console = addGame("Console", "console.exe", {"0", "from-model"});
        model.play(console);
        QVERIFY(model.pendingLaunch());
        const PendingLaunch pending = *model.pendingLaunch();
        model.setPendingLaunch(std::nullopt);
        model.confirmLaunch(pending, true);
        QCOMPARE(model.game(console.id)->confirmedExecutableFingerprint,
                 ExecutableValidator::fingerprint(console.executableURL()));
        // The fixture prefix still shows Wine's crash dialog, so the preparation turns it off first.
        QVERIFY(model.preparing().count(console.id));
        QVERIFY2(waitFor([&] { return model.sessions().count(console.id) > 0; }, 60),
                 model.alert() ? qPrintable(model.alert()->message) : "no session");
        QVERIFY(!model.preparing().count(console.id));
        QVERIFY(finished(console.id, 120));
        QCOMPARE(model.states().at(console.id), LaunchState::exited(0));
        QVERIFY(hasLine(model, console.id, "hello from stdout"));
        QVERIFY(hasLine(model, console.id, "arg: from-model"));

        // The same file again: no sheet.
        model.play(*model.game(console.id));
        QVERIFY(!model.pendingLaunch());
        QVERIFY(finished(console.id, 120));

        // A program that crashes: the exit analysis names the crash.
        const Game crasher = addGame("Crasher", "crash-null.exe", {});
        model.play(crasher);
        QVERIFY(model.pendingLaunch());
        const PendingLaunch crashPending = *model.pendingLaunch();
        model.setPendingLaunch(std::nullopt);
        model.confirmLaunch(crashPending, true);
        QVERIFY(finished(crasher.id, 120));
        QVERIFY(waitFor([&] { return model.findings().count(crasher.id) > 0; }));
        const auto& findings = model.findings().at(crasher.id);
        QVERIFY(std::any_of(findings.begin(), findings.end(),
                            [](const DiagnosticFinding& f) { return f.id() == "crash:crash"; }));

        // Touching the executable brings the confirmation back.
        fs::last_write_time(crasher.executableURL(),
                            fs::last_write_time(crasher.executableURL()) + std::chrono::hours(1));
        model.play(*model.game(crasher.id));
        QVERIFY(model.pendingLaunch());
        model.setPendingLaunch(std::nullopt);

        // Stop ends a running game; restart runs it again.
        const Game sleeper = addGame("Sleeper", "sleeper.exe", {"60"});
        model.play(sleeper);
        const PendingLaunch sleeperPending = *model.pendingLaunch();
        model.setPendingLaunch(std::nullopt);
        model.confirmLaunch(sleeperPending, true);
        QVERIFY(model.states().at(sleeper.id).isRunning());
        const auto first = model.sessions().at(sleeper.id);
        model.restart(*model.game(sleeper.id));
        QVERIFY(waitFor([&] { return model.sessions().at(sleeper.id) != first; }, 60));
        QVERIFY(first->state().isFinal());
        QVERIFY(model.sessions().at(sleeper.id)->state().isRunning());
        model.stop(*model.game(sleeper.id));
        QVERIFY(finished(sleeper.id, 30));

        // A program that ignores the terminate signal: Stop kills it after the grace.
        const Game stubborn = addGame("Stubborn", "ignore-term.exe", {"60"});
        model.play(stubborn);
        const PendingLaunch stubbornPending = *model.pendingLaunch();
        model.setPendingLaunch(std::nullopt);
        model.confirmLaunch(stubbornPending, true);
        QVERIFY(waitFor(
            [&] {
                model.refreshTick();
                return hasLine(model, stubborn.id, "terminate signal ignored: yes");
            },
            60));
        model.stop(*model.game(stubborn.id));
        QVERIFY(finished(stubborn.id, 30));
        QCOMPARE(model.states().at(stubborn.id), LaunchState::terminatedBySignal(SIGKILL));

        model.stopAllPrograms(environment);
        const std::string wait = "WINEPREFIX='" + environment.path.string() + "' timeout 30 wineserver -w";
        QCOMPARE(std::system(wait.c_str()), 0);
        // The preparation's registry change reached the environment.
        QVERIFY(CrashDialog::isOff(environment));
    }
};

QTEST_MAIN(AppModelPlayWineTests)
#include "AppModelPlayWineTests.moc"
