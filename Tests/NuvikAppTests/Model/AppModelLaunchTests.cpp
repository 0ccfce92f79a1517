// The Play road through the model with a stand-in wine: refusals, the confirmation and what it
// remembers, the tracked session and its findings, the early-failure rule, stop and restart.
#include "Support/PlayTestSupport.h"

#include <QtTest>

#include <csignal>
#include <functional>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Library/ExecutableValidator.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Looks for the text anywhere within a line. A game without a log gives false, like a log without
// a match, so this can be polled before the first output arrives.
bool hasLine(const AppModel& model, const Uuid& id, const std::string& text) {
    auto lines = model.logs().find(id);
    if (lines == model.logs().end())
        return false;
    for (const auto& line : lines->second)
        if (line.text.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

// The tests follow one path: play either refuses, asks through pendingLaunch or starts;
// confirmLaunch goes on from the question; a preparation may come before the session. Some tests
// call a later step directly, such as startSession, prepareLaunch or sessionEnded, to reach a
// state that is hard to bring about from play.
class AppModelLaunchTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row breaks one condition for playing. All of them must end with an alert, no
    // confirmation sheet and no session.
    void playRefusesWithThePartsAlerts() {
        struct Case {
            const char* name;
            // Returns the game that is handed to play, which may differ from the stored one: the
            // rows that change prefixID alter only this copy.
            std::function<Game(PlayBench&)> arrange;
            QString title;
            QString message;
        };
        // The runtime summary is built from its data and size, so the conversion does not depend
        // on a terminating zero.
        const Case cases[] = {
            {"no runtime",
             [](PlayBench& bench) {
                 Game game = bench.addGame("Alpha");
                 bench.model->setRuntimes({});
                 return game;
             },
             QStringLiteral("No Wine runtime installed"),
             QString::fromUtf8(RuntimeInstallGuide::summary().data(),
                               static_cast<qsizetype>(RuntimeInstallGuide::summary().size()))},
            {"no environment",
             [](PlayBench& bench) {
                 Game game = bench.addGame("Beta");
                 // Without an environment the game gets the same alert as with one that is no
                 // longer listed, as the next row shows.
                 game.prefixID.reset();
                 return game;
             },
             QStringLiteral("No environment selected"),
             QStringLiteral("Edit the game and choose a Nuvik environment (prefix) to run it in.")},
            {"environment gone",
             [](PlayBench& bench) {
                 Game game = bench.addGame("Gamma");
                 // A fresh random id matches no environment, which is what a game is left with
                 // when its environment has gone.
                 game.prefixID = Uuid::random();
                 return game;
             },
             QStringLiteral("No environment selected"),
             QStringLiteral("Edit the game and choose a Nuvik environment (prefix) to run it in.")},
            {"bottle",
             [](PlayBench& bench) {
                 Game game = bench.addGame("Delta");
                 // The crossover origin is what marks this as an external environment; runtime and
                 // architecture are ordinary values, so they cannot be the reason for the refusal.
                 WinePrefix bottle(Uuid::random(), "Steam Bottle", bench.home.path().toStdString() + "/bottle",
                                   bench.runtime.id(), "win64", Date::now(), PrefixOrigin::crossover);
                 // The list is copied, extended and set again as a whole, which keeps the bench's
                 // own environment in it.
                 auto all = bench.model->prefixes();
                 all.push_back(bottle);
                 bench.model->setPrefixes(all);
                 game.prefixID = bottle.id;
                 // A bottle is refused before the executable is looked at.
                 fs::remove(game.executableURL());
                 return game;
             },
             QStringLiteral("CrossOver bottle selected"),
             QStringLiteral("Steam Bottle is an external environment (for example a CrossOver bottle). Nuvik does "
                            "not modify it.")},
            {"not a Windows program",
             [](PlayBench& bench) {
                 Game game = bench.addGame("Epsilon");
                 // The file is still there, under its .exe name, but its content is no longer a
                 // program. This separates the check of the content from the check that the file
                 // exists.
                 writeText(game.executableURL(), "plain text");
                 return game;
             },
             QStringLiteral("Cannot launch Epsilon"),
             QString::fromStdString(NuvikError::notAWindowsExecutable("Epsilon.exe").errorDescription())},
            {"missing executable",
             [](PlayBench& bench) {
                 Game game = bench.addGame("Zeta");
                 // Only the end of this message is compared, from the file name on, because the
                 // folder before it changes with every run.
                 fs::remove(game.executableURL());
                 return game;
             },
             QStringLiteral("Cannot launch Zeta"),
             QStringLiteral("/Zeta.exe. It may have been moved, renamed or deleted.")},
        };
        for (const Case& c : cases) {
            PlayBench bench;
            const Game game = c.arrange(bench);
            bench.model->play(game);
            QVERIFY2(bench.model->alert(), c.name);
            QCOMPARE(bench.model->alert()->title, c.title);
            // The message is the error's own sentence; a path in it depends on the temporary home.
            if (!c.message.isEmpty())
                QVERIFY2(bench.model->alert()->message.endsWith(c.message), qPrintable(bench.model->alert()->message));
            // A refusal must stop before the question is asked, not merely before the program
            // starts.
            QVERIFY2(!bench.model->pendingLaunch(), c.name);
            QVERIFY2(bench.model->sessions().empty(), c.name);
        }
    }

    // Plays the same game four times: confirmed once without remembering, confirmed and
    // remembered, started without asking, and asked again after the file has changed.
    void firstPlayAsksAndARememberedFileStartsAtOnce() {
        PlayBench bench;
        // A fixed time lets lastPlayed be compared exactly further down.
        bench.services.clock = Date::fromReferenceSeconds(800'000'000);
        const Game game = bench.addGame("Console", {"say=hello-model"});

        bench.model->play(game);
        QVERIFY(bench.model->pendingLaunch());
        // Copied before the model's pending launch is cleared; confirmLaunch then works from this
        // copy.
        const PendingLaunch pending = *bench.model->pendingLaunch();
        QCOMPARE(pending.game, game);
        QCOMPARE(pending.prefix.id, bench.prefix.id);
        QCOMPARE(pending.info.machine, PEMachine::x64);
        // While the question is open, nothing may have been started.
        QVERIFY(bench.model->sessions().empty());

        // Run without remembering: the record keeps no fingerprint, and the next Play asks again.
        bench.model->setPendingLaunch(std::nullopt);
        // The second argument says whether to remember the file. Here it is false, so the launch
        // goes ahead but no fingerprint is stored.
        bench.model->confirmLaunch(pending, false);
        QVERIFY(bench.finished(game.id));
        QVERIFY(!bench.model->game(game.id)->confirmedExecutableFingerprint);
        QCOMPARE(bench.model->game(game.id)->lastPlayed, bench.services.clock);
        QVERIFY(hasLine(*bench.model, game.id, "hello-model"));

        // Plays the record as the model now holds it. The local copy dates from before the first
        // run and lacks what has been stored since.
        bench.model->play(*bench.model->game(game.id));
        QVERIFY(bench.model->pendingLaunch());
        const PendingLaunch second = *bench.model->pendingLaunch();
        bench.model->setPendingLaunch(std::nullopt);
        bench.model->confirmLaunch(second, true);
        // Checked before waiting for the end: the fingerprint is saved when the launch is
        // confirmed, not when the game exits.
        QCOMPARE(bench.model->game(game.id)->confirmedExecutableFingerprint,
                 ExecutableValidator::fingerprint(game.executableURL()));
        QVERIFY(bench.finished(game.id));

        // Unchanged: no sheet, a new session.
        const auto before = bench.model->sessions().at(game.id);
        bench.model->play(*bench.model->game(game.id));
        QVERIFY(!bench.model->pendingLaunch());
        // The session is replaced in the map under the same game id, so a different pointer is the
        // proof of a new start.
        QVERIFY(bench.model->sessions().at(game.id) != before);
        QVERIFY(bench.finished(game.id));

        // A new modification time brings the sheet back.
        fs::last_write_time(game.executableURL(), fs::last_write_time(game.executableURL()) + std::chrono::hours(1));
        bench.model->play(*bench.model->game(game.id));
        QVERIFY(bench.model->pendingLaunch());
    }

    // Uses a program that prints Wine's message for a missing DLL and exits with 3, then follows
    // the state and the findings that are drawn from the log.
    void theSessionIsTrackedAndItsExitTurnsIntoFindings() {
        PlayBench bench;
        const Game game = bench.addGame("Needs", {"say=err:module:import_dll Library MSVCP140.dll (which is needed by "
                                                  "L\"C:/Needs.exe\") not found",
                                                  "exit=3"});
        // Old values are planted for this game, because an empty map would pass the checks for
        // clearing without proving anything.
        bench.model->setAppliedFix({{game.id, QStringLiteral("Old fix text")}});
        bench.model->setFindings({{game.id, {DiagnosticFinding{}}}});
        bench.playAndRun(game);
        // Starting clears the previous run's findings and the applied-fix text.
        QVERIFY(!bench.model->appliedFix().count(game.id));
        QVERIFY(!bench.model->findings().count(game.id));
        QVERIFY(bench.finished(game.id));
        QCOMPARE(bench.model->states().at(game.id), LaunchState::exited(3));
        // Findings get a wait of their own, since they may arrive after the session has already
        // reached its final state.
        QVERIFY(waitFor([&] { return bench.model->findings().count(game.id) > 0; }));
        const auto& findings = bench.model->findings().at(game.id);
        // Looks for one kind among all the findings, so further findings about the same run do not
        // break the test.
        const bool missingDLL = std::any_of(findings.begin(), findings.end(), [](const DiagnosticFinding& f) {
            return f.kind == DiagnosticFinding::Kind::missingDLL;
        });
        QVERIFY(missingDLL);
    }

    // Covers two rules for a running game: it cannot be started a second time, and stop must end
    // it even when it ignores SIGTERM.
    void aSecondStartOfARunningGameFailsAndStopEndsAProgramThatIgnoresTheFirstSignal() {
        PlayBench bench;
        const Game game = bench.addGame("Stubborn", {"ignoreterm", "sleep=60"});
        bench.playAndRun(game);
        QVERIFY(bench.model->states().at(game.id).isRunning());
        // Let the script reach its trap before the stop.
        QVERIFY(waitFor([&] {
            // The tick is driven by hand on every poll, before the log is read. If the stop came
            // before the trap was set, SIGTERM would end the script and the SIGKILL check below
            // would fail.
            bench.model->refreshTick();
            return hasLine(*bench.model, game.id, "ignoring SIGTERM");
        }));

        bench.model->setAppliedFix({{game.id, QStringLiteral("Old fix text")}});
        // Goes straight to startSession with the command of the running session, so the refusal
        // seen here is that of the start itself and not one made by play.
        bench.model->startSession(game, bench.model->sessions().at(game.id)->command());
        QCOMPARE(bench.model->alert()->title, QStringLiteral("Launch failed"));
        QCOMPARE(bench.model->alert()->message, QStringLiteral("This game is already running."));
        // The text of the applied fix is cleared even though this start is refused.
        QVERIFY(!bench.model->appliedFix().count(game.id));

        bench.model->stop(game);
        // Allows 15 seconds, because the kill follows only after the polite signal has been given
        // time to work.
        QVERIFY(bench.finished(game.id, 15));
        // The program has a trap for SIGTERM, so an end by SIGKILL shows that the second step was
        // taken.
        QCOMPARE(bench.model->states().at(game.id), LaunchState::terminatedBySignal(SIGKILL));
        // Stopping an ended game does nothing.
        bench.model->stop(game);
    }

    // Restarts once with the game running and once with it already ended. In both cases a
    // different session must appear under the game's id.
    void restartStopsWaitsAndPlaysAgain() {
        PlayBench bench;
        const Game game = bench.addGame("Again", {"sleep=60"});
        bench.playAndRun(game);
        // Holding the first session keeps its state readable after the map entry has been
        // replaced.
        const auto first = bench.model->sessions().at(game.id);
        QVERIFY(first->state().isRunning());
        bench.model->restart(game);
        // at() would throw if the entry were missing, so this also relies on the ended session
        // staying in the map until the new one takes its place.
        QVERIFY(waitFor([&] { return bench.model->sessions().at(game.id) != first; }));
        // No wait here: by the time the new session exists the old one must have ended, so the two
        // never run side by side.
        QVERIFY(first->state().isFinal());
        QVERIFY(bench.model->sessions().at(game.id)->state().isRunning());

        // With the session ended, a restart simply plays.
        bench.model->stop(game);
        QVERIFY(bench.finished(game.id));
        const auto second = bench.model->sessions().at(game.id);
        bench.model->restart(game);
        QVERIFY(waitFor([&] { return bench.model->sessions().at(game.id) != second; }));
        // The restarted program would sleep for a minute, so it is stopped before the bench goes
        // away.
        bench.model->stop(game);
        QVERIFY(bench.finished(game.id));
    }

    // Hands finished sessions to sessionEnded with a made-up start time, and checks when an early
    // failure switches DLSS off for the game.
    void earlyFailureWithDLSSTurnsItOffByTheInjectedClock() {
        struct Case {
            const char* name;
            const char* script;
            // Seconds between the start and the end as the model sees them. The shell itself
            // finishes at once, so no test time is spent.
            double ranFor;
            // Whether DLSS was in effect for this run, which may differ from the game's setting:
            // every row has the setting on.
            bool dlssAtStart;
            bool turnedOff;
        };
        // DLSS goes off only for an error exit soon after a start that used it. 100 s counts as
        // soon and 200 s does not; exit code 0, an end by signal and a run without DLSS all leave
        // the setting alone.
        const Case cases[] = {
            {"exit 1 after 100 s", "exit 1", 100, true, true}, {"exit 1 after 200 s", "exit 1", 200, true, false},
            {"normal exit", "exit 0", 100, true, false},       {"stopped by signal 9", "kill -9 $$", 100, true, false},
            {"store launcher", "exit 1", 100, false, false},
        };
        for (const Case& c : cases) {
            PlayBench bench;
            Game game = bench.addGame("Dlss");
            game.graphics.dlss = true;
            // The library is changed first and its list is then given to the model, so both hold
            // the same record when sessionEnded looks the game up.
            bench.model->library().update(game);
            bench.model->setGames(bench.model->library().games());
            auto session = startShell(c.script);
            // The state has to be final before the session is passed on, since the exit code or
            // signal is what decides the outcome.
            session->waitForExit();
            const Date started = Date::fromReferenceSeconds(800'000'000);
            // For a row with 100 s, the start is 800,000,000 and the clock reads 800,000,100 when
            // the session is reported as ended.
            bench.services.clock = started.addingSeconds(c.ranFor);
            bench.model->sessionEnded(session, GameSessionStart{c.dlssAtStart, started, game, game.graphics.backend});
            QCOMPARE(!bench.model->game(game.id)->graphics.dlss, c.turnedOff);
            // The alert and the change go together: the user is told exactly when the setting has
            // been switched off.
            QCOMPARE(bench.model->alert().has_value(), c.turnedOff);
            if (c.turnedOff) {
                QCOMPARE(bench.model->alert()->title, QStringLiteral("DLSS \u2192 MetalFX turned off for Dlss"));
                QVERIFY(bench.model->alert()->message.startsWith(
                    QStringLiteral("The game closed unexpectedly soon after starting")));
            }
        }
    }

    // Slows the preparation down so that its state can be seen, then checks that a second play
    // during that time opens no sheet and that the session follows by itself.
    void preparationRunsBeforeTheStartAndASecondPlayWaitsForIt() {
        PlayBench bench;
        // The crash dialog is still on: the preparation turns it off with `wine reg` first.
        fs::remove(bench.prefix.path / "user.reg");
        // Makes the registry command take a second. Otherwise the preparation could be over before
        // the checks that follow.
        apptest::setVariable("FAKE_WINE_REG_SECONDS", "1");
        const Game game = bench.addGame("Prepared");
        bench.playAndRun(game);
        // Between confirming and starting, the game is listed as preparing and has no session yet.
        QVERIFY(bench.model->preparing().count(game.id));
        QVERIFY(!bench.model->sessions().count(game.id));
        bench.model->play(*bench.model->game(game.id));
        QVERIFY(!bench.model->pendingLaunch());
        QVERIFY(waitFor([&] { return bench.model->sessions().count(game.id) > 0; }));
        // Read without another wait: the game must already be out of preparing when its session
        // appears.
        QVERIFY(!bench.model->preparing().count(game.id));
        QVERIFY(bench.finished(game.id));
        // The variable belongs to the whole process, so it is removed here to keep later tests at
        // normal speed.
        apptest::setVariable("FAKE_WINE_REG_SECONDS", nullptr);
    }

    // Each row makes one step of the preparation fail. A shim failure prevents the start, a
    // component failure only warns, and either way the game must leave the preparing set.
    void preparationFailuresFollowTheTableAndAlwaysEndPreparing() {
        struct Case {
            const char* name;
            // Changes the bench and the otherwise plain preparation just before it is run.
            std::function<void(PlayBench&, LaunchPreparation&)> arrange;
            QString title;
            QString message; // the start of the alert's message
            // Whether a session must exist afterwards despite the alert.
            bool starts;
        };
        // Puts the two shim files into the runtime, so that copying them succeeds and the failure
        // moves on to the registry command. The first row leaves them out and fails earlier.
        const auto shimFiles = [](PlayBench& bench) {
            for (const char* name : {"nvngx.dll", "nvapi64.dll"})
                writeText(bench.runtime.root / "lib/wine/x86_64-windows" / name, "MZ shim");
        };
        const Case cases[] = {
            {"the DLSS shim cannot be installed", [](PlayBench&, LaunchPreparation& p) { p.installDLSSShim = true; },
             QStringLiteral("Could not prepare Fake env for Prepared"), QString(), false},
            {"the DLSS registry command exits with 1",
             [&](PlayBench& bench, LaunchPreparation& p) {
                 shimFiles(bench);
                 p.installDLSSShim = true;
                 apptest::setVariable("FAKE_WINE_REG_EXIT", "1");
             },
             QStringLiteral("Could not prepare Fake env for Prepared"),
             QStringLiteral("Launch failed: Wine could not record where the DLSS \u2192 MetalFX shim is in Fake env."),
             false},
            {"the DLSS registry command cannot start",
             [&](PlayBench& bench, LaunchPreparation& p) {
                 shimFiles(bench);
                 p.installDLSSShim = true;
                 // Replaces only the program to run with a path that does not exist, so the
                 // command fails to start instead of returning an error code.
                 p.command.executable = bench.runtime.root / "bin" / "missing-wine";
             },
             QStringLiteral("Could not prepare Fake env for Prepared"), QString(), false},
            {"a Windows component is not installed",
             [](PlayBench&, LaunchPreparation& p) {
                 // .NET is needed, and the stand-in runtime names no Wine Mono release.
                 p.installComponents = true;
                 GameTraits traits;
                 traits.isDotNet = true;
                 p.knownTraits = traits;
             },
             QStringLiteral("Some Windows components were not installed"),
             QStringLiteral("Custom Wine does not say which Wine Mono version it needs"), true},
        };
        for (const Case& c : cases) {
            PlayBench bench;
            const Game game = bench.addGame("Prepared");
            bench.model->play(game);
            QVERIFY2(bench.model->pendingLaunch(), c.name);
            // play is used only to obtain a matching command, runtime and environment. The pending
            // launch is then dropped and the preparation is built by hand.
            const PendingLaunch pending = *bench.model->pendingLaunch();
            bench.model->setPendingLaunch(std::nullopt);
            // The fields are filled by position, so their order must match the struct's. The
            // optional steps start switched off, and each row turns on the one it is about.
            LaunchPreparation preparation{
                pending.game,   pending.command, pending.runtime,
                pending.prefix, WineBackend(),   std::filesystem::path(bench.home.path().toStdString()) / "Downloads",
                false,          std::nullopt,    false,
                false,          false,           false};
            c.arrange(bench, preparation);
            // Set by hand because the test enters at prepareLaunch. With an empty set, the wait
            // below would be over before anything had been prepared.
            bench.model->setPreparing({game.id});
            bench.model->prepareLaunch(preparation);
            QVERIFY2(waitFor([&] { return !bench.model->preparing().count(game.id); }, 30), c.name);
            // The game starts, or not, in the same turn that takes it out of preparing.
            QVERIFY2(bench.model->sessions().count(game.id) == std::size_t(c.starts), c.name);
            QVERIFY2(bench.model->alert(), c.name);
            QVERIFY2(bench.model->alert()->title == c.title, qPrintable(bench.model->alert()->title));
            QVERIFY2(bench.model->alert()->message.startsWith(c.message), qPrintable(bench.model->alert()->message));
            // The progress text is kept per environment, and it must be gone after a failure as
            // well.
            QVERIFY2(!bench.model->componentStatus().contains(bench.prefix.id), c.name);
            if (c.starts)
                QVERIFY2(bench.finished(game.id), c.name);
            // Reset after every row, so the failing registry command does not reach the rows that
            // follow.
            apptest::setVariable("FAKE_WINE_REG_EXIT", nullptr);
        }
    }

    // Without the setting, the bench's game has its session right after playAndRun, as the restart
    // test relies on. With it on, the game must be preparing first and start later.
    void automaticComponentInstallsAlwaysGoThroughThePreparation() {
        PlayBench bench;
        AppSettings settings = bench.model->settings();
        // The settings are copied, changed and set back as a whole, which leaves the other values
        // as they were.
        settings.autoInstallComponents = true;
        bench.model->setSettings(settings);
        const Game game = bench.addGame("Components");
        bench.playAndRun(game);
        QVERIFY(bench.model->preparing().count(game.id));
        QVERIFY(waitFor([&] { return bench.model->sessions().count(game.id) > 0; }));
        QVERIFY(!bench.model->preparing().count(game.id));
        QVERIFY(bench.finished(game.id));
    }
};

QTEST_MAIN(AppModelLaunchTests)
#include "AppModelLaunchTests.moc"
