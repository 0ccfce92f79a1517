// The backend the model makes, the runtime a game runs with, what the discovered runtimes offer,
// discovery with its one-time setup offer, and overlapping discoveries.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QtTest>

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Checks how AppModel finds runtimes, picks one for a game and decides whether to offer the setup.
// Some tests set the list of runtimes by hand, while others let a discovery run in the background
// against real or scripted Wine roots. A new model starts a discovery from the settings on disk,
// so these must be written before it is made, and saving settings starts another. This helper
// describes a runtime without creating any file; its binary path, such as /game/bin/wine, is also
// the id by which games and settings refer to it.
WineRuntime runtimeAt(const std::string& root) {
    WineRuntime runtime;
    runtime.wineBinary = root + "/bin/wine";
    runtime.root = root;
    return runtime;
}

// An install root whose wine prints a version after the pause.
fs::path fakeWineRoot(const fs::path& root, double pauseSeconds) {
    // The pause is written as a decimal, so 3 becomes "sleep 3.000000". It delays the version
    // output and with it the end of the discovery that runs this script.
    writeText(root / "bin" / "wine", "#!/bin/sh\nsleep " + std::to_string(pauseSeconds) + "\necho wine-9.0\n");
    fs::permissions(root / "bin" / "wine", fs::perms::owner_all);
    return root;
}

// Compares the root exactly as it is stored, with no links resolved, so callers pass the path in
// the form the discovery was given.
bool hasRuntimeAt(const AppModel& model, const fs::path& root) {
    return std::any_of(model.runtimes().begin(), model.runtimes().end(),
                       [&](const WineRuntime& r) { return r.root == root; });
}

// Overrides the host's answer for as long as the object lives, also when a failed check leaves the
// test early. The destructor clears the override and does not bring back an earlier one, so two of
// these must not be nested.
struct AppleSilicon {
    explicit AppleSilicon(bool value) { HostInfo::setAppleSiliconOverride(value); }
    ~AppleSilicon() { HostInfo::setAppleSiliconOverride(std::nullopt); }
};

} // namespace

class AppModelRuntimesTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test. The path does not exist, so a record of accepted terms on this
    // machine has no effect on the models.
    void init() { SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record")); }
    // Discoveries still running must not outlive the test's home.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    void backendSearchesTheDefaultRootsThenTheCustomOnes() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        AppSettings settings = model.settings();
        // Listed out of alphabetical order on purpose: the backend must search the roots in the
        // order of the settings, and a sorted list would fail the comparison.
        settings.customRuntimeRoots = {"/custom/b", "/custom/a"};
        model.setSettings(settings);
        const WineBackend backend = model.makeBackend();
        // The expected list starts from what a plain WineBackend searches, so the test does not
        // depend on what the defaults are on this host.
        std::vector<fs::path> expected = WineBackend().installRoots;
        expected.push_back("/custom/b");
        expected.push_back("/custom/a");
        QCOMPARE(backend.installRoots, expected);
        QCOMPARE(backend.managedRuntimesDirectory,
                 std::optional<fs::path>(fs::path(home.supportFolder().toStdString()) / "Runtimes"));
    }

    void aGameRunsWithItsOwnThenItsEnvironmentsThenTheDefaultRuntime() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        auto environment = *model.createEnvironment("Env", runtimeAt("/env"));
        // The order is the game's own choice, then its environment's runtime, then the default,
        // and the first in the list when the wanted one is not there. In the second case /gone is
        // wanted, so the result is /first although the environment has /env: a choice that is gone
        // does not pass to the next level.
        const struct {
            const char* name;
            std::optional<std::string> gameRuntime;
            bool inEnvironment;
            std::optional<std::string> defaultRuntime;
            const char* expected;
        } cases[] = {
            {"own choice", "/game/bin/wine", true, "/default/bin/wine", "/game"},
            {"own choice gone: the first, not the environment's", "/gone/bin/wine", true, "/default/bin/wine",
             "/first"},
            {"environment's", std::nullopt, true, "/default/bin/wine", "/env"},
            {"default without environment", std::nullopt, false, "/default/bin/wine", "/default"},
            {"default gone", std::nullopt, false, "/gone/bin/wine", "/first"},
            {"nothing wanted", std::nullopt, false, std::nullopt, "/first"},
        };
        // The runtime /first is wanted by no case, so getting it means the model fell back. The
        // gone ids are missing from this list.
        model.setRuntimes({runtimeAt("/first"), runtimeAt("/game"), runtimeAt("/env"), runtimeAt("/default")});
        for (const auto& c : cases) {
            // The game is never added to the library; the model works from the object it is
            // handed.
            Game game = makeGame("Game", c.inEnvironment ? std::optional<Uuid>(environment.id) : std::nullopt);
            game.runtimeID = c.gameRuntime;
            AppSettings settings = model.settings();
            settings.defaultRuntimeID = c.defaultRuntime;
            model.setSettings(settings);
            QVERIFY2(model.runtime(game)->root == fs::path(c.expected), c.name);
            QVERIFY2(model.capabilities(game).has_value(), c.name);
        }
        // With no runtimes there is nothing to fall back to, so both questions must come back
        // empty and not fail.
        model.setRuntimes({});
        QVERIFY(!model.runtime(makeGame("Alone")));
        QVERIFY(!model.capabilities(makeGame("Alone")));
    }

    void capabilityQueriesCountExperimentalAsOffered() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        // The three runtimes differ in what they bring: engine has DXMT, toolkit has D3DMetal with
        // frame interpolation, and the plain one has neither.
        WineRuntime engine = runtimeAt("/engine");
        engine.hasDXMT = true;
        WineRuntime toolkit = runtimeAt("/toolkit");
        toolkit.hasD3DMetal = true;
        toolkit.hasFrameInterpolation = true;
        toolkit.architectures = {HostArchitecture::arm64};
        model.setRuntimes({runtimeAt("/plain"), engine, toolkit});
        {
            AppleSilicon host(true);
            // Confirms first that DXMT is experimental here and not fully supported. Without that,
            // the checks below would not show that experimental counts as offered.
            QCOMPARE(model.makeBackend().capabilities(engine).status(GraphicsBackendKind::dxmt).kind,
                     CapabilityStatus::Kind::experimental);
            QVERIFY(model.hasGameEngine());
            QVERIFY(model.hasD3DMetalRuntime());
            // The expected value is worked out from the toolkit's capabilities and not written as
            // true, so the model must agree with the backend whatever it reports on this host.
            QCOMPARE(model.hasFrameGenerationRuntime(),
                     model.makeBackend().capabilities(toolkit).metalFXFrameGeneration.contains(
                         GraphicsBackendKind::d3dMetal));
            QVERIFY(model.hasRuntime(GraphicsBackendKind::wined3dOpenGL));
        }
        {
            // The runtimes are the same as before and just the host has changed, so these answers
            // have to follow the host as well as the list.
            AppleSilicon host(false);
            QVERIFY(!model.hasGameEngine());
            QVERIFY(!model.hasD3DMetalRuntime());
            QVERIFY(!model.hasFrameGenerationRuntime());
        }
        model.setRuntimes({});
        QVERIFY(!model.hasRuntime(GraphicsBackendKind::wined3dOpenGL));
        QVERIFY(!model.hasGameEngine());
    }

    // The offer is spent by the first call of offerSetupIfNeeded, whether or not it opened a
    // sheet. In the third case the guide stays in place, and after it closes a second call still
    // opens nothing.
    void theSetupOfferIsUsedOnce() {
        const struct {
            const char* name;
            bool appleSilicon;
            bool engine;
            std::optional<AppSheet> showing;
            std::optional<AppSheet> expected;
        } cases[] = {
            {"no engine", false, false, std::nullopt, AppSheet::wizard(WizardPage::install)},
            {"engine and Rosetta present", true, true, std::nullopt, std::nullopt},
            {"a sheet is showing", false, false, AppSheet::guide(), AppSheet::guide()},
        };
        for (const auto& c : cases) {
            TemporaryHome home;
            AppSettings accepted(fs::path(home.supportFolder().toStdString()));
            // Version 3 counts as accepted, so the start opens no terms wizard that would be in
            // the way of the sheets checked here.
            accepted.acceptedTermsVersion = 3;
            writeText(fs::path(home.supportFolder().toStdString()) / "settings.json",
                      writeJSON(accepted.encode(), JSONStyle::pretty));
            AppleSilicon host(c.appleSilicon);
            TestServices services;
            AppModel model(services.make());
            QVERIFY2(model.offerSetupAfterDiscovery(), c.name);
            WineRuntime runtime = runtimeAt("/engine");
            runtime.hasDXMT = c.engine;
            model.setRuntimes({runtime});
            // Rosetta is set as installed in all three cases, so a missing engine is the one
            // reason left for an offer.
            model.setRosettaInstalled(true);
            model.setSheet(c.showing);
            model.offerSetupIfNeeded();
            QVERIFY2(model.sheet() == c.expected, c.name);
            QVERIFY2(!model.offerSetupAfterDiscovery(), c.name);
            model.setSheet(std::nullopt);
            model.offerSetupIfNeeded();
            QVERIFY2(!model.sheet(), c.name);
        }
    }

    // This machine as it is: the Wine that the distribution installed is the engine, so the setup is
    // not offered again; a Mac would still ask for DXMT.
    void theSystemsWineIsTheEngineOnThisHost() {
        // The test describes a Linux machine with the distribution's Wine at /usr/bin/wine, and it
        // fails on any other host.
        QVERIFY(!HostInfo::isMac());
        TemporaryHome home;
        AppSettings accepted(fs::path(home.supportFolder().toStdString()));
        accepted.acceptedTermsVersion = 3;
        writeText(fs::path(home.supportFolder().toStdString()) / "settings.json",
                  writeJSON(accepted.encode(), JSONStyle::pretty));
        TestServices services;
        AppModel model(services.make());
        // The offer is used up when the first discovery ends, so this flag turning false tells
        // that the runtimes are in.
        QVERIFY(waitFor([&] { return !model.offerSetupAfterDiscovery(); }, 30));
        QVERIFY(hasRuntimeAt(model, "/usr"));
        QVERIFY(model.hasGameEngine());
        QCOMPARE(model.gameEngine()->wineBinary, fs::path("/usr/bin/wine"));
        QVERIFY(!model.sheet());
        {
            // Nothing but the host changes here: the same Wine without DXMT is no engine on Apple
            // silicon.
            AppleSilicon host(true);
            QVERIFY(!model.hasGameEngine());
        }

        // "Check Again" discovers anew and surveys the setup's steps.
        model.setRuntimes({});
        QVERIFY(!model.hasGameEngine());
        QVERIFY(model.setupStates().empty());
        model.checkForEngine();
        QVERIFY(waitFor([&] { return model.hasGameEngine(); }, 30));
        QVERIFY(waitFor([&] { return !model.setupStates().empty(); }, 30));
        QCOMPARE(model.setupStates().at(SetupRunner::Step::engine).kind, SetupRunner::State::Kind::done);
    }

    // The start searches the slow root, whose Wine takes 3 seconds to answer, and the save then
    // starts a second discovery with the fast root. The second ends first, so the first comes back
    // with older results that must not replace the newer ones.
    void onlyTheNewestDiscoveryPublishes() {
        // On a Mac the distribution's Wine is no engine, so each discovery's offer shows.
        AppleSilicon host(true);
        TemporaryHome home;
        const fs::path dir(home.path().toStdString());
        const fs::path slow = fakeWineRoot(dir / "slow", 3);
        const fs::path fast = fakeWineRoot(dir / "fast", 0);
        AppSettings settings(fs::path(home.supportFolder().toStdString()));
        settings.acceptedTermsVersion = 3;
        // Written to disk before the model exists, because the discovery of the start reads its
        // roots from there.
        settings.customRuntimeRoots = {slow};
        writeText(fs::path(home.supportFolder().toStdString()) / "settings.json",
                  writeJSON(settings.encode(), JSONStyle::pretty));
        TestServices services;
        AppModel model(services.make());
        settings.customRuntimeRoots = {fast};
        model.setSettings(settings);
        model.saveSettings();
        QVERIFY(waitFor([&] { return hasRuntimeAt(model, fast); }));
        // The discovery of the start ends later and is dropped, offer included.
        QVERIFY(model.sheet() == std::optional<AppSheet>(AppSheet::wizard(WizardPage::install)));
        // Closed here so that an offer from the late discovery would open a sheet again and be
        // seen by the last check.
        model.setSheet(std::nullopt);
        // First the slow discovery's worker has to finish, then the events it posted to this
        // thread have to be delivered. Without both steps the checks that nothing changed could
        // pass too early.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!hasRuntimeAt(model, slow));
        QVERIFY(hasRuntimeAt(model, fast));
        QVERIFY(!model.sheet());
    }
};

QTEST_MAIN(AppModelRuntimesTests)
#include "AppModelRuntimesTests.moc"
