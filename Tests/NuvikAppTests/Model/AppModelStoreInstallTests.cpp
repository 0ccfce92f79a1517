// Store launcher installs through the model with stand-in wine scripts and a loopback server in the
// publishers' place: the runtime and environment chosen, the lock, the progress texts, the failure
// with its network check, and the stores' connectivity as the Setup page and a launcher's start ask.
#include "Support/PlayTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Platform/CaptivePortal.h"
#include "Support/StoreTestSupport.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using Status = StoreConnectivity::Status;

namespace {

// Its wineboot exits 1 at once, or once the gate file is gone: the environment's set-up fails before
// any download. Anything else (the version probe) succeeds.
std::string failingWine(const fs::path& gate) {
    // The test on the first argument lets every call but wineboot succeed. For wineboot the script
    // looks for the gate every 0.05 seconds, so a test can hold a set-up open and end it by
    // removing the file. The path stands in single quotes, so it may contain spaces but not a
    // single quote.
    return "#!/bin/sh\n[ \"$1\" = wineboot ] || exit 0\nwhile [ -e '" + gate.string() +
           "' ]; do sleep 0.05; done\nexit 1\n";
}

// Sets an environment up and "installs" Steam where the store looks for it.
const char* installingWine = "#!/bin/sh\n"
                             "steam=\"$WINEPREFIX/drive_c/Program Files (x86)/Steam\"\n"
                             "case \"$1\" in\n"
                             "  wineboot) echo 'WINE REGISTRY Version 2' > \"$WINEPREFIX/system.reg\" ;;\n"
                             "  *SteamSetup.exe) mkdir -p \"$steam\" && printf MZ > \"$steam/steam.exe\" ;;\n"
                             "esac\n"
                             "exit 0\n";

// A model with its own home and services, plus helpers to make runtimes and wait for installs and
// checks. The model is declared last so that it is destroyed before the services and the home it
// was built on.
struct StoreBench {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    explicit StoreBench(bool realProbes = false) {
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        // Has to be set before make(), which builds what the model is given.
        services.realStoreProbes = realProbes;
        model = std::make_unique<AppModel>(services.make());
        // The start-up discovery publishes once; the stand-in runtimes replace what it found.
        QSignalSpy discovered(model.get(), &AppModel::runtimesChanged);
        // Without this wait, a discovery that ends late could replace the runtimes a test has just
        // set. The spy runs the event loop until the signal comes or 30 seconds have passed.
        discovered.wait(30000);
    }

    fs::path dir() const { return fs::path(home.path().toStdString()); }

    // Writes the script as bin/wine in a folder of its own and lets WineBackend describe it. Names
    // must differ within a bench, or a later runtime overwrites the script of an earlier one.
    WineRuntime runtime(const std::string& name, const std::string& script, bool gnuTLS = true,
                        bool webHelper = true) const {
        const fs::path root = dir() / "runtimes" / name;
        writeText(root / "bin" / "wine", script);
        // The script is started as a program, so it needs the execute permission.
        fs::permissions(root / "bin" / "wine", fs::perms::owner_all);
        WineRuntime runtime = WineBackend().makeRuntime(RuntimeKind::custom, root / "bin" / "wine", root);
        // Set by hand after makeRuntime, so a test decides what the runtime offers whatever the
        // folder contains.
        runtime.hasGnuTLS = gnuTLS;
        runtime.hasSteamWebHelperFix = webHelper;
        return runtime;
    }

    // Changes a copy of the current settings, so the other settings stay as they were. Only the id
    // is stored, and passing no runtime clears the default.
    void setDefaultRuntime(const std::optional<WineRuntime>& runtime) {
        AppSettings settings = model->settings();
        settings.defaultRuntimeID = runtime ? std::optional<std::string>(runtime->id()) : std::nullopt;
        model->setSettings(settings);
    }

    // Keeps the model's order, which is why the tests take back() as the environment made last.
    std::vector<WinePrefix> environmentsNamed(const std::string& name) const {
        std::vector<WinePrefix> found;
        for (const WinePrefix& prefix : model->ownPrefixes())
            if (prefix.name == name)
                found.push_back(prefix);
        return found;
    }

    // An install has ended when its store has no status entry any more. That holds for success and
    // failure alike, so the caller still has to look at the alert or the library. It is also true
    // before an install starts.
    bool installEnded(GameStore store, int seconds = 30) {
        return waitFor([&] { return !model->storeInstallStatus().contains(store); }, seconds);
    }
    // Also true when no check has begun, so it is meant to follow the call that starts one.
    bool checksEnded() {
        return waitFor([&] { return !model->checkingStores(); });
    }
};

} // namespace

class AppModelStoreInstallTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The set-up fails in every case, but the environment is made before that and keeps the id of
    // the chosen runtime. Reading that id shows the choice without a download.
    void theRuntimeIsChosenAmongThoseTheStoreCanUse() {
        StoreBench bench;
        // Numbers the runtimes r1, r2 and so on across all cases, so each has its own folder and
        // id.
        int made = 0;
        const auto runtime = [&](bool gnuTLS, bool webHelper = true) {
            // The gate file is never created, so wineboot fails at once.
            return bench.runtime("r" + std::to_string(++made), failingWine(bench.dir() / "no-gate"), gnuTLS, webHelper);
        };
        struct Case {
            const char* name;
            std::vector<WineRuntime> runtimes;
            // Both this and the expected value are positions in the case's list of runtimes. An
            // empty one means that no default is set.
            std::optional<std::size_t> defaultIndex;
            std::size_t expected;
        };
        std::vector<Case> cases;
        {
            const auto lacking = runtime(false);
            cases.push_back({"only a runtime without GnuTLS: still used", {lacking}, std::nullopt, 0});
        }
        {
            const auto a = runtime(false), b = runtime(false, false);
            // The first lacks only GnuTLS and the second lacks the web helper fix too. The default
            // at position 1 still wins, because once none qualifies the choice no longer weighs
            // what is lacking.
            cases.push_back({"none qualifies: the default among all", {a, b}, 1, 1});
        }
        {
            const auto a = runtime(false), b = runtime(true), c = runtime(true);
            // Position 1 qualifies as well and comes earlier, so a result of 2 can come only from
            // the default setting.
            cases.push_back({"the default runtime qualifies: preferred", {a, b, c}, 2, 2});
            const auto d = runtime(false), e = runtime(true), f = runtime(true);
            // The default at position 0 has no GnuTLS and is passed over. Positions 1 and 2 both
            // qualify, and the earlier one is taken.
            cases.push_back({"the default lacks what the store needs: the first that has it", {d, e, f}, 0, 1});
            const auto g = runtime(true, false), h = runtime(true);
            // The first has GnuTLS but not the fix, so for Steam the choice moves on to position
            // 1.
            cases.push_back({"Steam also needs the web helper fix", {g, h}, std::nullopt, 1});
        }
        for (const Case& c : cases) {
            bench.model->setRuntimes(c.runtimes);
            // Clears the setting for a case without a default, so the id from the case before does
            // not linger.
            bench.setDefaultRuntime(c.defaultIndex ? std::optional<WineRuntime>(c.runtimes[*c.defaultIndex])
                                                   : std::nullopt);
            bench.model->installStore(GameStore::steam);
            // The next case installs the same store, and a request made while this install still
            // runs would be ignored.
            QVERIFY2(bench.installEnded(GameStore::steam), c.name);
            const auto steam = bench.environmentsNamed("Steam");
            QVERIFY2(!steam.empty(), c.name);
            // Each case's runtimes are new, so each makes its own environment.
            QCOMPARE(steam.back().runtimeID, std::optional<std::string>(c.runtimes[c.expected].id()));
        }
        // Five cases leave five environments: a failed set-up does not remove the one it made, and
        // none is reused for another runtime.
        QCOMPARE(bench.environmentsNamed("Steam").size(), cases.size());
    }

    void noRuntimeGivesTheGuideAndChangesNothing() {
        StoreBench bench;
        bench.model->setRuntimes({});
        // The checks below do not wait, so the refusal must be complete when this call returns.
        bench.model->installStore(GameStore::gog);
        QVERIFY(bench.model->alert());
        QCOMPARE(bench.model->alert()->title, QStringLiteral("No Wine runtime"));
        QCOMPARE(bench.model->alert()->message, QString::fromUtf8(RuntimeInstallGuide::summary().data()));
        QVERIFY(bench.model->ownPrefixes().empty());
        QVERIFY(bench.model->storeInstallStatus().empty());
        QVERIFY(bench.services.storeProbes->asked().empty());
    }

    // A failure of the set-up, with a second install asked for while the first still runs.
    void aFailedInstallLeavesNoStatusAndChecksThatStoresNetworkOnce() {
        StoreBench bench;
        const fs::path gate = bench.dir() / "gate";
        // With the gate in place before the install starts, wineboot hangs and the first install
        // stays under way for as long as the test needs.
        writeText(gate, "");
        const WineRuntime chosen = bench.runtime("chosen", failingWine(gate));
        const WineRuntime other = bench.runtime("other", failingWine(gate));
        // The chosen runtime is second in the list, so it is the default setting that picks it and
        // not the order.
        bench.model->setRuntimes({other, chosen});
        bench.setDefaultRuntime(chosen);
        // An environment of the store's name made for another runtime is not the store's.
        const auto foreign = bench.model->createEnvironment("Epic Games", other);
        QVERIFY(foreign);

        QSignalSpy statusChanges(bench.model.get(), &AppModel::storeInstallStatusChanged);
        bench.model->installStore(GameStore::epic);
        QCOMPARE(bench.model->storeInstallStatus().at(GameStore::epic),
                 QStringLiteral("Setting up the Epic Games environment\u2026"));
        auto epic = bench.environmentsNamed("Epic Games");
        // One is the environment made above for the other runtime, the other is new. The name
        // alone does not make an environment the store's: its runtime has to match as well.
        QCOMPARE(epic.size(), std::size_t(2));
        QCOMPARE(epic.back().runtimeID, std::optional<std::string>(chosen.id()));

        // A second install while the first runs is ignored: no environment, no alert, no new status.
        const int changesBefore = statusChanges.count();
        bench.model->installStore(GameStore::epic);
        QCOMPARE(bench.environmentsNamed("Epic Games").size(), std::size_t(2));
        QVERIFY(!bench.model->alert());
        QCOMPARE(statusChanges.count(), changesBefore);

        // Lets the waiting wineboot go on to its exit code 1, which fails the install.
        fs::remove(gate);
        QVERIFY(bench.installEnded(GameStore::epic));
        QVERIFY(bench.model->alert());
        QCOMPARE(bench.model->alert()->title, QStringLiteral("Epic Games Launcher was not installed"));
        QCOMPARE(bench.model->alert()->message,
                 QStringLiteral("Launch failed: Wine could not set up the Epic Games environment."));
        QVERIFY(bench.checksEnded());
        // One entry: the failure asks about its own store only, and the ignored second request
        // added no check.
        QCOMPARE(bench.services.storeProbes->asked(), std::vector<GameStore>{GameStore::epic});
        QCOMPARE(bench.model->storeConnectivity().at(GameStore::epic), Status::reachable);
        // Late texts would arrive on later turns of the event loop: the status stays gone.
        QTest::qWait(100);
        QVERIFY(bench.model->storeInstallStatus().empty());

        // Installing again reuses the store's environment for the chosen runtime.
        bench.model->installStore(GameStore::epic);
        QVERIFY(bench.installEnded(GameStore::epic));
        // Still the same two. The gate is gone, so this second attempt failed at once, after
        // finding the environment the first had left.
        QCOMPARE(bench.environmentsNamed("Epic Games").size(), std::size_t(2));
    }

    void aSuccessfulInstallAddsTheLauncherToTheLibrary() {
        StoreBench bench;
        // Answers for the stores' host names, so the installer's address leads to this server and
        // not to the publisher.
        test::LoopbackServer server(test::storeHostNames());
        fs::copy_file(fs::path(NUVIK_WIN_FIXTURES_DIR) / "console.exe", server.root() / "SteamSetup.exe");
        test::routeToFile(server, installerURL(GameStore::steam), "SteamSetup.exe");
        const WineRuntime runtime = bench.runtime("installing", installingWine);
        bench.model->setRuntimes({runtime});

        std::vector<QString> texts;
        // Notes the status at each signal, including repeats. A dash stands for the moment when
        // the store's entry is gone.
        connect(bench.model.get(), &AppModel::storeInstallStatusChanged, this, [&] {
            const auto& status = bench.model->storeInstallStatus();
            texts.push_back(status.contains(GameStore::steam) ? status.at(GameStore::steam) : QStringLiteral("-"));
        });
        bench.model->installStore(GameStore::steam);
        QVERIFY(bench.installEnded(GameStore::steam));
        QVERIFY2(!bench.model->alert(), qPrintable(bench.model->alert() ? bench.model->alert()->message : ""));
        // The set-up text comes twice because it is announced twice before the download begins.
        // The comparison covers every announcement in order, so an added or dropped signal fails
        // it too.
        QCOMPARE(texts, (std::vector<QString>{QStringLiteral("Setting up the Steam environment\u2026"),
                                              QStringLiteral("Setting up the Steam environment\u2026"),
                                              QStringLiteral("Downloading Steam from Valve\u2026"),
                                              QStringLiteral("Installing Steam\u2026"), QStringLiteral("-")}));

        const auto launcher = bench.model->launcherGame(GameStore::steam);
        QVERIFY(launcher);
        QCOMPARE(launcher->name, std::string("Steam"));
        // The new launcher also becomes the selected game.
        QCOMPARE(bench.model->selectedGameID(), std::optional<Uuid>(launcher->id));
        const auto environment = bench.model->prefix(launcher->prefixID);
        QVERIFY(environment);
        QCOMPARE(environment->name, std::string("Steam"));
        QCOMPARE(launcher->executableURL(), environment->path / "drive_c/Program Files (x86)/Steam/steam.exe");
        // A second library opened on the same location finds the game, so it was stored there and
        // is not just held by the model.
        QCOMPARE(GameLibrary(bench.model->settings().libraryLocation).games().size(), std::size_t(1));
        QVERIFY(fs::exists(AppModel::supportDirectory() / "Downloads" / "SteamSetup.exe"));
        // The stores' network is asked about after a failure, not after a success.
        QVERIFY(bench.services.storeProbes->asked().empty());
    }

    void checkingStoresPublishesEveryResult() {
        StoreBench bench;
        QSignalSpy checking(bench.model.get(), &AppModel::checkingStoresChanged);
        // With nothing to check, the checking state is never raised, not even for a moment, so the
        // spy stays at 0.
        bench.model->checkStoreConnectivity({});
        QVERIFY(!bench.model->checkingStores());
        QCOMPARE(checking.count(), 0);

        bench.services.storeProbes->answer(GameStore::ea, Status::blockedByNetwork);
        bench.services.storeProbes->answer(GameStore::gog, Status::offline);
        // Holding the answers back makes the state in between visible: checking is on, the stores
        // have been asked and no result is in.
        bench.services.storeProbes->hold(true);
        const auto all = allCases<GameStore>();
        bench.model->checkStoreConnectivity(all);
        QVERIFY(bench.model->checkingStores());
        // All the stores are asked while none has been answered, so the probes do not wait for one
        // another.
        QVERIFY(waitFor([&] { return bench.services.storeProbes->asked().size() == all.size(); }));
        QVERIFY(bench.model->storeConnectivity().empty());
        bench.services.storeProbes->hold(false);
        QVERIFY(bench.checksEnded());
        const std::map<GameStore, Status> expected{
            {GameStore::steam, Status::reachable},     {GameStore::epic, Status::reachable},
            {GameStore::ea, Status::blockedByNetwork}, {GameStore::ubisoft, Status::reachable},
            {GameStore::gog, Status::offline},         {GameStore::battlenet, Status::reachable}};
        QCOMPARE(bench.model->storeConnectivity(), expected);
        // This check explains nothing itself: the pages do.
        QVERIFY(!bench.model->alert());

        // A later result replaces the store's entry; the others stay.
        bench.services.storeProbes->answer(GameStore::gog, Status::reachable);
        bench.model->checkStoreConnectivity({GameStore::gog});
        QVERIFY(bench.checksEnded());
        QCOMPARE(bench.model->storeConnectivity().at(GameStore::gog), Status::reachable);
        // EA was not part of the second check, so its earlier result has to survive.
        QCOMPARE(bench.model->storeConnectivity().at(GameStore::ea), Status::blockedByNetwork);
    }

    // The core's own probes, with the stores' servers and the control page on loopback.
    void theCoresProbesTellReachableBlockedAndOffline() {
        StoreBench bench(true);
        test::LoopbackServer server(test::storeHostNames());
        writeText(server.root() / "success.html", "<html>Success</html>");
        // The control address is shared by the whole process, so the old value is kept and put
        // back later.
        const URL previousControl = CaptivePortal::probeURL();
        CaptivePortal::setProbeURL(*URL::parse(server.https("files/success.html")));
        test::routeToAnswer(server, serviceURL(GameStore::steam), 200, "{}");
        // The store's address answers with 403 while the control page still loads. The network
        // itself works, then, and the result is blocked and not offline.
        test::routeToAnswer(server, serviceURL(GameStore::epic), 403, "<h1>Web Page Blocked</h1>");
        bench.model->checkStoreConnectivity({GameStore::steam, GameStore::epic});
        QVERIFY(bench.checksEnded());
        QCOMPARE(bench.model->storeConnectivity().at(GameStore::steam), Status::reachable);
        QCOMPARE(bench.model->storeConnectivity().at(GameStore::epic), Status::blockedByNetwork);

        // Nothing answers anywhere: offline, explained at a launcher's start.
        CaptivePortal::setProbeURL(*URL::parse("https://127.0.0.1:1/library/test/success.html"));
        // The store's own host still answers, but it sends the request on to a port where nothing
        // listens. With the control page out of reach too, the result is offline.
        test::routeToRedirect(server, serviceURL(GameStore::battlenet), "https://127.0.0.1:1/");
        // The check for a single launcher raises an alert for a problem, which the check for a
        // list of stores does not.
        bench.model->checkConnectivity(GameStore::battlenet);
        QVERIFY(waitFor([&] { return bench.model->storeConnectivity().contains(GameStore::battlenet); }));
        // Put back only once the result is in, because the check may need the control address
        // until then.
        CaptivePortal::setProbeURL(previousControl);
        QCOMPARE(bench.model->storeConnectivity().at(GameStore::battlenet), Status::offline);
        QCOMPARE(bench.model->alert()->title, QStringLiteral("No internet connection"));
    }

    void aLaunchersCheckExplainsAProblemInAnAlert() {
        StoreBench bench;
        const struct {
            GameStore store;
            Status status;
            QString title; // empty: no alert
        } cases[] = {
            {GameStore::steam, Status::reachable, {}},
            {GameStore::ubisoft, Status::offline, QStringLiteral("No internet connection")},
            {GameStore::epic, Status::blockedByNetwork, QStringLiteral("This network blocks Epic Games Launcher")},
        };
        // Each store appears once in the table. The wait below looks only for an entry, so a
        // repeated store would pass at once on its old result.
        for (const auto& c : cases) {
            // Removes the alert of the case before, which would otherwise be taken for this one's.
            bench.model->setAlert(std::nullopt);
            bench.services.storeProbes->answer(c.store, c.status);
            bench.model->checkConnectivity(c.store);
            QVERIFY(waitFor([&] { return bench.model->storeConnectivity().contains(c.store); }));
            QCOMPARE(bench.model->storeConnectivity().at(c.store), c.status);
            QCOMPARE(bench.model->checkingStores(), false);
            if (c.title.isEmpty()) {
                QVERIFY(!bench.model->alert());
                continue;
            }
            QVERIFY(bench.model->alert());
            QCOMPARE(bench.model->alert()->title, c.title);
            // The explanation is optional and is read only here, after the reachable case, which
            // has no alert, has moved on.
            QCOMPARE(bench.model->alert()->message,
                     QString::fromStdString(*StoreConnectivity::explanation(c.status, c.store)));
        }
    }

    void startingAStoreLauncherChecksItsStore() {
        PlayBench bench;
        bench.services.storeProbes->answer(GameStore::steam, Status::blockedByNetwork);
        const Game game = bench.addGame("Plain");
        bench.playAndRun(game);
        // The game has to end first, or a check that started late would go unnoticed by the next
        // line.
        QVERIFY(bench.finished(game.id));
        QVERIFY(bench.services.storeProbes->asked().empty());

        // Named as the launcher's executable, the same program counts as Steam.
        const Game steam = bench.addGame("steam");
        bench.playAndRun(steam);
        QVERIFY(waitFor([&] { return bench.model->storeConnectivity().contains(GameStore::steam); }));
        QCOMPARE(bench.services.storeProbes->asked(), std::vector<GameStore>{GameStore::steam});
        // The one store asked about was reported as blocked, and its alert names it.
        QCOMPARE(bench.model->alert()->title, QStringLiteral("This network blocks Steam"));
        // The launcher still runs to its end: the check reports the problem but does not stop the
        // start.
        QVERIFY(bench.finished(steam.id));
    }
};

QTEST_MAIN(AppModelStoreInstallTests)
#include "AppModelStoreInstallTests.moc"
