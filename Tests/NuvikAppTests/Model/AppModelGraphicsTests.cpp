// Graphics choices through the model: the upgrade offer, applying a choice (with a new environment
// when the runtime differs), compatibility mode, the play modes, declining frame generation, and a
// failed save.
#include "Support/PlayTestSupport.h"

#include <QtTest>

#include "NuvikCore/Platform/HostInfo.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// The two sets of traits differ in what they can gain: a Direct3D 11 game with no DLSS use, and a
// Direct3D 12 game that can generate frames.
const GameTraits dx11Traits{DirectXUsage::d3d11, PEMachine::x64, DLSSUsage{}};
const GameTraits frameGenerationTraits{DirectXUsage::d3d12, PEMachine::x64, DLSSUsage::frameGeneration};

// A second stand-in wine that offers DXMT (and MetalFX), or D3DMetal with frame generation.
WineRuntime metalRuntime(PlayBench& bench, const std::string& name, bool dxmt) {
    // Each name gets its own folder, and so its own wine path, which keeps the runtimes
    // distinguishable by id.
    const fs::path root = bench.home.path().toStdString() + "/" + name;
    writeText(root / "bin" / "wine", fakeWineScript);
    // A freshly written text file is not executable, and the script has to run when an environment
    // is initialised with this runtime.
    fs::permissions(root / "bin" / "wine", fs::perms::owner_all);
    // Starts from the bench's runtime, so fields not set below keep values that already work on
    // the bench.
    WineRuntime runtime = bench.runtime;
    runtime.wineBinary = root / "bin" / "wine";
    runtime.root = root;
    runtime.version = "9.0";
    runtime.hasNVNGX = true;
    // One flag selects between two exclusive kinds: true gives DXMT alone, false gives D3DMetal
    // together with frame interpolation.
    runtime.hasDXMT = dxmt;
    runtime.hasD3DMetal = !dxmt;
    runtime.hasFrameInterpolation = !dxmt;
    return runtime;
}

} // namespace

class AppModelGraphicsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the other tests, so they all see Apple silicon whatever
    // machine they run on.
    void initTestCase() { HostInfo::setAppleSiliconOverride(true); }

    void upgradeOffers() {
        struct Case {
            const char* name;
            GraphicsBackendKind current;
            // Which runtime the game names: 0 the plain one, 1 the DXMT one, 2 the D3DMetal one.
            int gameRuntime;
            bool declined;
            bool forceDX11;
            bool frameGenerationTraits;
            bool offered;
        };
        // The rows come in pairs that differ in little. DXMT with runtime 1 gets no offer, but
        // with runtime 0, which lacks DXMT, it does. Having declined frame generation silences the
        // offer on D3DMetal, yet not in compatibility mode, where a faster path is still worth
        // offering.
        const Case cases[] = {
            {"compatibility mode, DXMT chosen", GraphicsBackendKind::wined3dOpenGL, 0, false, false, false, true},
            {"already on DXMT that works", GraphicsBackendKind::dxmt, 1, false, false, false, false},
            {"DXMT unavailable with its runtime", GraphicsBackendKind::dxmt, 0, false, false, false, true},
            {"frame generation not yet running", GraphicsBackendKind::dxmt, 1, false, false, true, true},
            {"frame generation running", GraphicsBackendKind::d3dMetal, 2, false, false, true, false},
            {"frame generation blocked by -dx11", GraphicsBackendKind::d3dMetal, 2, false, true, true, true},
            {"declined, on a Metal path", GraphicsBackendKind::d3dMetal, 2, true, false, true, false},
            {"declined, in compatibility mode", GraphicsBackendKind::wined3dOpenGL, 0, true, false, true, true},
        };
        PlayBench bench;
        const WineRuntime dxmt = metalRuntime(bench, "dxmt-wine", true);
        const WineRuntime d3dMetal = metalRuntime(bench, "d3dmetal-wine", false);
        bench.model->setRuntimes({bench.runtime, dxmt, d3dMetal});
        // The order has to match the numbers used in gameRuntime, which indexes this array.
        const WineRuntime named[] = {bench.runtime, dxmt, d3dMetal};
        for (const Case& c : cases) {
            // The game is changed in memory and not saved; upgradeChoice() works from the record
            // it is given.
            Game game = bench.addGame("Upgrade");
            game.graphics.backend = c.current;
            game.runtimeID = named[c.gameRuntime].id();
            game.declinedFrameGeneration = c.declined;
            game.graphics.forceDX11 = c.forceDX11;
            const GameTraits& traits = c.frameGenerationTraits ? frameGenerationTraits : dx11Traits;
            const auto offer = bench.model->upgradeChoice(game, traits);
            // Row five, for example, has DXMT working but traits with frame generation, so an
            // offer is due; row two has the same backend and runtime with the Direct3D 11 traits,
            // and none is.
            QVERIFY2(offer.has_value() == c.offered, c.name);
            if (offer)
                QCOMPARE(offer->frameGeneration, c.frameGenerationTraits);
        }
        Game game = bench.addGame("Generation");
        QVERIFY(bench.model->frameGenerationChoice(game, frameGenerationTraits));
        QVERIFY(!bench.model->frameGenerationChoice(game, dx11Traits));
    }

    void anEnvironmentWhoseRuntimeIsGoneHasNoCandidates() {
        PlayBench bench;
        Game game = bench.addGame("Orphan");
        WinePrefix gone = bench.prefix;
        // Replaces the whole list, so the runtime the bench's environment was made with is no
        // longer installed while another one is.
        bench.model->setRuntimes({metalRuntime(bench, "dxmt-wine", true)});
        const auto choice = bench.model->graphicsChoice(game, gone.id, dx11Traits);
        // The DXMT runtime is not put forward in its place: the environment is tied to its own
        // runtime, so the choice is empty and the backend falls back to WineD3D.
        QVERIFY(!choice.runtime);
        QCOMPARE(choice.backend, GraphicsBackendKind::wined3dOpenGL);
    }

    void applyingAChoiceKeepsOrMakesTheEnvironment() {
        PlayBench bench;
        const WineRuntime dxmt = metalRuntime(bench, "dxmt-wine", true);
        bench.model->setRuntimes({bench.runtime, dxmt});

        // Same runtime as the environment: only the settings change.
        Game same = bench.addGame("Same");
        // Names the runtime the environment already uses. This is redundant, and applying the
        // choice clears it again.
        same.runtimeID = bench.runtime.id();
        // These settings are moved away from the expected results, so the checks below show which
        // ones a choice resets and which it keeps.
        same.graphics.dlss = true;
        same.graphics.syncMode = SyncMode::off;
        same.graphics.advertiseAVX = false;
        same.graphics.forceDX11 = true;
        bench.model->setGraphics(
            GraphicsDefaults::Choice{bench.runtime, GraphicsBackendKind::d3dMetal, "why", false, false, true}, same);
        Game stored = *bench.model->game(same.id);
        QCOMPARE(stored.prefixID, bench.prefix.id);
        QVERIFY(!stored.runtimeID);
        QCOMPARE(stored.graphics.backend, GraphicsBackendKind::d3dMetal);
        // DLSS stays as the user had it, while -dx11, the sync mode and the AVX setting return to
        // what suits the new choice.
        QVERIFY(stored.graphics.dlss);
        QVERIFY(!stored.graphics.forceDX11);
        QCOMPARE(stored.graphics.syncMode, SyncMode::default_);
        QVERIFY(stored.graphics.advertiseAVX);

        // Another runtime: a new environment named after the game and the backend, initialised.
        const Game alpha = bench.addGame("Alpha");
        // The environment uses bench.runtime and the choice names another one, so the game is
        // moved to a new environment and the old one is left alone.
        bench.model->setGraphics(GraphicsDefaults::Choice{dxmt, GraphicsBackendKind::dxmt, "why", true, true, false},
                                 alpha);
        stored = *bench.model->game(alpha.id);
        const auto environment = bench.model->prefix(stored.prefixID);
        QVERIFY(environment);
        QCOMPARE(environment->name, std::string("Alpha (DXMT)"));
        QCOMPARE(environment->runtimeID, std::optional<std::string>(dxmt.id()));
        QVERIFY(stored.graphics.forceDX11);
        QVERIFY(stored.graphics.dlss);
        // Initialisation is tracked under the environment's id, so an entry here shows that it was
        // started.
        QVERIFY(bench.model->states().count(environment->id));
        // Other games may still use the previous environment, so changing the graphics of one must
        // not remove it.
        QVERIFY(bench.model->prefix(bench.prefix.id));
        QVERIFY(bench.finished(environment->id));

        // No runtime: nothing happens.
        const Game untouched = bench.addGame("Untouched");
        // A default-constructed choice has no runtime. The whole record is compared, so any field
        // written by mistake would show.
        bench.model->setGraphics(GraphicsDefaults::Choice{}, untouched);
        QCOMPARE(*bench.model->game(untouched.id), untouched);
    }

    void playModesCompatibilityAndDeclining() {
        PlayBench bench;
        struct Case {
            PlayMode mode;
            FrameRateCap cap;
            std::optional<double> factor;
        };
        // The order matters: sharp sets a factor of 2.0 first, so the modes after it have to clear
        // it and not merely leave it unset.
        const Case cases[] = {
            {PlayMode::sharp, FrameRateCap::displayMaximum(), 2.0},
            {PlayMode::batterySaver, FrameRateCap::fixed(60), std::nullopt},
            {PlayMode::balanced, FrameRateCap::displayMaximum(), std::nullopt},
        };
        const Game game = bench.addGame("Modes");
        for (const Case& c : cases) {
            // Each step starts from the record stored by the step before, as switching modes one
            // after another would.
            bench.model->setPlayMode(c.mode, *bench.model->game(game.id));
            QCOMPARE(bench.model->game(game.id)->graphics.frameRateCap, c.cap);
            QCOMPARE(bench.model->game(game.id)->graphics.metalFXSpatialFactor, c.factor);
        }

        // Brings back the 2.0 factor, so that its absence after compatibility mode is the work of
        // that call.
        bench.model->setPlayMode(PlayMode::sharp, *bench.model->game(game.id));
        Game onMetal = *bench.model->game(game.id);
        // The Metal backend is set on a copy that is not saved separately; setCompatibilityMode()
        // takes the game as passed.
        onMetal.graphics.backend = GraphicsBackendKind::dxmt;
        bench.model->setCompatibilityMode(true, onMetal);
        QCOMPARE(bench.model->game(game.id)->graphics.backend, GraphicsBackendKind::wined3dOpenGL);
        QVERIFY(!bench.model->game(game.id)->graphics.metalFXSpatialFactor);

        // The console program shows no Direct3D use, so there is nothing faster to switch back to.
        bench.model->setCompatibilityMode(false, *bench.model->game(game.id));
        QCOMPARE(bench.model->alert()->title, QStringLiteral("No faster graphics for this game"));
        QCOMPARE(bench.model->alert()->message,
                 QStringLiteral("The installed game engine has no Metal path for this game's DirectX version. ") +
                     QString::fromUtf8(GraphicsDefaults::noUsageReason.data()));
        // With nothing to switch to, the setting stays on, so the game keeps a backend it can
        // start with.
        QCOMPARE(bench.model->game(game.id)->graphics.backend, GraphicsBackendKind::wined3dOpenGL);

        bench.model->declineFrameGeneration(*bench.model->game(game.id));
        QVERIFY(bench.model->game(game.id)->declinedFrameGeneration);

        // A record that cannot be stored: the alert, and the library keeps the old one.
        const Game before = *bench.model->game(game.id);
        Game unstorable = before;
        // Not valid UTF-8, so the save is refused.
        unstorable.notes = "\xff\xfe";
        bench.model->setAlert(std::nullopt);
        bench.model->setPlayMode(PlayMode::batterySaver, unstorable);
        QCOMPARE(bench.model->alert()->title, QStringLiteral("Could not save game"));
        // The change is dropped as a whole: neither the battery saver cap nor the bad notes reach
        // the model's copy.
        QCOMPARE(*bench.model->game(game.id), before);
    }
};

QTEST_MAIN(AppModelGraphicsTests)
#include "AppModelGraphicsTests.moc"
