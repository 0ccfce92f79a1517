// The refresh tick over real /bin/sh sessions, driven tick by tick: state and line copying, the
// background throttle, the metrics hot key and the exit hand-over.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QtTest>

#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Platform/PowerState.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/MacConditions.h"

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Matches a whole line, so the text of a note has to include its [Nuvik] prefix.
bool hasLine(const std::vector<LogLine>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == text; });
}

} // namespace

class AppModelTickTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before each test function, so every model below is built with the
    // override in place.
    void init() { SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record")); }

    void powerNoticeIsReadAtStartAndOnSlowTicksOnly() {
        TemporaryHome home;
        bool lowPower = true;
        // The reader is installed before the model is built because the notice is first read
        // during construction. It captures a local variable, so the test can flip the power state
        // between ticks.
        PowerState::setLowPowerModeReader([&] { return lowPower; });
        TestServices services;
        AppModel model(services.make());
        // This computer's words for it.
        const std::optional<QString> notice =
            QString::fromStdString(HostWords::string(MacConditions::lowPowerModeText));
        QCOMPARE(model.macConditions(), notice);
        lowPower = false;
        model.refreshTick(); // counter 0: a slow tick
        QVERIFY(!model.macConditions());
        lowPower = true;
        QSignalSpy changes(&model, &AppModel::macConditionsChanged);
        // Nine ticks at counters 1 to 9. Low power is on again throughout, yet none of them reads
        // it, so the notice stays away until the tick at counter 10.
        for (int i = 1; i < 10; ++i)
            model.refreshTick();
        QVERIFY(!model.macConditions());
        model.refreshTick(); // counter 10
        QCOMPARE(model.macConditions(), notice);
        // Announced only when the text changes.
        model.setStorePollTick(20);
        model.refreshTick();
        QCOMPARE(changes.count(), 1);
        // The reader refers to a local variable of this test, so it is taken out before the
        // function returns.
        PowerState::setLowPowerModeReader({});
    }

    void tickWithoutSessionsOnlyCounts() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        QSignalSpy states(&model, &AppModel::statesChanged);
        QSignalSpy logs(&model, &AppModel::logsChanged);
        // Twelve ticks cover the slow ones at counters 0 and 10 too, so even those publish nothing
        // and grab no key when there is no session.
        for (int i = 0; i < 12; ++i)
            model.refreshTick();
        QCOMPARE(model.storePollTick(), std::int64_t(12));
        QCOMPARE(states.count(), 0);
        QCOMPARE(logs.count(), 0);
        QCOMPARE(services.hotKey->grabs, 0);
    }

    void inTheBackgroundLinesWaitForASlowTickWhileStatesDoNot() {
        TemporaryHome home;
        TestServices services;
        services.active = false;
        AppModel model(services.make());
        const Uuid gameID = Uuid::random();
        const Uuid jobID = Uuid::random();
        // The pause lets track make its first copy before the line is printed, so the model can
        // only get that line from a later tick.
        auto game = startShell("sleep 0.2; echo late; sleep 30");
        auto job = startShell("sleep 0.2; exit 3");
        model.track(game, gameID);
        model.track(job, jobID);
        QVERIFY(!hasLine(model.logs().at(gameID), "late"));
        // Waits on the sessions themselves and not on the model, since when the model copies is
        // the very thing under test.
        QVERIFY(waitFor([&] { return hasLine(game->lines(), "late") && job->state().isFinal(); }));

        // Ticks may have run during the wait, so the counter is set to a known value just after a
        // slow tick.
        model.setStorePollTick(1);
        model.refreshTick();
        // The state arrives at the first tick although it is throttled: only lines wait in the
        // background.
        QCOMPARE(model.states().at(jobID), LaunchState::exited(3));
        QVERIFY(model.states().at(gameID).isRunning());
        // The tick above counts as the first round, so the loop adds eight more and leaves the
        // counter at 10. The missing line is checked after each one.
        for (int tick = 1; tick < 10; ++tick) {
            if (tick > 1)
                model.refreshTick();
            QVERIFY2(!hasLine(model.logs().at(gameID), "late"), "copied on a throttled tick");
        }
        QCOMPARE(model.storePollTick(), std::int64_t(10));
        model.refreshTick();
        QVERIFY(hasLine(model.logs().at(gameID), "late"));

        // In front, every tick copies.
        services.active = true;
        // The counter stands at 11 here, which is no slow tick, so the note can only get across
        // because the app is in front.
        game->note("marker");
        model.refreshTick();
        QVERIFY(hasLine(model.logs().at(gameID), "[Nuvik] marker"));
        game->stop(0.2);
        QVERIFY(waitFor([&] { return game->state().isFinal(); }));
    }

    void linesWithTheSameLastIDAreNotCopiedAgain() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        const Uuid id = Uuid::random();
        auto session = startShell("echo one");
        // The session is over before it is tracked, so track already copies all its lines and
        // nothing new can come later.
        QVERIFY(waitFor([&] { return session->state().isFinal(); }));
        model.track(session, id);
        // Created after track, so the copy made there is not counted. Both ticks then see the same
        // last line ID and must not announce anything.
        QSignalSpy logs(&model, &AppModel::logsChanged);
        model.refreshTick();
        model.refreshTick();
        QCOMPARE(logs.count(), 0);
        QCOMPARE(model.logs().at(id).back().id, session->lines().back().id);
    }

    void exitHandlerRunsAfterTheFinalStateAndLinesArePublished() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        const Uuid id = Uuid::random();
        std::optional<LaunchState> seenState;
        bool sawLastLine = false;
        // Findings from an earlier run are put in first, to show that tracking a new session under
        // the same ID drops them.
        model.setFindings({{id, {}}});
        model.track(startShell("sleep 0.3; echo bye; exit 4"), id, [&](const std::shared_ptr<LaunchSession>&) {
            // Reads the model and not the session: by the time the handler runs, the model itself
            // must show the exit code and the last line. That order lets a handler rely on the
            // published state and log.
            seenState = model.states().at(id);
            sawLastLine = hasLine(model.logs().at(id), "bye");
        });
        QVERIFY(!model.findings().count(id));
        QVERIFY(model.states().at(id).isRunning());
        // Waits for the handler's own mark. A final session state would not do, since the handler
        // runs only after the model has published it.
        QVERIFY(waitFor([&] { return seenState.has_value(); }));
        QCOMPARE(*seenState, LaunchState::exited(4));
        QVERIFY(sawLastLine);
        // A finished session stays until another replaces it.
        QVERIFY(model.sessions().count(id));
    }

    void hotKeyIsHeldWhileSomethingRunsAndTheSettingIsOn() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        const Uuid id = Uuid::random();
        auto session = startShell("sleep 30");
        model.track(session, id);
        model.refreshTick();
        QCOMPARE(services.hotKey->grabs, 1);
        QCOMPARE(services.hotKey->handlersInstalled, 1);
        QVERIFY(model.metricsHotKey().isRegistered());

        // The session keeps running, so the release after the next tick is due to the setting
        // alone.
        AppSettings off = model.settings();
        off.metricsShortcut = false;
        model.setSettings(off);
        model.refreshTick();
        QCOMPARE(services.hotKey->releases, 1);
        QVERIFY(!model.metricsHotKey().isEnabled);

        AppSettings on = model.settings();
        on.metricsShortcut = true;
        model.setSettings(on);
        model.refreshTick();
        // A second tick with nothing changed must not grab again: two grabs in all, one for each
        // time the key was wanted anew. The handler is installed once and outlives the release.
        model.refreshTick();
        QCOMPARE(services.hotKey->grabs, 2);
        QCOMPARE(services.hotKey->handlersInstalled, 1);

        // A refused grab is not retried while the wanted state stays on.
        session->stop(0.2);
        QVERIFY(waitFor([&] { return session->state().isFinal(); }));
        model.refreshTick();
        QCOMPARE(services.hotKey->releases, 2);
        services.hotKey->grants = false;
        auto second = startShell("sleep 30");
        model.track(second, id);
        model.refreshTick();
        model.refreshTick();
        QCOMPARE(services.hotKey->grabs, 3);
        // Enabled tells what the model wants and registered what the system granted. They differ
        // only when a grab was refused, and the enabled flag is what keeps the next tick from
        // trying again.
        QVERIFY(model.metricsHotKey().isEnabled);
        QVERIFY(!model.metricsHotKey().isRegistered());
        second->stop(0.2);
        QVERIFY(waitFor([&] { return second->state().isFinal(); }));
    }

    void hotKeyPressRunsTheToggle() {
        TemporaryHome home;
        TestServices services;
        int toggles = 0;
        AppModelServices made = services.make();
        // The callback is replaced before the services are moved into the model.
        made.toggleMetricsHUD = [&] { ++toggles; };
        AppModel model(std::move(made));
        // Registered directly, with no session running, because only the way from the key press to
        // the toggle is tested here.
        model.metricsHotKey().registerHotKey();
        QVERIFY(services.hotKey->pressed);
        services.hotKey->pressed();
        QCOMPARE(toggles, 1);
    }
};

QTEST_MAIN(AppModelTickTests)
#include "AppModelTickTests.moc"
