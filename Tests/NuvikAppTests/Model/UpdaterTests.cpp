// The updater's state table against a loopback feed and a real update archive: checks, the daily
// rule, the install road with its refusals, and what blocks an install in the model.
#include "Support/AppTestSupport.h"
#include "Support/LoopbackServer.h"
#include "Support/ModelTestSupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "NuvikApp/Model/Updater.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/BuildInfo.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using Kind = Updater::State::Kind;
using test::readFile;

namespace {

// The property list carries the release identifier and the given version, so the unpacked bundle
// describes itself as that release of the app.
std::string infoPlist(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           std::string(BuildInfo::releaseIdentifier) + "</string><key>CFBundleShortVersionString</key><string>" +
           version + "</string></dict></plist>\n";
}

// A zip holding Nuvik.app of that version, made with Python's zipfile.
void makeUpdateZip(const fs::path& zip, const std::string& version) {
    const fs::path staging = zip.parent_path() / ("staging-" + version);
    writeText(staging / "Nuvik.app" / "Contents" / "Info.plist", infoPlist(version));
    // The program's text differs from version to version, so an install can be checked by reading
    // this one file.
    writeText(staging / "Nuvik.app" / "nuvik", "#!/bin/sh\necho " + version + "\n");
    QProcess python;
    // make_archive appends .zip to the name it is given, so it gets the path without its
    // extension. The staging folder is the archive's root, which puts Nuvik.app at the top level
    // of the zip.
    python.start("/usr/bin/python3", {"-c", "import shutil,sys; shutil.make_archive(sys.argv[1], 'zip', sys.argv[2])",
                                      QString::fromStdString((zip.parent_path() / zip.stem()).string()),
                                      QString::fromStdString(staging.string())});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
}

// Runs an updater with a clock, a stored check time and an end of the app that the test controls.
// The services capture this harness, so it must stay where it was constructed and outlive the
// updater, which is declared last and so goes first.
struct Harness {
    TemporaryHome home;
    test::LoopbackServer server;
    std::map<std::string, std::string> environment;
    double now = 1'000'000;
    double lastCheck = 0;
    int lastCheckReads = 0;
    int lastCheckWrites = 0;
    std::vector<fs::path> relaunched;
    int quits = 0;
    std::unique_ptr<Updater> updater;

    Harness() {
        environment["NUVIK_UPDATE_FEED"] = server.http("files/latest.json");
        Updater::Services s;
        s.currentVersion = [] { return QStringLiteral("1.0"); };
        // Returns the harness's map as it is at the time of the call, so a test can add a variable
        // after the updater has been built.
        s.environment = [this] { return environment; };
        s.bundleLocation = dir() / "Apps" / "Nuvik.app";
        s.now = [this] { return now; };
        s.readLastCheck = [this] {
            ++lastCheckReads;
            return lastCheck;
        };
        s.writeLastCheck = [this](double value) {
            ++lastCheckWrites;
            lastCheck = value;
        };
        // The real replacement runs, on the bundle in the temporary home. Only relaunching and
        // quitting are replaced by records of the call.
        s.replace = [](const fs::path& newApp, const fs::path& current) { return AppUpdate::install(newApp, current); };
        s.relaunch = [this](const fs::path& app, pid_t) { relaunched.push_back(app); };
        s.quit = [this] { ++quits; };
        // The installed app is a single file reading "old", by which the tests tell whether it was
        // replaced. This has to come before the services are moved away.
        writeText(s.bundleLocation / "nuvik", "old");
        updater = std::make_unique<Updater>(std::move(s));
    }
    fs::path dir() const { return fs::path(home.path().toStdString()); }

    // Writes the feed for a release. The archive path can go through another route of the server,
    // and a checksum passed in takes the place of the computed one, to make a feed that does not
    // fit its archive.
    void publish(const std::string& version, const std::string& archive = "files/Nuvik.zip",
                 const std::string& sha = "") {
        const fs::path zip = server.root() / "Nuvik.zip";
        // The archive is made only once for each harness. A later call rewrites the feed and
        // leaves the zip as it is, so another version passed then would change the feed only.
        if (!fs::exists(zip))
            makeUpdateZip(zip, version);
        const std::string digest = sha.empty() ? *SHA256::hexOfFile(zip) : sha;
        writeText(server.root() / "latest.json",
                  "{\"version\":\"" + version + "\",\"url\":\"" + server.http(archive) + "\",\"sha256\":\"" + digest +
                      "\",\"size\":" + std::to_string(fs::file_size(zip)) + ",\"notes\":[\"Faster starts\"]}");
    }
    // Decodes the release straight from the file, so a test can start an install without a check
    // before it.
    AppRelease release() const { return AppUpdate::decode(readFile(server.root() / "latest.json")); }
    // Compares the end of the path, so an archive asked for through the stalling route is counted
    // like any other.
    int requestsFor(const std::string& suffix) const {
        int n = 0;
        for (const std::string& path : server.requests())
            n += path.ends_with(suffix) ? 1 : 0;
        return n;
    }
    // Also true when no check has begun, so it is of use only after check(), which enters the
    // checking state before it returns. Automatic checks never show that state and need another
    // condition to wait for.
    bool settled() const { return updater->state().kind != Kind::checking; }
};

} // namespace

class UpdaterTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manualChecksWalkTheStateTable() {
        Harness h;
        QCOMPARE(h.updater->state(), Updater::State::idle());

        struct Case {
            const char* name;
            std::string feed;
            Kind kind;
        } cases[] = {
            {"newer", "{\"version\":\"2.0\",\"url\":\"http://127.0.0.1/x.zip\",\"sha256\":\"ab\"}", Kind::available},
            {"same", "{\"version\":\"1.0\",\"url\":\"http://127.0.0.1/x.zip\",\"sha256\":\"ab\"}", Kind::upToDate},
            {"older", "{\"version\":\"0.9\",\"url\":\"http://127.0.0.1/x.zip\",\"sha256\":\"ab\"}", Kind::upToDate},
            {"not a feed", "<html>nope</html>", Kind::failed},
        };
        // Each round starts from the result of the one before, so this also shows that a check can
        // follow an available update or an up-to-date answer.
        for (const Case& c : cases) {
            writeText(h.server.root() / "latest.json", c.feed);
            h.updater->check();
            // Read before any events are processed: the state changes inside the call itself, and
            // the answer can arrive only while waiting.
            QCOMPARE(h.updater->state().kind, Kind::checking);
            QVERIFY2(waitFor([&] { return h.settled(); }), c.name);
            QVERIFY2(h.updater->state().kind == c.kind, c.name);
        }
        // The last case: the check's message, and no release attached.
        QVERIFY(!h.updater->state().message.isEmpty());
        QVERIFY(!h.updater->state().release);
        QVERIFY(!h.updater->pendingRelease());

        writeText(h.server.root() / "latest.json", cases[2].feed);
        h.updater->check();
        QVERIFY(waitFor([&] { return h.settled(); }));
        // The state carries the version the feed offers, 0.9, and not the running 1.0. The check
        // started from the failed state, so a failure does not stand in the way of another try.
        QCOMPARE(h.updater->state(), Updater::State::upToDate("0.9"));
    }

    void aSecondCheckWhileCheckingAsksOnce() {
        Harness h;
        writeText(h.server.root() / "latest.json",
                  "{\"version\":\"2.0\",\"url\":\"http://127.0.0.1/x.zip\",\"sha256\":\"ab\"}");
        QSignalSpy changes(h.updater.get(), &Updater::stateChanged);
        h.updater->check();
        // No events are processed between the two calls, so the second one certainly finds the
        // first still under way.
        h.updater->check();
        QVERIFY(waitFor([&] { return h.settled(); }));
        QCOMPARE(h.updater->state().kind, Kind::available);
        QCOMPARE(changes.count(), 2); // checking, then the one result
        QCOMPARE(h.requestsFor("latest.json"), 1);
    }

    void theDailyCheckFollowsItsRules() {
        const QString feed = "{\"version\":\"2.0\",\"url\":\"http://127.0.0.1/x.zip\",\"sha256\":\"ab\"}";
        {
            // Switched off, or a screenshot tour: the stored time is neither read nor written.
            Harness h;
            TestServices services;
            AppModel model(services.make());
            AppSettings off = model.settings();
            off.checkForUpdates = false;
            model.setSettings(off);
            h.updater->checkIfDue(model);
            off.checkForUpdates = true;
            model.setSettings(off);
            // The setting is on again here, so this variable alone has to hold back the check.
            h.environment["NUVIK_SNAPSHOT_DIR"] = "";
            h.updater->checkIfDue(model);
            QCOMPARE(h.lastCheckReads, 0);
            QCOMPARE(h.lastCheckWrites, 0);
            QVERIFY(h.server.requests().empty());
        }
        // A day is 86,400 seconds. From 100,000 to 186,399 is one second short and not due;
        // 186,400 is exactly a day and due. A stored time ahead of the clock gives a negative
        // difference, so no check is made until the clock has passed it by a day.
        struct Case {
            const char* name;
            double last;
            double now;
            bool due;
        } cases[] = {
            {"never checked", 0, 500'000, true},
            {"a day less a second", 100'000, 186'399, false},
            {"exactly a day", 100'000, 186'400, true},
            {"stored time in the future", 200'000, 100'000, false},
        };
        for (const Case& c : cases) {
            // Each case gets its own harness, so the counts of writes and requests start from
            // zero.
            Harness h;
            TestServices services;
            AppModel model(services.make());
            writeText(h.server.root() / "latest.json", feed.toStdString());
            h.lastCheck = c.last;
            h.now = c.now;
            h.updater->checkIfDue(model);
            // The time is written within the call, before the server has answered, so it records
            // that a check was started and not that it succeeded.
            QVERIFY2(h.lastCheckWrites == (c.due ? 1 : 0), c.name);
            if (c.due) {
                QCOMPARE(h.lastCheck, c.now);
                // The automatic check never shows checking; it publishes only `available`.
                QCOMPARE(h.updater->state().kind, Kind::idle);
                QVERIFY2(waitFor([&] { return h.updater->state().kind == Kind::available; }), c.name);
            } else {
                QVERIFY2(h.server.requests().empty(), c.name);
            }
        }
        {
            // Up to date or failing: the automatic check leaves no trace.
            Harness h;
            TestServices services;
            AppModel model(services.make());
            writeText(h.server.root() / "latest.json",
                      "{\"version\":\"1.0\",\"url\":\"http://127.0.0.1/x.zip\",\"sha256\":\"ab\"}");
            h.updater->checkIfDue(model);
            QVERIFY(waitFor([&] { return h.requestsFor("latest.json") == 1; }));
            // The request has reached the server, but its answer may still be on the way. As no
            // signal is expected, the test can only allow some time before looking at the state.
            QTest::qWait(300);
            QCOMPARE(h.updater->state(), Updater::State::idle());
        }
    }

    void anInstallDownloadsReplacesRelaunchesAndQuits() {
        Harness h;
        h.publish("2.0");
        h.updater->check();
        QVERIFY(waitFor([&] { return h.settled(); }));
        QCOMPARE(h.updater->state().kind, Kind::available);
        // Copied out, because the state it comes from is replaced as soon as the install starts.
        const AppRelease release = *h.updater->pendingRelease();

        std::vector<Kind> seen;
        // Connected after the check has settled, so the list holds only the states of the install.
        connect(h.updater.get(), &Updater::stateChanged, [&] { seen.push_back(h.updater->state().kind); });
        h.updater->install(release, std::nullopt);
        QVERIFY(waitFor([&] { return h.quits == 1; }, 60));
        // Only the first and last states are compared, so the test does not depend on how often
        // progress is published in between.
        QCOMPARE(seen.front(), Kind::downloading);
        QCOMPARE(seen.back(), Kind::installing);
        QCOMPARE(readFile(h.dir() / "Apps" / "Nuvik.app" / "nuvik"), std::string("#!/bin/sh\necho 2.0\n"));
        QCOMPARE(h.relaunched, std::vector<fs::path>{h.dir() / "Apps" / "Nuvik.app"});
        // A successful install has no state of its own: the updater stays at installing, since the
        // app is expected to quit. Here quitting is only counted, so the state can still be read.
        QCOMPARE(h.updater->state(), Updater::State::installing(release));
    }

    void refusalsAndFailuresKeepTheRelease() {
        Harness h;
        h.publish("2.0");
        const AppRelease release = h.release();

        // Refused before anything is downloaded.
        const QString games = QStringLiteral("Quit your games first. Nuvik restarts to finish the update.");
        // The second argument of install is a reason not to go ahead. When it is given, the
        // updater goes straight to failed, keeping the release so that the user can try again.
        h.updater->install(release, games);
        QCOMPARE(h.updater->state(), Updater::State::failed(games, release));
        QCOMPARE(*h.updater->pendingRelease(), release);
        QCOMPARE(h.requestsFor("Nuvik.zip"), 0);

        // A checksum that does not match: failed with the core's sentence and the release.
        h.publish("2.0", "files/Nuvik.zip", std::string(64, '0'));
        const AppRelease wrong = h.release();
        // Starts from the failed state the refusal left behind, which must not block a new
        // install.
        h.updater->install(wrong, std::nullopt);
        QVERIFY(waitFor([&] { return h.updater->state().kind == Kind::failed; }, 60));
        QCOMPARE(h.updater->state().message,
                 QStringLiteral("The downloaded update didn't match the published checksum, so it wasn't installed."));
        QCOMPARE(h.updater->state().release, std::optional<AppRelease>(wrong));
        QCOMPARE(h.quits, 0);
        // The checksum is compared before anything is replaced, so the installed app is untouched.
        QCOMPARE(readFile(h.dir() / "Apps" / "Nuvik.app" / "nuvik"), std::string("old"));
    }

    void aSecondInstallWhileDownloadingReturnsAtOnce() {
        Harness h;
        // The first request for the archive stalls after some bytes, so the download lasts a while.
        h.publish("2.0", "stall/1/200/zip/files/Nuvik.zip");
        const AppRelease release = h.release();
        h.updater->install(release, std::nullopt);
        // Waits until the server has seen the request, so that the calls below really fall into
        // the download.
        QVERIFY(waitFor([&] { return h.requestsFor("Nuvik.zip") == 1; }));
        const Updater::State during = h.updater->state();
        QCOMPARE(during.kind, Kind::downloading);
        // None of the three calls may disturb the download. Taken up, the refusal would show
        // failed and the check would show checking, so the state read afterwards covers them all.
        h.updater->install(release, std::nullopt);
        h.updater->install(release, QStringLiteral("refused"));
        h.updater->check();
        QCOMPARE(h.updater->state().kind, Kind::downloading);
        QVERIFY(waitFor([&] { return h.quits == 1; }, 60));
        // The second install was dropped and not queued: the app is replaced and relaunched once.
        QCOMPARE(h.relaunched.size(), std::size_t(1));
    }

    void pendingReleaseFollowsTheState() {
        const AppRelease r{"2.0", {}, *URL::parse("https://x.example/a.zip"), "ab", {}, {}, {}};
        // A release is pending when the state holds one that could still be installed. An update
        // that needs a newer macOS carries its release but is not pending, and a failure is
        // pending only if it kept its release.
        const struct {
            Updater::State state;
            bool pending;
        } cases[] = {
            {Updater::State::idle(), false},
            {Updater::State::checking(), false},
            {Updater::State::upToDate("1.0"), false},
            {Updater::State::needsNewerMacOS(r), false},
            {Updater::State::available(r), true},
            {Updater::State::downloading(r, 0.5), true},
            {Updater::State::installing(r), true},
            {Updater::State::failed("x", r), true},
            {Updater::State::failed("x", std::nullopt), false},
        };
        // The states are put in with present and no check or install is run, so services without
        // any callbacks are enough.
        Updater updater(Updater::Services{});
        for (const auto& c : cases) {
            updater.present(c.state);
            QCOMPARE(updater.pendingRelease().has_value(), c.pending);
        }
    }

    void theModelRefusesWhileAnythingRuns() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        QCOMPARE(model.updateRefusal(), std::optional<QString>());
        const QString games = QStringLiteral("Quit your games first. Nuvik restarts to finish the update.");
        const QString installs =
            QStringLiteral("Wait until the installs under way have finished. Nuvik restarts to finish the update.");
        const Uuid id = Uuid::random();
        // Each case sets one thing that blocks an update. Only a running game gets the sentence
        // about quitting games; every kind of install or preparation gets the one about waiting.
        const struct {
            const char* name;
            std::function<void(AppModel&)> set;
            QString refusal;
        } cases[] = {
            {"a game",
             [&](AppModel& m) {
                 m.setStates({{id, LaunchState::running(42)}});
             },
             games},
            {"one-click setup", [](AppModel& m) { m.setRunningSetup(true); }, installs},
            {"Rosetta", [](AppModel& m) { m.setInstallingRosetta(true); }, installs},
            {"D3DMetal", [](AppModel& m) { m.setImportingD3DMetal(true); }, installs},
            {"engine",
             [](AppModel& m) {
                 m.setEngineProgress(AppModel::EngineProgress{0.1, "x"});
             },
             installs},
            {"setup program", [](AppModel& m) { m.setSetupInstallStatus(QStringLiteral("x")); }, installs},
            {"components",
             [&](AppModel& m) {
                 m.setComponentStatus({{id, QStringLiteral("x")}});
             },
             installs},
            {"preparation", [&](AppModel& m) { m.setPreparing({id}); }, installs},
            {"store launcher",
             [](AppModel& m) {
                 m.setStoreInstallStatus({{GameStore::gog, QStringLiteral("x")}});
             },
             installs},
        };
        for (const auto& c : cases) {
            // A new model for each case, so that what an earlier case set cannot cause the
            // refusal.
            AppModel fresh(services.make());
            c.set(fresh);
            QVERIFY2(fresh.updateRefusal() == std::optional<QString>(c.refusal), c.name);
        }
        // An exited game blocks nothing.
        model.setStates({{id, LaunchState::exited(0)}});
        QVERIFY(!model.gamesRunning());
        QCOMPARE(model.updateRefusal(), std::optional<QString>());
    }
};

QTEST_MAIN(UpdaterTests)
#include "UpdaterTests.moc"
