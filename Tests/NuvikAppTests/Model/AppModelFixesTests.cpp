// One-click fixes through the model, and the component step of a launch's preparation.
#include "Support/PlayTestSupport.h"

#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Gives the title the same text as the subject, since the tests compare whole findings and need
// them to differ only by kind and subject.
DiagnosticFinding finding(DiagnosticFinding::Kind kind, const std::string& subject) {
    DiagnosticFinding f;
    f.kind = kind;
    f.subject = subject;
    f.title = subject;
    return f;
}

} // namespace

// The fixes run through the model's apply() and canApply() on a PlayBench. A fix leaves its traces
// in two maps keyed by game id: findings(), from which the answered finding disappears, and
// appliedFix(), which holds the confirmation text. The tests read both, so a fix that failed or
// merely opened something can be told from one that took effect.
class AppModelFixesTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingFixesSaveRemoveTheirFindingAndConfirm() {
        struct Case {
            DiagnosticFix fix;
            // Run on the game read back from the model, so it tests the stored record and not the
            // copy handed to apply().
            std::function<bool(const Game&)> applied;
            QString text;
        };
        const Case cases[] = {
            {DiagnosticFix::forceDX11, [](const Game& g) { return g.graphics.forceDX11; },
             QStringLiteral("The game now starts with -dx11. Press Play to try again.")},
            {DiagnosticFix::turnOffDLSS, [](const Game& g) { return !g.graphics.dlss; },
             QStringLiteral("DLSS \u2192 MetalFX is off. Press Play to try again.")},
            {DiagnosticFix::syncOff, [](const Game& g) { return g.graphics.syncMode == SyncMode::off; },
             QStringLiteral("MSync is off; Wine's own synchronisation is used. Press Play to try again.")},
            {DiagnosticFix::compatibilityMode,
             [](const Game& g) { return g.graphics.backend == GraphicsBackendKind::wined3dOpenGL; },
             QStringLiteral("Compatibility mode (WineD3D) is on. It's slower; turn it off on the game page once the "
                            "game works. Press Play to try again.")},
        };
        PlayBench bench;
        for (const Case& c : cases) {
            // A fresh game for each row keeps the setting changed by one fix from satisfying the
            // check of the next.
            Game game = bench.addGame("Fixes");
            // DLSS on and a Metal backend are the opposite of what turnOffDLSS and
            // compatibilityMode set, so those checks cannot pass without the fix doing its work.
            game.graphics.dlss = true;
            game.graphics.backend = GraphicsBackendKind::dxmt;
            bench.model->library().update(game);
            // Two findings are stored and the fix answers the first. Only that one may go: the
            // list ends as {other}, not empty.
            const DiagnosticFinding answered = finding(DiagnosticFinding::Kind::crash, "crash");
            const DiagnosticFinding other = finding(DiagnosticFinding::Kind::freeze, "lock");
            bench.model->setFindings({{game.id, {answered, other}}});
            bench.model->apply(c.fix, answered, game);
            QVERIFY(c.applied(*bench.model->game(game.id)));
            QCOMPARE(bench.model->findings().at(game.id), std::vector<DiagnosticFinding>{other});
            QCOMPARE(bench.model->appliedFix().at(game.id), c.text);
        }
    }

    // Covers three outcomes in turn: actions that leave the problem open, a setting that could not
    // be saved, and fixes that count as done.
    void actionsAndFailuresKeepTheFinding() {
        PlayBench bench;
        const Game game = bench.addGame("Actions");
        const DiagnosticFinding answered = finding(DiagnosticFinding::Kind::missingDLL, "d3dx9_43.dll");
        bench.model->setFindings({{game.id, {answered}}});

        bench.model->apply(DiagnosticFix::openSetup, answered, game);
        QCOMPARE(bench.model->selection(), std::optional<SidebarItem>(SidebarItem::setup));
        bench.model->apply(DiagnosticFix::addDLL, answered, game);
        // The file panel is requested through the test services, which record the request. Nothing
        // has been chosen yet, so the finding must stay and no confirmation may appear.
        QCOMPARE(bench.services.panelRequests.size(), std::size_t(1));
        QCOMPARE(bench.model->findings().at(game.id).size(), std::size_t(1));
        QVERIFY(!bench.model->appliedFix().count(game.id));

        // A setting fix whose save fails: the alert alone.
        Game unstorable = game;
        // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this record cannot be written to
        // the library.
        unstorable.notes = "\xff\xfe";
        bench.model->apply(DiagnosticFix::forceDX11, answered, unstorable);
        QCOMPARE(bench.model->alert()->title, QStringLiteral("Could not save game"));
        // The finding is dropped only after a successful save, otherwise the user would lose the
        // advice while the problem remained.
        QCOMPARE(bench.model->findings().at(game.id).size(), std::size_t(1));
        QVERIFY(!bench.model->appliedFix().count(game.id));

        // Stopping the environment confirms at once; a second fix replaces the text.
        bench.model->apply(DiagnosticFix::stopEnvironment, answered, game);
        QCOMPARE(bench.model->appliedFix().at(game.id),
                 QStringLiteral("Every program in this environment was stopped. Press Play to try again."));
        // The game's entry stays in the map with an empty list, so at() does not throw here.
        QVERIFY(bench.model->findings().at(game.id).empty());
        // The finding is already gone at this point; the fix still applies and its text takes the
        // place of the previous one.
        bench.model->apply(DiagnosticFix::syncOff, answered, game);
        QVERIFY(bench.model->appliedFix().at(game.id).startsWith(QStringLiteral("MSync is off")));
    }

    void environmentFixesNeedAnOwnEnvironment() {
        PlayBench bench;
        Game game = bench.addGame("Where");
        // This bottle is built by hand and never registered with the model, so canApply() has to
        // judge by the prefix passed in, here by its crossover origin.
        const WinePrefix bottle(Uuid::random(), "Bottle", bench.home.path().toStdString() + "/bottle", "win64",
                                Date::now(), PrefixOrigin::crossover);
        // These fixes act inside an environment, so they are refused both without one and with a
        // bottle.
        for (const DiagnosticFix fix :
             {DiagnosticFix::installVisualCpp, DiagnosticFix::installDotNet, DiagnosticFix::stopEnvironment}) {
            QVERIFY(!bench.model->canApply(fix, std::nullopt, game));
            QVERIFY(!bench.model->canApply(fix, bottle, game));
        }
        QVERIFY(bench.model->canApply(DiagnosticFix::stopEnvironment, bench.prefix, game));
        // Opening the setup page touches no environment, so having none is no obstacle.
        QVERIFY(bench.model->canApply(DiagnosticFix::openSetup, std::nullopt, game));
        // The stand-in environment has no 32-bit support.
        QVERIFY(!bench.model->canApply(DiagnosticFix::installVisualCpp, bench.prefix, game));
        QVERIFY(bench.model->canApply(DiagnosticFix::installDotNet, bench.prefix, game));
    }

    void aComponentInstallUnderWayIsNotJoinedByALaunch() {
        PlayBench bench;
        AppSettings settings = bench.model->settings();
        // Automatic installation together with the .NET trait below would give the launch a
        // component to install; the status text set next marks an install as already under way in
        // that environment.
        settings.autoInstallComponents = true;
        bench.model->setSettings(settings);
        const Game game = bench.addGame("DotNet");
        GameTraits traits;
        traits.isDotNet = true;
        bench.model->setTraits({{game.id, traits}});
        bench.model->setComponentStatus({{bench.prefix.id, QStringLiteral("Installing .NET\u2026")}});
        bench.playAndRun(game);
        // The launch goes ahead on its own and does not wait for the install to end.
        QVERIFY(waitFor([&] { return bench.model->sessions().count(game.id) > 0; }));
        // An unchanged text shows that the launch neither started a second install nor cleared the
        // status of the first.
        QCOMPARE(bench.model->componentStatus().at(bench.prefix.id), QStringLiteral("Installing .NET\u2026"));
        QVERIFY(!bench.model->alert());
        // Waits for the game to end so that no session is left running when the bench is
        // destroyed.
        QVERIFY(bench.finished(game.id));
    }
};

QTEST_MAIN(AppModelFixesTests)
#include "AppModelFixesTests.moc"
