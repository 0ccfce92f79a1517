// The game-engine card: what it shows for each state of the model by table, and a picture of the
// card while the engine is missing.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QPushButton>
#include <QtTest>

#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Setup/EngineCard.h"
#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/HostInfoScope.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using Block = EngineCardContent::Block;

namespace {

// One package makes the whole manifest. The id and the two sizes vary because the card's result
// depends on them: the sizes end up in the caption, and the id is matched against the installed
// packages.
ComponentManifest manifestOf(std::string id, std::int64_t download, std::int64_t installed) {
    // Dereferencing the parsed URL needs a literal that parses. The fields assigned below replace
    // their fillers, and the other values are not checked by any test here.
    RuntimePackage package{"", "", "", *URL::parse("https://example.com/e"), std::string(64, 'a'), 0, 0, std::nullopt};
    package.id = std::move(id);
    package.name = "Nuvik Engine";
    package.version = "9.2-dxmt";
    package.downloadBytes = download;
    package.installedBytes = installed;
    ComponentManifest manifest;
    manifest.runtimes = {package};
    return manifest;
}

} // namespace

class EngineCardTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test, so every card is built, measured and drawn
    // with the theme's styling.
    void initTestCase() { Theme::applyTheme(*qApp); }

    // Calls engineCardContent directly, without a widget or model. Most inputs are copies of an
    // earlier one with a fact or two changed, so a different result comes from that change.
    void engineCardRules() {
        const QString noAddress = QStringLiteral("This copy of Nuvik was built without a download address for the game "
                                                 "engine. Install it from a package file instead.");
        // With neither a manifest nor an error the answer is still pending, hence checking. The
        // status is separate from the block and stays "Required" until an engine exists.
        EngineCardInputs none;
        QCOMPARE(engineCardContent(none).block, Block::checking);
        QCOMPARE(engineCardContent(none).status, QStringLiteral("Required"));

        EngineCardInputs offer;
        // Sizes are shown in decimal units: 412,000,000 / 1,000,000 gives 412 MB and 1,300,000,000
        // / 1,000,000,000 gives 1.3 GB. Binary units would give about 393 and 1.2.
        offer.manifest = manifestOf("engine-9.2", 412'000'000, 1'300'000'000);
        auto c = engineCardContent(offer);
        QCOMPARE(c.block, Block::offer);
        QCOMPARE(c.packageCaption, QStringLiteral("412 MB download, 1.3 GB on disk."));
        QCOMPARE(c.installButton, std::optional<QString>("Install"));

        // An engine is present but the manifest's package id is not among the installed ones, so
        // the same offer becomes an update. The label shows the running engine, 9.1, not the
        // offered 9.2.
        EngineCardInputs update = offer;
        update.hasEngine = true;
        update.engineRuntimeName = QStringLiteral("Nuvik Engine 9.1");
        c = engineCardContent(update);
        QCOMPARE(c.installButton, std::optional<QString>("Install Update"));
        QCOMPARE(c.installedLabel, std::optional<QString>("Nuvik Engine 9.1"));
        QCOMPARE(c.status, QStringLiteral("Installed"));

        EngineCardInputs installed = update;
        // The id "engine-9.2" now equals the manifest's, which removes the button and replaces the
        // sizes with the version.
        installed.installedPackages = {"engine-9.2"};
        c = engineCardContent(installed);
        QCOMPARE(c.packageCaption, QStringLiteral("Installed. Version 9.2-dxmt."));
        QVERIFY(!c.installButton);

        EngineCardInputs empty;
        // A manifest that arrived without any runtime has nothing to offer and is treated like one
        // that has not arrived.
        empty.manifest = ComponentManifest{};
        QCOMPARE(engineCardContent(empty).block, Block::checking);

        EngineCardInputs failed;
        // Without a download address another fetch could not succeed, so the error appears as a
        // caution and without a retry.
        failed.manifestError = noAddress;
        c = engineCardContent(failed);
        QCOMPARE(c.block, Block::failure);
        QVERIFY(c.errorIsCaution);
        QVERIFY(!c.tryAgain);
        // Once an engine is installed, the missing address no longer matters to the user and the
        // block disappears.
        failed.hasEngine = true;
        QCOMPARE(engineCardContent(failed).block, Block::none);
        // With an address configured, a failed fetch is shown even though an engine is installed,
        // this time as a real error that can be retried.
        failed.hasComponentsURL = true;
        failed.manifestError = QStringLiteral("The server did not answer.");
        c = engineCardContent(failed);
        QCOMPARE(c.block, Block::failure);
        QVERIFY(!c.errorIsCaution);
        QVERIFY(c.tryAgain);

        // Progress outranks both the manifest and the error, which are set here on purpose. The
        // fraction passes through unchanged.
        EngineCardInputs running = offer;
        running.manifestError = noAddress;
        running.progress = AppModel::EngineProgress{0.3, QStringLiteral("Downloading…")};
        c = engineCardContent(running);
        QCOMPARE(c.block, Block::installing);
        QCOMPARE(c.fraction, 0.3);
    }

    void offTheMacTheCardGuidesToWine() {
        // The length is passed along with the data, so the conversion does not depend on a
        // terminating zero.
        const QString guide = QString::fromUtf8(RuntimeInstallGuide::linuxSummary.data(),
                                                static_cast<qsizetype>(RuntimeInstallGuide::linuxSummary.size()));
        const struct {
            const char* name;
            bool hasEngine;
            std::optional<AppModel::EngineProgress> progress;
            // Adds a manifest, an error and a components address together, the inputs that lead to
            // an offer or a failure in engineCardRules.
            bool withManifest;
            Block block;
            QString status;
            std::optional<QString> installedLabel;
        } cases[] = {
            {"no Wine", false, std::nullopt, false, Block::guide, "Required", std::nullopt},
            // A manifest or its error never turns into a package offer or a fetch failure here.
            {"no Wine, a manifest anyway", false, std::nullopt, true, Block::guide, "Required", std::nullopt},
            {"the system's Wine", true, std::nullopt, true, Block::none, "Installed",
             QStringLiteral("Wine 8.0 (Debian 8.0~repack-4)")},
            {"a package file being unpacked", false, AppModel::EngineProgress{0.5, QStringLiteral("Unpacking x…")},
             false, Block::installing, "Required", std::nullopt},
        };
        for (const auto& c : cases) {
            EngineCardInputs in;
            // This input selects the system's Wine instead of a downloadable package. It is set in
            // every row, while the final check after the loop leaves it at its default.
            in.systemWine = true;
            in.hasEngine = c.hasEngine;
            in.progress = c.progress;
            if (c.withManifest) {
                in.manifest = manifestOf("engine-9.2", 412'000'000, 1'300'000'000);
                in.manifestError = QStringLiteral("The server did not answer.");
                in.hasComponentsURL = true;
            }
            if (c.hasEngine)
                in.engineRuntimeName = QStringLiteral("Wine 8.0 (Debian 8.0~repack-4)");
            const auto content = engineCardContent(in);
            QVERIFY2(content.block == c.block, c.name);
            QCOMPARE(content.status, c.status);
            // Readiness follows the engine alone: the unpacking row shows progress but is not
            // ready yet.
            QCOMPARE(content.ready, c.hasEngine);
            QCOMPARE(content.installedLabel, c.installedLabel);
            QVERIFY2(!content.installButton, c.name);
            QVERIFY2(!content.tryAgain, c.name);
            // "Check Again" and the guide text belong to the guide block only. A null QString
            // equals an empty one, so the other rows accept either.
            QCOMPARE(content.checkAgain, c.block == Block::guide);
            QCOMPARE(content.errorText, c.block == Block::guide ? guide : QString());
            QVERIFY2(!content.summary.contains(QStringLiteral("Metal")), c.name);
        }
        // The Mac's card keeps its own words.
        QVERIFY(engineCardContent(EngineCardInputs{}).summary.startsWith(QStringLiteral("Wine with DXMT")));
    }

    // The real host: the card reads the runtimes the model holds and never fetches a package list.
    void theCardOnThisHost() {
        // A host that reports itself as a Mac ends the test here, because the guide block is not
        // what its card shows.
        QVERIFY(!HostInfo::isMac());
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        // Settle the start-up discovery first, so that only what is set below is shown.
        QThreadPool::globalInstance()->waitForDone();
        // Work finished on pool threads may still have results queued for this thread; they are
        // delivered here, before the runtimes are replaced.
        QCoreApplication::processEvents();
        EngineCard card(model);
        card.resize(760, 260);
        // Emptying the list gives the "no Wine" state even where the start-up discovery found one.
        model.setRuntimes({});
        card.refresh();
        QCOMPARE(card.shown().block, Block::guide);
        // The card is never shown, so isVisible() would be false for all its children. isHidden()
        // tells whether the card itself hid the button.
        QVERIFY(!card.checkAgainButton()->isHidden());
        QVERIFY(!card.packageFileButton()->isHidden());
        QVERIFY(card.tryAgainButton()->isHidden());
        QVERIFY(clippedTexts(card).isEmpty());
        grabToSnapshot(card, "Setup-EngineCard-linux-no-wine");
        // A fetch requested on this host must leave both results unset. Draining the pool and then
        // the events first makes sure a late result would be noticed.
        model.fetchEngineManifest();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!model.manifest());
        QVERIFY(!model.manifestError());

        // "Check Again" discovers anew and finds the distribution's Wine.
        card.checkAgainButton()->click();
        // This needs a Wine on the machine that discovery can find; without one the wait runs out
        // and the test fails.
        QVERIFY(waitFor([&] { return model.hasGameEngine(); }, 30));
        card.refresh();
        QCOMPARE(card.shown().block, Block::none);
        QCOMPARE(card.shown().status, QStringLiteral("Installed"));
        // The name and version depend on the machine, so the label is compared with the model's
        // own text instead of a literal.
        QCOMPARE(card.shown().installedLabel,
                 std::optional<QString>(QString::fromStdString(model.gameEngine()->displayName())));
        QVERIFY(clippedTexts(card).isEmpty());
        grabToSnapshot(card, "Setup-EngineCard-linux-wine");
        // Background work is finished before the model and services go out of scope.
        QThreadPool::globalInstance()->waitForDone();
    }

    void theCardFollowsTheModel() {
        // The package offer and its fetch belong to the Mac.
        test::HostInfoScope host;
        // The scope is declared before the model and card, so it is destroyed after them and the
        // override covers their whole life.
        host.appleSilicon(true);
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        EngineCard card(model);
        card.resize(760, 220);
        model.setManifest(manifestOf("engine-9.2", 412'000'000, 1'300'000'000));
        QCoreApplication::processEvents();
        card.refresh();
        QCOMPARE(card.shown().block, Block::offer);
        QCOMPARE(card.shown().packageCaption, QStringLiteral("412 MB download, 1.3 GB on disk."));
        grabToSnapshot(card, "Setup-EngineCard-offer");
        // The manifest is still set, so this also shows on the real widget that progress hides the
        // offer.
        model.setEngineProgress(AppModel::EngineProgress{0.42, QStringLiteral("Downloading the game engine…")});
        card.refresh();
        QCOMPARE(card.shown().block, Block::installing);
        grabToSnapshot(card, "Setup-EngineCard-installing");
        // Progress must be cleared before the failure can appear, as it would outrank the error.
        model.setEngineProgress(std::nullopt);
        model.setManifest(std::nullopt);
        model.setManifestError(QStringLiteral("The server did not answer."));
        card.refresh();
        QCOMPARE(card.shown().block, Block::failure);
        grabToSnapshot(card, "Setup-EngineCard-failure");
        // Cancelling the package-file panel starts nothing.
        card.packageFileButton()->click();
        // back() needs a recorded request, so the panel must have been asked for by the time
        // click() returns.
        QCOMPARE(services.panelRequests.back().extensions, QStringList{"xz"});
        QCOMPARE(services.panelRequests.back().prompt, QStringLiteral("Install"));
        QVERIFY(!model.engineProgress());
    }
};

// Supplies the application object that qApp refers to. The meta-object code is included below
// because the class is declared in a source file, not a header.
QTEST_MAIN(EngineCardTests)
#include "EngineCardTests.moc"
