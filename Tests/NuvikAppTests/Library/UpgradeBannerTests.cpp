// The upgrade banner: its texts for each kind of offer, when it says a new
// environment is made, and on screen with the model's offers, the switch and
// "Not now".
#include "Support/PlayTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "../Kit/KitTestSupport.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Library/UpgradeBanner.h"
#include "NuvikCore/Platform/HostInfo.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Only the API differs in what drives the offer: Direct3D 11 with no DLSS feature leads to the
// DXMT offer in the switching test.
const GameTraits dx11Traits{DirectXUsage::d3d11, PEMachine::x64, DLSSUsage{}};
// The DLSS flag is what makes the model offer frame generation for a game whose backend is already
// D3DMetal.
const GameTraits frameGenerationTraits{DirectXUsage::d3d12, PEMachine::x64, DLSSUsage::frameGeneration};

// The root is taken two levels above the binary, so "/opt/dxmt/bin/wine" gives "/opt/dxmt".
// Nothing is written to disk, so these runtimes suit the text functions and not a launch.
WineRuntime runtimeAt(const std::string& path, const std::string& version) {
    WineRuntime runtime;
    runtime.wineBinary = path;
    runtime.root = fs::path(path).parent_path().parent_path();
    runtime.version = version;
    return runtime;
}

// Builds a record only; its folder is not created. An empty runtime ID stands for an environment
// that was never tied to a runtime, which the table below treats as a case of its own.
WinePrefix environmentOn(std::optional<std::string> runtimeID) {
    return WinePrefix(Uuid::random(), "Env", "/envs/env", std::move(runtimeID), "win64", Date::now(),
                      PrefixOrigin::nuvik);
}

// A second stand-in wine that offers DXMT, or D3DMetal with frame generation.
WineRuntime metalRuntime(PlayBench& bench, const std::string& name, bool dxmt) {
    // Each name gets its own folder in the bench's home, so the new runtime differs from the
    // bench's in binary and root.
    const fs::path root = bench.home.path().toStdString() + "/" + name;
    writeText(root / "bin" / "wine", fakeWineScript);
    // The script is started as a program, so it needs the execute bit that a plainly written file
    // lacks.
    fs::permissions(root / "bin" / "wine", fs::perms::owner_all);
    // Starting from a copy keeps every field not set below equal to the bench's runtime.
    WineRuntime runtime = bench.runtime;
    runtime.wineBinary = root / "bin" / "wine";
    runtime.root = root;
    runtime.version = "9.0";
    runtime.hasNVNGX = true;
    runtime.hasDXMT = dxmt;
    // The two feature sets exclude each other: with dxmt true the runtime has DXMT and neither
    // D3DMetal nor frame interpolation, with false the reverse. A test can therefore tell which
    // feature led to an offer.
    runtime.hasD3DMetal = !dxmt;
    runtime.hasFrameInterpolation = !dxmt;
    return runtime;
}

// Puts the banner in a real window, because isVisible() is false for a child whose window is not
// shown. The layout makes the window the banner's parent, so the raw pointer stays valid as long
// as the Host does. The model is held elsewhere and has to outlive the Host, which is why the
// tests declare their bench first.
struct Host {
    QWidget window;
    UpgradeBanner* banner;
    explicit Host(AppModel& model) {
        // A plain QWidget paints its palette's window colour only when asked to; the snapshots
        // would otherwise lack the dark backdrop.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Color::backdropBlack);
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(36, 24, 36, 24);
        banner = new UpgradeBanner(model);
        layout->addWidget(banner);
        // The stretch takes the spare height, so the banner sits at the top at its own height and
        // is not pulled to fill the window.
        layout->addStretch(1);
        window.resize(820, 220);
        window.show();
    }
};

} // namespace

// The first test calls the text functions directly with hand-made choices, while the other two let
// the model work out the offer from runtimes and traits and then press the banner's buttons. After
// each press the game is read from the model again and handed back to the banner.
class UpgradeBannerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the tests. The override is process-wide and stays in force for
    // all of them, so the offers do not depend on the processor of the machine.
    void initTestCase() {
        useApplicationTheme();
        HostInfo::setAppleSiliconOverride(true);
    }

    void textsForEachOffer() {
        const WineRuntime dxmtRuntime = runtimeAt("/opt/dxmt/bin/wine", "9.0");
        Game game(Uuid::random(), "Portal 2", "/games/portal", "portal2.exe");
        // The backend the game has now; the expected message names it as the slow one.
        game.graphics.backend = GraphicsBackendKind::wined3dOpenGL;

        GraphicsDefaults::Choice faster;
        faster.runtime = dxmtRuntime;
        faster.backend = GraphicsBackendKind::dxmt;
        faster.reason = "DXMT runs Direct3D 11 on Metal.";
        // The choices are copied from one another, so each differs from the first only in the
        // fields set after the copy. This one keeps the DXMT reason, which the checks on its
        // message do not look for.
        GraphicsDefaults::Choice generation = faster;
        generation.backend = GraphicsBackendKind::d3dMetal;
        generation.frameGeneration = true;
        GraphicsDefaults::Choice noRuntime = faster;
        // The backend stays DXMT while the runtime is gone: there is still something to announce,
        // but nothing to switch to.
        noRuntime.runtime.reset();

        // Built from the runtime's own display name, so the check follows that name's format and
        // fixes only the wording around it.
        const QString environmentLine = QStringLiteral("Switching makes a new environment on ") +
                                        QString::fromStdString(dxmtRuntime.displayName()) +
                                        QStringLiteral(". The current environment stays on disk with its saves.");
        // An empty switchTitle means that no button is expected. newEnvironment says whether the
        // line about the new environment must be there.
        struct Case {
            const char* name;
            GraphicsDefaults::Choice choice;
            std::optional<WinePrefix> environment;
            QString symbol;
            QString headline;
            bool newEnvironment;
            std::optional<QString> switchTitle;
            bool decline;
        };
        // The environment's runtime ID is compared with the offered runtime's. "/usr/bin/wine"
        // differs from it, so a new environment is announced; the same ID needs none; a missing
        // record or a missing ID counts as different.
        const std::vector<Case> cases{
            {"DXMT, another runtime", faster, environmentOn("/usr/bin/wine"), "bolt.fill", "Faster graphics available",
             true, "Switch to DXMT", false},
            {"DXMT, the same runtime", faster, environmentOn(dxmtRuntime.id()), "bolt.fill",
             "Faster graphics available", false, "Switch to DXMT", false},
            {"no environment record", faster, std::nullopt, "bolt.fill", "Faster graphics available", true,
             "Switch to DXMT", false},
            {"an environment without a runtime", faster, environmentOn(std::nullopt), "bolt.fill",
             "Faster graphics available", true, "Switch to DXMT", false},
            {"frame generation", generation, environmentOn(dxmtRuntime.id()), "square.stack.3d.forward.dottedline.fill",
             "Frame generation available", false, "Switch to D3DMetal", true},
            // Nothing to switch to: neither the line nor the button.
            {"no runtime named", noRuntime, environmentOn("/usr/bin/wine"), "bolt.fill", "Faster graphics available",
             false, std::nullopt, false},
            {"no runtime, no environment runtime", noRuntime, environmentOn(std::nullopt), "bolt.fill",
             "Faster graphics available", false, std::nullopt, false},
        };
        // The row's name is the failure message, since the line number is the same for every row.
        // A failed check leaves the function, so later rows are then not tried.
        for (const Case& c : cases) {
            const UpgradeBannerText text = upgradeBannerText(game, c.choice, c.environment);
            QVERIFY2(text.symbol == c.symbol, c.name);
            QVERIFY2(text.headline == c.headline, c.name);
            QVERIFY2(text.environmentLine.has_value() == c.newEnvironment, c.name);
            // The check above has shown that the line exists exactly when it is expected, so the
            // dereference is sound here.
            if (c.newEnvironment)
                QCOMPARE(*text.environmentLine, environmentLine);
            QVERIFY2(text.switchTitle == c.switchTitle, c.name);
            QVERIFY2(text.offersDecline == c.decline, c.name);
        }

        // Three parts are joined: the game's name, the display name of its present backend and the
        // choice's reason.
        QCOMPARE(upgradeBannerText(game, faster, std::nullopt).message,
                 QStringLiteral("Portal 2 is set to WineD3D (OpenGL), which is far "
                                "slower than Metal. DXMT runs "
                                "Direct3D 11 on Metal."));
        QVERIFY(upgradeBannerText(game, generation, std::nullopt)
                    .message.startsWith(QStringLiteral("Portal 2 ships NVIDIA DLSS Frame Generation. On D3DMetal 4")));
        QVERIFY(upgradeBannerText(game, generation, std::nullopt)
                    .message.endsWith(QStringLiteral("Not yet tested in a game in Nuvik.")));

        // With neither an environment nor a runtime the answer is no: the missing target outweighs
        // the missing environment. The same empty environment with a runtime to go to gives yes in
        // the table above.
        QVERIFY(!upgradeNeedsNewEnvironment(std::nullopt, noRuntime));
        QCOMPARE(upgradeTargetName(GraphicsBackendKind::dxmt), QStringLiteral("DXMT"));
        QCOMPARE(upgradeTargetName(GraphicsBackendKind::d3dMetal), QStringLiteral("D3DMetal"));
        // A backend that is neither of the two targets also gives the D3DMetal name, so the name
        // alone does not prove which backend was passed.
        QCOMPARE(upgradeTargetName(GraphicsBackendKind::wined3dVulkan), QStringLiteral("D3DMetal"));
    }

    void switchingTakesTheOfferAndTheBannerGoes() {
        PlayBench bench;
        const WineRuntime dxmt = metalRuntime(bench, "dxmt-wine", true);
        // Both runtimes are known to the model, so the offer can point to one that the game's
        // environment does not use.
        bench.model->setRuntimes({bench.runtime, dxmt});
        Game game = bench.addGame("Portal");
        Host host(*bench.model);

        // Before the traits are known, and for an application: no banner.
        host.banner->setGame(game);
        QVERIFY(!host.banner->isVisible());
        grabToSnapshot(host.window, QStringLiteral("UpgradeBanner-empty"));
        bench.model->setTraits({{game.id, dx11Traits}});
        // The copy keeps the game's ID, so the traits just set apply to it too and only isApp can
        // be what hides the banner.
        Game app = game;
        app.isApp = true;
        host.banner->setGame(app);
        QVERIFY(!host.banner->isVisible());

        host.banner->setGame(game);
        QVERIFY(host.banner->isVisible());
        QCOMPARE(host.banner->headline()->text(), QStringLiteral("Faster graphics available"));
        QCOMPARE(host.banner->switchButton()->text(), QStringLiteral("Switch to DXMT"));
        QVERIFY(host.banner->switchButton()->isVisible());
        QVERIFY(!host.banner->notNowButton()->isVisible());
        QVERIFY(host.banner->environmentLine()->isVisible());
        grabToSnapshot(host.window, QStringLiteral("UpgradeBanner-faster"));

        // Counted before the click, because the switch has to add exactly one environment and
        // leave the old one in place.
        const std::size_t environments = bench.model->prefixes().size();
        host.banner->switchButton()->click();
        // The click changes the model's record, not the local copy, so the game is read again.
        // Nothing is waited for: the switch is complete when click() returns.
        const Game switched = *bench.model->game(game.id);
        QCOMPARE(switched.graphics.backend, GraphicsBackendKind::dxmt);
        QCOMPARE(bench.model->prefixes().size(), environments + 1);
        QCOMPARE(bench.model->prefix(switched.prefixID)->runtimeID, std::optional(dxmt.id()));
        host.banner->setGame(switched);
        QVERIFY(!host.banner->isVisible());
    }

    void notNowDeclinesFrameGeneration() {
        PlayBench bench;
        const WineRuntime d3dMetal = metalRuntime(bench, "d3dmetal-wine", false);
        bench.model->setRuntimes({bench.runtime, d3dMetal});
        Game game = bench.addGame("Cyberpunk");
        // With D3DMetal already set there is no faster backend to announce, which leaves frame
        // generation as the offer.
        game.graphics.backend = GraphicsBackendKind::d3dMetal;
        game.graphics.forceDX11 = true;
        // The change goes into the library first and the model's list is then refilled from it, so
        // both hold the same record before the banner acts on it.
        bench.model->library().update(game);
        bench.model->setGames(bench.model->library().games());
        game = *bench.model->game(game.id);
        bench.model->setTraits({{game.id, frameGenerationTraits}});
        Host host(*bench.model);
        host.banner->setGame(game);
        QVERIFY(host.banner->isVisible());
        QCOMPARE(host.banner->headline()->text(), QStringLiteral("Frame generation available"));
        QCOMPARE(host.banner->switchButton()->text(), QStringLiteral("Switch to D3DMetal"));
        QVERIFY(host.banner->notNowButton()->isVisible());
        grabToSnapshot(host.window, QStringLiteral("UpgradeBanner-full"));

        host.banner->notNowButton()->click();
        const Game declined = *bench.model->game(game.id);
        QVERIFY(declined.declinedFrameGeneration);
        host.banner->setGame(declined);
        // Declining rules out this one kind of offer, so a banner with another offer would still
        // be right. The choice is read only when the banner is visible.
        QVERIFY(!host.banner->isVisible() || !host.banner->choice()->frameGeneration);
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(UpgradeBannerTests)
#include "UpgradeBannerTests.moc"
