// The graphics card with its play modes on injected 60 and 120 Hz displays, its Compatibility switch
// clicked, and the problems card's selection of problems, titles and the fixes the model can apply.
#include "Library/LibraryTestSupport.h"
#include "Support/HostInfoScope.h"

#include <QtTest>

#include "NuvikApp/Kit/FindingRow.h"
#include "NuvikApp/Library/GraphicsCard.h"
#include "NuvikApp/Library/ProblemsCard.h"
#include "NuvikApp/Platform/DisplayModeFollower.h"
#include "NuvikCore/Diagnostics/LogRules.h"
#include "NuvikCore/Platform/DisplayInfo.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <map>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// The display's refresh rate for the life of the object.
struct InjectedDisplay {
    // The mode source is shared by the whole process. The lambda copies the four numbers, since it
    // outlives this constructor call. The defaults describe a display with two pixels to a point:
    // 3024 pixels across 1512 points.
    explicit InjectedDisplay(double hertz, double width = 1512, double height = 982, double pixelWidth = 3024) {
        DisplayInfo::setModeSource([=]() -> std::optional<DisplayInfo::DisplayMode> {
            return DisplayInfo::DisplayMode{hertz, width, height, pixelWidth};
        });
    }
    // An empty source ends the injection. It does not bring back an earlier injected one, so two
    // of these objects should not overlap.
    ~InjectedDisplay() { DisplayInfo::setModeSource({}); }
};

// DXMT is available in both variants. The flag only adds it to the backends that can upscale,
// which is what makes the Sharp mode possible.
BackendCapabilities metalCapabilities(bool spatial) {
    BackendCapabilities capabilities;
    capabilities.graphics = {{GraphicsBackendKind::dxmt, CapabilityStatus::available()}};
    if (spatial)
        capabilities.metalFXSpatialUpscaling = {GraphicsBackendKind::dxmt};
    return capabilities;
}

// Makes a finding whose title and detail derive from the subject, so that a test can tell problems
// apart by one short word. The kind is crash for all of them; severity and fixes are what the
// tests vary.
DiagnosticFinding finding(const std::string& subject, DiagnosticFinding::Severity severity,
                          std::vector<DiagnosticFix> fixes = {}) {
    DiagnosticFinding f;
    f.kind = DiagnosticFinding::Kind::crash;
    f.subject = subject;
    f.title = "Problem " + subject;
    f.detail = "Detail of " + subject;
    f.severity = severity;
    f.fixes = std::move(fixes);
    return f;
}

} // namespace

// Tests of free functions pass their values straight in. Tests of a card make a PageFixture, put
// state into its model and then call setGame, which is when the card takes over the findings,
// fixes and traits stored there. After a later change to the model, setGame is called again before
// the card is read.
class GameCardsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    // Balanced is in every list. A 120 Hz display adds Battery Saver before it, and upscaling adds
    // Sharp after it. A current mode that would not be offered is appended so that the selection
    // stays visible: at 60 Hz with upscaling and Battery Saver chosen, the result is Balanced,
    // Sharp, Battery Saver.
    void playModesOfferedOnSixtyAndOneTwentyHertz() {
        using M = PlayMode;
        // A null current mode stands for custom settings, and then nothing is appended to the
        // list.
        const struct {
            int hertz;
            bool spatial;
            std::optional<PlayMode> current;
            std::vector<PlayMode> offered;
        } cases[] = {
            {60, false, M::balanced, {M::balanced}},
            {120, false, M::balanced, {M::batterySaver, M::balanced}},
            {120, true, M::sharp, {M::batterySaver, M::balanced, M::sharp}},
            {60, true, M::batterySaver, {M::balanced, M::sharp, M::batterySaver}},
            {60, false, std::nullopt, {M::balanced}},
        };
        for (const auto& c : cases)
            QVERIFY(offeredPlayModes(GraphicsBackendKind::dxmt, metalCapabilities(c.spatial), c.hertz, c.current) ==
                    c.offered);
        // The rate passed in appears in the sentence, while a missing mode gives the text for
        // custom settings, which does not mention the rate.
        QCOMPARE(playModeNote(M::balanced, 120),
                 QStringLiteral("As smooth as your display allows (120 FPS). Recommended."));
        QCOMPARE(playModeNote(std::nullopt, 60),
                 QStringLiteral("Custom settings, changed under Advanced settings. Choosing a mode replaces them."));
    }

    void compatibilityAndBackendTexts() {
        // The scope is declared first, so the host details set on it apply to the texts compared
        // below.
        nuvik::test::HostInfoScope host;
        host.system("macOS", 14, 6, 0); // the Mac's words
        // The flag chooses between the wording for an app and the wording for a game.
        QVERIFY(compatibilityHelp(true).startsWith(QStringLiteral("Turn on if the app's window")));
        QVERIFY(compatibilityHelp(false).startsWith(QStringLiteral("Turn on if the game won't start")));
        GraphicsConfiguration graphics;
        graphics.backend = GraphicsBackendKind::wined3dOpenGL;
        // Only WineD3D over OpenGL counts as Compatibility mode. The Vulkan variant, though also
        // WineD3D, does not.
        QVERIFY(compatibilityModeOn(graphics));
        graphics.backend = GraphicsBackendKind::wined3dVulkan;
        QVERIFY(!compatibilityModeOn(graphics));
        const struct {
            GraphicsBackendKind backend;
            const char* line;
        } lines[] = {
            {GraphicsBackendKind::dxmt, "Graphics: DXMT (D3D10/11 \u2192 Metal), for DirectX 10\u201311"},
            {GraphicsBackendKind::wined3dOpenGL, "Graphics: WineD3D (OpenGL), for DirectX 1\u201311"},
            {GraphicsBackendKind::d3dMetal, "Graphics: D3DMetal (Apple GPTK), for DirectX 11\u201312"},
            {GraphicsBackendKind::vkd3d, "Graphics: Wine vkd3d (D3D12 via MoltenVK), for DirectX 12"},
        };
        // The expected lines are narrow strings with an arrow and dashes outside ASCII, so they
        // are decoded as UTF-8 before the comparison.
        for (const auto& c : lines)
            QCOMPARE(backendLine(c.backend), QString::fromUtf8(c.line));
    }

    void frameGenerationRowAndControl() {
        nuvik::test::HostInfoScope host;
        host.appleSilicon(true); // D3DMetal is offered on a Mac only
        const Game game = makeGame("FG");
        Game app = game;
        app.isApp = true;
        // The row needs the first flag set and the second clear, and is left out for an app
        // whatever the flags say. Each of the next three checks changes one of these conditions.
        QVERIFY(showsFrameGenerationRow(game, true, false));
        QVERIFY(!showsFrameGenerationRow(game, false, false));
        QVERIFY(!showsFrameGenerationRow(game, true, true));
        QVERIFY(!showsFrameGenerationRow(app, true, false));
        using C = FrameGenerationControl;
        // The flag matters for switchAvailable, where it chooses between a button and a plain
        // icon. For gameRuns and unsupported it is passed as true and still gives the minus icon.
        QCOMPARE(frameGenerationControl(FrameGeneration::available, false), C::onIcon);
        QCOMPARE(frameGenerationControl(FrameGeneration::switchAvailable, true), C::switchButton);
        QCOMPARE(frameGenerationControl(FrameGeneration::switchAvailable, false), C::minusIcon);
        QCOMPARE(frameGenerationControl(FrameGeneration::needsD3DMetal4, false), C::addD3DMetalButton);
        QCOMPARE(frameGenerationControl(FrameGeneration::gameRuns, true), C::minusIcon);
        QCOMPARE(frameGenerationControl(FrameGeneration::unsupported, true), C::minusIcon);
    }

    void cardWithoutRuntimeShowsOnlyTheCaution() {
        PageFixture f;
        f.model->setRuntimes({});
        const Game game = f.add(makeGame("No Engine"));
        GraphicsCard card(*f.model);
        card.setGame(game);
        QVERIFY(card.tiles().empty());
        // With no runtime the switch is not created at all, so callers have to test the pointer
        // before using it.
        QVERIFY(!card.compatibilitySwitch());
        QVERIFY(card.backendText().isEmpty());
    }

    void cardOnTheEngineOffersTilesAndTheSwitch() {
        // Declared before the fixture and the card, so the 120 Hz rate is in force when the modes
        // are worked out and until both are gone.
        InjectedDisplay display(120);
        PageFixture f;
        f.withEngine();
        Game game = makeGame("Tiles");
        game.graphics.backend = GraphicsBackendKind::dxmt;
        f.add(game);
        // setTraits takes the whole map, so the current one is copied and extended; passing a
        // single entry would drop those of other games.
        auto traits = f.model->traits();
        traits[game.id] = GameTraits{};
        f.model->setTraits(traits);
        GraphicsCard card(*f.model);
        card.resize(760, 400);
        card.setGame(game);
        QVERIFY(!card.tiles().empty());
        const auto selected =
            std::count_if(card.tiles().begin(), card.tiles().end(), [](ModeTile* tile) { return tile->isSelected(); });
        // Exactly one tile may be selected, since the modes exclude each other.
        QCOMPARE(selected, 1);
        QVERIFY(!card.compatibilitySwitch()->isChecked());
        QVERIFY(card.showsFrameGeneration());
        QVERIFY(card.frameGenerationText().startsWith(QStringLiteral("Not available")));
        QCOMPARE(card.backendText(), backendLine(GraphicsBackendKind::dxmt));
        card.adjustSize();
        settle();
        grabToSnapshot(card, QStringLiteral("graphics-card"));

        Game app = game;
        // The copy keeps the game's id and differs only in being an app. The same card has to drop
        // the tiles and the frame generation row it was showing, yet keep the Compatibility
        // switch.
        app.isApp = true;
        card.setGame(app);
        QVERIFY(card.tiles().empty());
        QVERIFY(!card.showsFrameGeneration());
        QVERIFY(card.compatibilitySwitch());
    }

    // A checkbox flips itself when clicked, before it is known whether the model accepts the
    // change. The cases therefore check that the box ends up at the stored value, including when
    // the change is refused or cannot be saved.
    void theCompatibilitySwitchShowsTheStoredValueAfterEveryClick() {
        using G = GraphicsBackendKind;
        // The backend gives the state before the click, and shownOn is expected both in the model
        // and on the switch afterwards. An empty alert means that none may appear.
        struct Case {
            const char* name;
            // False: this computer's own answer, where no Metal path exists.
            bool appleSilicon;
            G backend;
            bool saveFails;
            bool shownOn;
            QString alert;
        };
        // In the first case the switch starts on, the click asks for off, and no faster backend
        // exists, so it stays on with an alert. In the second it starts off, the click asks for
        // on, and the failed save leaves it off.
        const Case cases[] = {
            {"turning off without a Metal path", false, G::wined3dOpenGL, false, true,
             QStringLiteral("No faster graphics for this game")},
            {"turning on, not saved", false, G::dxmt, true, false, QStringLiteral("Could not save game")},
            {"turning on", false, G::dxmt, false, true, QString()},
            {"turning off with the engine", true, G::wined3dOpenGL, false, false, QString()},
        };
        for (const Case& c : cases) {
            // A new fixture for each case keeps an alert or a stored game from reaching the next
            // one.
            PageFixture f;
            if (!c.appleSilicon)
                HostInfo::setAppleSiliconOverride(std::nullopt);
            // The engine, as a stand-in that sets up a new environment without Wine.
            WineRuntime engine = quietRuntime(f.dir() / "engine");
            engine.hasDXMT = true;
            f.model->setRuntimes({engine});
            Game game = makeGame("Switch");
            game.graphics.backend = c.backend;
            f.add(game);
            GameTraits traits;
            // Direct3D 11 lies in the range that DXMT covers, so with the engine on Apple silicon
            // there is a faster backend to return to.
            traits.usage = DirectXUsage::d3d11;
            f.model->setTraits({{game.id, traits}});
            GraphicsCard card(*f.model);
            card.setGame(game);
            card.resize(760, 400);
            card.show();
            // A simulated click needs a window that is on screen and laid out, so that it lands on
            // the checkbox.
            QVERIFY(QTest::qWaitForWindowExposed(&card));
            QCheckBox* toggle = card.compatibilitySwitch();
            QVERIFY2(toggle, c.name);
            QCOMPARE(toggle->isChecked(), c.backend == G::wined3dOpenGL);
            {
                // Writes are blocked only inside this block, and only in the case that asks for
                // it. The optional makes the blocker conditional while its destructor still lifts
                // the block at the closing brace.
                std::optional<NoFileWrites> blocked;
                if (c.saveFails)
                    blocked.emplace();
                QTest::mouseClick(toggle, Qt::LeftButton);
            }
            // The value is read back from the model, since the local game still holds the backend
            // from before the click.
            const bool stored = compatibilityModeOn(f.model->game(game.id)->graphics);
            QCOMPARE(stored, c.shownOn);
            // The card must keep the same checkbox through the click. Comparing the pointers first
            // also makes sure that the next line reads a widget still in use.
            QVERIFY2(card.compatibilitySwitch() == toggle, c.name);
            QCOMPARE(toggle->isChecked(), c.shownOn);
            QCOMPARE(f.model->alert() ? f.model->alert()->title : QString(), c.alert);
            // The page's next refresh shows the same.
            card.setGame(*f.model->game(game.id));
            QCOMPARE(card.compatibilitySwitch()->isChecked(), c.shownOn);
        }
    }

    void balancedNoteShowsTheRateOfTheWindowsScreen() {
        PageFixture f;
        f.withEngine();
        Game game = makeGame("Screen");
        game.graphics.backend = GraphicsBackendKind::dxmt;
        f.add(game);
        QWidget window;
        // The rate is fractional on purpose: the note rounds it, so 143.856 has to appear as 144
        // FPS.
        double hertz = 143.856;
        // The lambda captures hertz by reference, so assigning to the variable later changes the
        // mode that the follower reads.
        new DisplayModeFollower(window, [&](const QScreen*) -> std::optional<DisplayInfo::DisplayMode> {
            return DisplayInfo::DisplayMode{hertz, 2560, 1440, 2560};
        });
        // The card is a child of the window, which deletes it and decides which screen's rate it
        // shows.
        auto* card = new GraphicsCard(*f.model, &window);
        card->setGame(game);
        QCOMPARE(card->noteText(), QStringLiteral("As smooth as your display allows (144 FPS). Recommended."));
        // The window's screen switches to 75 Hz; the page shows it when it is next drawn from the model.
        hertz = 75;
        // No real display changes here, so the screen's signal is sent by hand. The variable is
        // set before it, so that a reading prompted by the signal already finds 75.
        Q_EMIT window.screen()->refreshRateChanged(75);
        card->setGame(game);
        QCOMPARE(card->noteText(), QStringLiteral("As smooth as your display allows (75 FPS). Recommended."));
    }

    void problemsSelectionTitlesAndShowAll() {
        using S = DiagnosticFinding::Severity;
        const std::vector<DiagnosticFinding> findings = {finding("a", S::info), finding("b", S::error),
                                                         finding("c", S::warning), finding("d", S::warning),
                                                         finding("e", S::error)};
        // The info finding "a" is dropped and the other four remain, which makes "b" the first.
        const auto problems = shownProblems(findings);
        QCOMPARE(problems.size(), std::size_t(4));
        QCOMPARE(problems.front().subject, std::string("b"));
        // With no problems and no applied fix there is no title, and so no card. Remaining
        // problems take precedence over an applied fix: two problems with a fix still give "What
        // went wrong".
        QCOMPARE(problemsCardTitle(0, false), std::optional<QString>());
        QCOMPARE(problemsCardTitle(0, true), std::optional<QString>(QStringLiteral("Fixed")));
        QCOMPARE(problemsCardTitle(2, true), std::optional<QString>(QStringLiteral("What went wrong")));
        // The card has room for three rows, so the button starts at four problems. Its number is
        // the total and not the count of hidden ones.
        QCOMPARE(showAllTitle(3), std::optional<QString>());
        QCOMPARE(showAllTitle(4), std::optional<QString>(QStringLiteral("Show all 4")));
        QCOMPARE(showAllTitle(12), std::optional<QString>(QStringLiteral("Show all 12")));

        const auto fixed =
            finding("f", S::error, {DiagnosticFix::installVisualCpp, DiagnosticFix::forceDX11, DiagnosticFix::syncOff});
        // The predicate stands for the model's answer about each fix. Rejected fixes are left out
        // and the rest keep their order, which matters because the card gives the first one its
        // own button.
        const auto applicable =
            applicableFixes(fixed, [](DiagnosticFix fix) { return fix != DiagnosticFix::installVisualCpp; });
        QVERIFY(applicable == (std::vector<DiagnosticFix>{DiagnosticFix::forceDX11, DiagnosticFix::syncOff}));
        QVERIFY(applicableFixes(fixed, [](DiagnosticFix) { return false; }).empty());
    }

    void problemsCardShowsThreeRowsAndTheConfirmation() {
        using S = DiagnosticFinding::Severity;
        PageFixture f;
        const Game game = f.add(makeGame("Broken"));
        ProblemsCard card(*f.model);
        card.setGame(game);
        QVERIFY(card.isHidden());

        // A finding that is merely informative is not a problem, so it does not bring the card up.
        f.model->setFindings({{game.id, {finding("only info", S::info)}}});
        card.setGame(game);
        QVERIFY(card.isHidden());

        f.model->setAppliedFix({{game.id, QStringLiteral("The game now starts with -dx11. Press Play to try again.")}});
        card.setGame(game);
        // The test does not call show(), so the change from hidden to shown is made by the card in
        // setGame.
        QVERIFY(!card.isHidden());
        QCOMPARE(card.title(), QStringLiteral("Fixed"));
        // The card is up only for the confirmation of the applied fix; the informative finding
        // still gets no row.
        QCOMPARE(card.rowCount(), 0);

        f.model->setFindings(
            {{game.id,
              {finding("a", S::error), finding("b", S::warning), finding("c", S::error), finding("d", S::warning)}}});
        card.setGame(game);
        // The applied fix is still set in the model, but the new problems take over the title.
        QCOMPARE(card.title(), QStringLiteral("What went wrong"));
        QCOMPARE(card.rowCount(), 3);
        QVERIFY(card.showAllButton());
        QCOMPARE(card.showAllButton()->text(), QStringLiteral("Show all 4"));
        card.resize(760, 500);
        settle();
        grabToSnapshot(card, QStringLiteral("problems-card"));
        card.showAllButton()->click();
        // The button selects the Diagnostics tab as well as the Advanced page, since the page
        // alone could open on another tab.
        QCOMPARE(f.model->advancedTab(), AdvancedTab::diagnostics);
        QCOMPARE(f.model->selection(), std::optional<SidebarItem>(SidebarItem::advanced));
    }

    void problemsCardOffersOnlyTheFixesTheModelCanApply() {
        using S = DiagnosticFinding::Severity;
        PageFixture f;
        const auto environment = f.model->createEnvironment("Card env", std::nullopt);
        QVERIFY(environment);
        Game game = makeGame("Broken Game");
        game.prefixID = environment->id;
        // With DXMT as the backend, Compatibility mode starts off, so turning it on is a fix that
        // can still be offered.
        game.graphics.backend = GraphicsBackendKind::dxmt;
        game = f.add(game);
        // Visual C++ cannot go into an environment without 32-bit support, so it is never offered.
        f.model->setFindings(
            {{game.id,
              {finding("one", S::error,
                       {DiagnosticFix::installVisualCpp, DiagnosticFix::syncOff, DiagnosticFix::compatibilityMode,
                        DiagnosticFix::stopEnvironment}),
               finding("two", S::warning, {DiagnosticFix::installVisualCpp, DiagnosticFix::compatibilityMode}),
               finding("three", S::warning, {DiagnosticFix::installVisualCpp}),
               finding("four", S::error, {DiagnosticFix::syncOff})}}});
        ProblemsCard card(*f.model);
        card.setGame(game);
        // The rows are "one", "two" and "three" in the order given. "four" is an error too, but it
        // is not moved ahead of the warnings and falls outside the three rows.
        QCOMPARE(card.rowCount(), 3);
        QStringList fixTitles;
        for (const QPushButton* button : card.fixButtons())
            fixTitles << button->text();
        // Each row gives its first applicable fix a button. "one" skips Visual C++ and starts with
        // MSync, "two" is left with Compatibility mode, and "three" has nothing left and so no
        // button.
        QCOMPARE(fixTitles, (QStringList{QStringLiteral("Turn Off MSync"), QStringLiteral("Try Compatibility Mode")}));
        // "More Fixes" only beside the problem with two or more fixes, listing the rest in order.
        QCOMPARE(card.moreFixesButtons().size(), std::size_t(1));
        QCOMPARE(card.moreFixesButtons().front()->text(), QStringLiteral("More Fixes"));
        // "one" keeps two further fixes after its first. "two" has none after its only fix, so it
        // adds no menu and no empty list here.
        QCOMPARE(card.moreFixes(), (std::vector<std::vector<DiagnosticFix>>{
                                       {DiagnosticFix::compatibilityMode, DiagnosticFix::stopEnvironment}}));
        QCOMPARE(card.showAllButton()->text(), QStringLiteral("Show all 4"));
        card.resize(760, card.sizeHint().height());
        settle();
        grabToSnapshot(card, QStringLiteral("problems-card-fixes"));

        // Without an environment the environment's fix goes from the menu.
        Game homeless = game;
        homeless.prefixID = std::nullopt;
        // Only the copy given to the card loses its environment; the game in the model is
        // unchanged. Stopping an environment makes no sense without one, while Compatibility mode
        // belongs to the game and stays.
        card.setGame(homeless);
        QCOMPARE(card.moreFixes(), (std::vector<std::vector<DiagnosticFix>>{{DiagnosticFix::compatibilityMode}}));
    }

    void crashAdvicePointsAtFixesBelowOnlyWhereFixesAreShown() {
        using S = DiagnosticFinding::Severity;
        PageFixture f;
        const auto environment = f.model->createEnvironment("Crash env", std::nullopt);
        QVERIFY(environment);
        Game game = makeGame("Crashy");
        game.prefixID = environment->id;
        game.graphics.backend = GraphicsBackendKind::dxmt;
        game = f.add(game);
        // The advice is taken from the service itself, so the test follows the real wording and
        // not a copy of it.
        const std::string crashAdvice = DiagnosticService::crashTexts({}, "wine: Unhandled exception").suggestion;
        // Makes sure that the advice does mention fixes below. Without those words, the comparison
        // at the end would say nothing about their removal.
        QVERIFY(crashAdvice.find("fixes below") != std::string::npos);
        // Visual C++ is never offered in an environment without 32-bit support; Compatibility mode is.
        DiagnosticFinding withoutButtons = finding("hidden", S::error, {DiagnosticFix::installVisualCpp});
        withoutButtons.suggestion = crashAdvice;
        DiagnosticFinding withButtons = finding("shown", S::error, {DiagnosticFix::compatibilityMode});
        withButtons.suggestion = crashAdvice;
        f.model->setFindings({{game.id, {withoutButtons, withButtons}}});
        ProblemsCard card(*f.model);
        card.setGame(game);
        QCOMPARE(card.rowCount(), 2);
        // Both problems carry one fix, but just one of these can be applied, so one row has a
        // button and the other has none.
        QCOMPARE(card.fixButtons().size(), std::size_t(1));
        // The rows are collected by subject, so the checks do not depend on the order in which
        // findChildren returns them.
        std::map<std::string, std::string> shown;
        for (const FindingRow* row : card.findChildren<FindingRow*>())
            shown[row->finding().subject] = row->finding().suggestion;
        QCOMPARE(shown.size(), std::size_t(2));
        // The row with a button keeps the advice word for word. The other one gets a sentence that
        // does not point to fixes, since none are shown beneath it.
        QCOMPARE(shown["shown"], crashAdvice);
        QCOMPARE(shown["hidden"], std::string("If the game still crashes, export a diagnostic report from Advanced → "
                                              "Diagnostics; nothing is sent anywhere."));
    }

    void fixingTheOnlyProblemLeavesTheFixedCard() {
        PageFixture f;
        const Game game = f.add(makeGame("Sync Trouble"));
        // If synchronisation were already off, the fix would change nothing and the check after
        // the click would prove nothing.
        QVERIFY(game.graphics.syncMode != SyncMode::off);
        f.model->setFindings(
            {{game.id, {finding("sync", DiagnosticFinding::Severity::error, {DiagnosticFix::syncOff})}}});
        ProblemsCard card(*f.model);
        card.setGame(game);
        QCOMPARE(card.fixButtons().size(), std::size_t(1));
        // A single fix needs no menu for further ones, and a single problem needs no button to
        // show all.
        QVERIFY(card.moreFixesButtons().empty());
        QVERIFY(!card.showAllButton());

        // The click has to change the stored game, record the confirmation and remove the finding
        // it fixed. The checks below look at these in the model and on the card.
        card.fixButtons().front()->click();
        QCOMPARE(f.model->game(game.id)->graphics.syncMode, SyncMode::off);
        // The card is given the game as now stored, because the local copy still has the old sync
        // mode.
        card.setGame(*f.model->game(game.id));
        QCOMPARE(card.title(), QStringLiteral("Fixed"));
        QCOMPARE(card.rowCount(), 0);
        const QString confirmation =
            QStringLiteral("MSync is off; Wine's own synchronisation is used. Press Play to try again.");
        // The confirmation is looked for among all labels inside the card, so the test does not
        // depend on where in the layout it sits.
        const auto labels = card.findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [&](const QLabel* label) { return label->text() == confirmation; }));
    }
};

// Supplies main() for this test program. The .moc include that follows is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(GameCardsTests)
#include "GameCardsTests.moc"
