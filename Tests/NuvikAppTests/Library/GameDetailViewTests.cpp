// The game page: its controls per launch state, the More menu, moving between games and apps, the
// removal confirmation, the notices and the background inspection of the game's files.
#include "Library/LibraryTestSupport.h"

#include <QtTest>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/StatusPill.h"
#include "NuvikApp/Library/GameDetailView.h"
#include "NuvikApp/Library/GameEditor.h"
#include "NuvikApp/Library/GameNotices.h"
#include "NuvikApp/Library/LibraryView.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// The build has to define this macro as a path. The folder must hold uses-d3d11.exe directly, or
// the copy in installedGame throws and the test that called it fails.
const fs::path winFixtures = NUVIK_WIN_FIXTURES_DIR;

// A game folder holding a real MinGW program.
Game installedGame(PageFixture& f, const std::string& name) {
    // The name becomes a folder name as it stands, so it must be valid as a single path component.
    // copy_file without options throws when the target exists, so a name can be installed only
    // once per fixture.
    const fs::path folder = f.dir() / "Games" / name;
    fs::create_directories(folder);
    fs::copy_file(winFixtures / "uses-d3d11.exe", folder / "game.exe");
    Game game(Uuid::random(), name, folder, "game.exe");
    return f.add(game);
}

// Keeps the order of the entries, so one comparison against a list checks the titles, their order
// and their number together.
QStringList titles(const std::vector<MenuChoice>& choices) {
    QStringList result;
    for (const auto& choice : choices)
        result << choice.title;
    return result;
}

} // namespace

// Each slot that needs a model builds its own PageFixture, so games, states and store probes do
// not carry over from one slot to the next. The slots without a fixture check plain functions
// whose result depends on their arguments. In the page tests the model is changed directly and the
// widget is then told to look again, through refresh() or setGame().
class GameDetailViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this slot once, before the first test, so the theme is in place before a widget
    // is built.
    void initTestCase() { useApplicationTheme(); }

    // The table fixes the precedence: a running game shows Stop and Restart even while it is
    // marked as preparing, and preparing counts only when the game is not running. A game that
    // exited, was ended by a signal or failed to start falls back to Play, so it can be started
    // again.
    void headerControlsFollowTheLaunchState() {
        const struct {
            LaunchState state;
            bool preparing;
            HeaderControls controls;
        } cases[] = {
            {LaunchState::idle(), false, HeaderControls::play},
            {LaunchState::running(7), false, HeaderControls::stopAndRestart},
            {LaunchState::running(7), true, HeaderControls::stopAndRestart},
            {LaunchState::idle(), true, HeaderControls::gettingReady},
            {LaunchState::exited(3), false, HeaderControls::play},
            {LaunchState::terminatedBySignal(9), false, HeaderControls::play},
            {LaunchState::failed("no"), false, HeaderControls::play},
        };
        for (const auto& c : cases)
            QCOMPARE(headerControls(c.state, c.preparing), c.controls);
        QCOMPARE(playTitle(playedGame("G", std::nullopt)), QStringLiteral("Play"));
        QCOMPARE(playTitle(playedGame("A", std::nullopt, true)), QStringLiteral("Open"));
    }

    void moreMenuListsItsEntriesInOrder() {
        PageFixture f;
        const Game game = playedGame("Menu", std::nullopt);
        bool asked = false;
        // The callback stands in for the page's removal question. The menu only calls it and
        // removes nothing itself, which is why a flag is enough to check the last entry.
        const auto choices = moreMenuChoices(*f.model, game, [&] { asked = true; });
        QCOMPARE(titles(choices),
                 (QStringList{QStringLiteral("Show Game Files in Finder"), QStringLiteral("Diagnostics"),
                              QStringLiteral("Add DLL\u2026"), QStringLiteral("Move to Apps"),
                              QStringLiteral("Remove from Nuvik\u2026")}));
        // Covers every entry but the last, which is the destructive one behind a separator.
        // Writing i + 1 < size() keeps the unsigned arithmetic right for an empty list, where
        // size() - 1 would wrap round to a huge number.
        for (std::size_t i = 0; i + 1 < choices.size(); ++i) {
            QVERIFY(choices[i].enabled);
            QVERIFY(!choices[i].destructive);
            QVERIFY(!choices[i].separatorBefore);
        }
        QVERIFY(choices.back().destructive);
        QVERIFY(choices.back().separatorBefore);
        choices.back().action();
        QVERIFY(asked);
        // Index 3 is the move entry. Its title names the side the entry would move to, so an app
        // offers Games.
        QCOMPARE(moreMenuChoices(*f.model, playedGame("App", std::nullopt, true), [] {})[3].title,
                 QStringLiteral("Move to Games"));

        // Diagnostics must set three things together: the selected game, the tab and the sidebar
        // item. The game was never added to the fixture, so the action has to work from the game
        // it was given.
        choices[1].action();
        QCOMPARE(f.model->selectedGameID(), std::optional<Uuid>(game.id));
        QCOMPARE(f.model->advancedTab(), AdvancedTab::diagnostics);
        QCOMPARE(f.model->selection(), std::optional<SidebarItem>(SidebarItem::advanced));
    }

    // Moving to Apps discards the DLSS choice instead of remembering it: true becomes false on the
    // way there and is still false after the way back.
    void movingToAppsTurnsDLSSOffAndBackLeavesItOff() {
        PageFixture f;
        Game game = playedGame("Mover", std::nullopt);
        game.graphics.dlss = true;
        f.add(game);
        moveBetweenGamesAndApps(*f.model, game);
        auto app = f.model->game(game.id);
        QVERIFY(app->isApp);
        QVERIFY(!app->graphics.dlss);
        // Passes the record just read from the model, because the local game still says that it is
        // no app and has DLSS on.
        moveBetweenGamesAndApps(*f.model, *app);
        auto back = f.model->game(game.id);
        QVERIFY(!back->isApp);
        QVERIFY(!back->graphics.dlss);

        // A library that cannot be written: the alert, and the record as it was.
        const fs::path libraryFile = f.model->settings().libraryLocation;
        // A folder in place of the file makes the write fail whatever the file permissions are.
        // The file has to go first, since create_directories fails on a path that is already a
        // regular file.
        fs::remove(libraryFile);
        fs::create_directories(libraryFile);
        moveBetweenGamesAndApps(*f.model, *back);
        QVERIFY(f.model->alert());
        QCOMPARE(f.model->alert()->title, QStringLiteral("Could not save game"));
        // The failed save must leave the model's record unchanged too, or the page would show a
        // move that was never stored.
        QVERIFY(!f.model->game(game.id)->isApp);
    }

    void removalAsksFirstAndCancelKeepsTheGame() {
        PageFixture f;
        const Game game = f.add(playedGame("Doomed", std::nullopt));
        f.model->setSelectedGameID(game.id);
        GameDetailView page(*f.model, game.id);
        QCOMPARE(removalTitle(game), QStringLiteral("Remove Doomed from Nuvik?"));
        // The call returns while the question is still open, so the dialog can be examined and its
        // buttons clicked from here.
        page.confirmRemove();
        QVERIFY(page.removalDialog());
        QCOMPARE(page.removalDialog()->text(), QStringLiteral("Remove Doomed from Nuvik?"));
        QCOMPARE(page.removalDialog()->informativeText(), removalMessage());
        page.removalDialog()->button(QMessageBox::Cancel)->click();
        // The dialog is let go through the event loop. Only after that may removalDialog() be
        // null, and the second confirmRemove() has to open a fresh one.
        settle();
        QVERIFY(!page.removalDialog());
        QVERIFY(f.model->game(game.id));
        page.confirmRemove();
        // QMessageBox has no standard Remove button, so this one is found by its text, whereas
        // Cancel above can be asked for by its role.
        QAbstractButton* remove = nullptr;
        for (auto* button : page.removalDialog()->buttons())
            if (button->text() == QStringLiteral("Remove"))
                remove = button;
        QVERIFY(remove);
        remove->click();
        settle();
        QVERIFY(!f.model->game(game.id));
        // Removing the selected game must clear the selection as well, so it does not point at a
        // game that is gone. The page is still alive at this moment and has to cope with an id the
        // model no longer knows.
        QVERIFY(!f.model->selectedGameID());
    }

    // Without a store there is no banner text at all. The last field of EntryStore separates the
    // store's own entry (false) from a game that starts through the store (true), and a store
    // problem replaces either text.
    void storeBannerTexts() {
        const EntryStore steam{"steam", QStringLiteral("Steam"), false};
        const EntryStore epic{"epic", QStringLiteral("Epic Games Launcher"), false};
        const EntryStore ea{"ea", QStringLiteral("EA app"), false};
        const EntryStore steamGame{"steam", QStringLiteral("Steam"), true};
        QVERIFY(!storeBannerText(std::nullopt, std::nullopt));
        QCOMPARE(
            storeBannerText(steam, std::nullopt)->text,
            QStringLiteral("Sign in here, then install games in Steam. Games you install appear in your library."));
        QCOMPARE(storeBannerText(epic, std::nullopt)->headline, QStringLiteral("Epic Games Launcher"));
        // The ending tells the two wordings apart: the EA text carries on after "your library" and
        // ends in "Add Game."
        QVERIFY(storeBannerText(epic, std::nullopt)->text.endsWith(QStringLiteral("your library.")));
        QCOMPARE(storeBannerText(ea, std::nullopt)->text,
                 QStringLiteral("Sign in here, then install games in EA app. Games you install appear in your library "
                                "once you add them with Add Game."));
        QCOMPARE(storeBannerText(steamGame, std::nullopt)->headline, QStringLiteral("Starts through Steam"));
        // The problem wins over "Starts through Steam". Its flag picks the headline, true for
        // offline and false for blocked, while its text is passed on to the banner unchanged.
        QCOMPARE(storeBannerText(steamGame, StoreProblem{true, QStringLiteral("offline text")})->headline,
                 QStringLiteral("No internet connection"));
        const auto blocked = storeBannerText(steam, StoreProblem{false, QStringLiteral("blocked text")});
        QCOMPARE(blocked->headline, QStringLiteral("This network blocks Steam"));
        QCOMPARE(blocked->text, QStringLiteral("blocked text"));
    }

    // An empty list gives no notice, and several names are joined by " and " without commas: A, B,
    // C becomes "Uses A and B and C". The getting-ready text goes by order: a running game shows
    // none, then an installer's own text is used, then the general set-up text for a job that runs
    // or a set-up that is not over.
    void antiCheatAndGettingReadyTexts() {
        QVERIFY(!antiCheatText({}));
        QCOMPARE(antiCheatText({"EasyAntiCheat"})->headline, QStringLiteral("Uses EasyAntiCheat"));
        QCOMPARE(antiCheatText({"A", "B", "C"})->headline, QStringLiteral("Uses A and B and C"));

        const Uuid env = Uuid::random();
        Game game = makeGame("Ready", env);
        WinePrefix prefix;
        prefix.id = env;
        prefix.name = "Ready env";
        const std::map<Uuid, QString> installing{{env, QStringLiteral("Installing Visual C++\u2026")}};
        const std::map<Uuid, LaunchState> job{{env, LaunchState::running(5)}};
        // Both an installation and a running job exist for this environment. The installation's
        // text is the more exact one and must win.
        QCOMPARE(*gettingReadyText(game, LaunchState::idle(), installing, job, prefix),
                 QStringLiteral("Installing Visual C++\u2026"));
        QCOMPARE(*gettingReadyText(game, LaunchState::idle(), {}, job, prefix),
                 QStringLiteral("Setting up Ready env\u2026 Play works once this finishes."));
        // Without a prefix record there is no name to show, so the text falls back to "the
        // environment".
        QCOMPARE(*gettingReadyText(game, LaunchState::idle(), {}, job, std::nullopt),
                 QStringLiteral("Setting up the environment\u2026 Play works once this finishes."));
        QVERIFY(!gettingReadyText(game, LaunchState::running(1), installing, job, prefix));
        QVERIFY(!gettingReadyText(game, LaunchState::idle(), {}, {}, prefix));
        // wineboot has ended, but the environment's first set-up is not over.
        const std::map<Uuid, LaunchState> ended{{env, LaunchState::exited(0)}};
        QCOMPARE(*gettingReadyText(game, LaunchState::idle(), {}, ended, prefix, {env}),
                 QStringLiteral("Setting up Ready env\u2026 Play works once this finishes."));
        // The set holds environment ids. An id that belongs to another environment must not make
        // this game wait.
        QVERIFY(!gettingReadyText(game, LaunchState::idle(), {}, ended, prefix, {Uuid::random()}));
        QVERIFY(!gettingReadyText(game, LaunchState::running(1), {}, ended, prefix, {env}));
        // A game without an environment matches no entry in either map, even though both have one
        // for env.
        QVERIFY(!gettingReadyText(makeGame("Bare"), LaunchState::idle(), installing, job, prefix));
    }

    void storeBannerChecksItsStoreOnceAndExplainsProblems() {
        using Status = StoreConnectivity::Status;
        PageFixture f;
        Game steam = makeGame("Steam");
        steam.executableRelativePath = "drive_c/Program Files (x86)/Steam/steam.exe";
        StoreBanner banner(*f.model);

        // A game of no store: nothing shown, nothing checked.
        banner.setGame(makeGame("Plain"));
        QVERIFY(banner.isHidden());
        banner.setGame(steam);
        // The answer comes in through the event loop, so the test waits until the model has a
        // status for the store before it looks at the banner.
        QVERIFY(waitFor([&] { return f.model->storeConnectivity().count(GameStore::steam) > 0; }));
        QCOMPARE(f.services.storeProbes->asked(), std::vector<GameStore>{GameStore::steam});
        // Setting the same game again makes the banner read the stored status. It must not ask a
        // second time, so the count of probes stays at one.
        banner.setGame(steam);
        QCOMPARE(banner.headline()->text(), QStringLiteral("Steam"));
        QVERIFY(banner.checkAgainButton()->isHidden());
        QCOMPARE(f.services.storeProbes->asked().size(), std::size_t(1));

        const struct {
            Status status;
            QString headline;
        } problems[] = {{Status::offline, QStringLiteral("No internet connection")},
                        {Status::blockedByNetwork, QStringLiteral("This network blocks Steam")}};
        for (const auto& problem : problems) {
            // Writes the status straight into the model without a probe. The banner picks it up at
            // the next setGame().
            f.model->setStoreConnectivity({{GameStore::steam, problem.status}});
            banner.setGame(steam);
            QCOMPARE(banner.headline()->text(), problem.headline);
            QCOMPARE(banner.text()->text(),
                     QString::fromStdString(*StoreConnectivity::explanation(problem.status, GameStore::steam)));
            QVERIFY(!banner.checkAgainButton()->isHidden());
        }
        // "Check Again" asks afresh; the store answers, and the banner is back to normal.
        const std::size_t asked = f.services.storeProbes->asked().size();
        // The loop has left the status at blockedByNetwork, so the wait below cannot pass on an
        // old value. at() throws for a missing key, so the old status has to stay in the map while
        // the new check runs.
        banner.checkAgainButton()->click();
        QVERIFY(waitFor([&] { return f.model->storeConnectivity().at(GameStore::steam) == Status::reachable; }));
        QCOMPARE(f.services.storeProbes->asked().size(), asked + 1);
        banner.setGame(steam);
        QCOMPARE(banner.headline()->text(), QStringLiteral("Steam"));
        QVERIFY(banner.checkAgainButton()->isHidden());
    }

    void directX12NoteAddsD3DMetalThroughTheModel() {
        PageFixture f;
        DirectX12Note note(*f.model);
        QVERIFY(note.addButton()->isEnabled());
        note.addButton()->click();
        // The model asks for the toolkit itself; cancelled here, so nothing is imported.
        QCOMPARE(f.services.folderPrompts, std::vector<QString>{QStringLiteral("Use This Toolkit")});
        QVERIFY(!f.model->importingD3DMetal());

        // Changing the flag in the model is not enough here: the note is told to read it again
        // with refresh().
        f.model->setImportingD3DMetal(true);
        note.refresh();
        QVERIFY(!note.addButton()->isEnabled());
        // Qt ignores click() on a disabled button, so the number of prompts stays at one while an
        // import is under way.
        note.addButton()->click();
        QCOMPARE(f.services.folderPrompts.size(), std::size_t(1));
        f.model->setImportingD3DMetal(false);
        note.refresh();
        QVERIFY(note.addButton()->isEnabled());
    }

    // Controls that do not belong to the present state are null, not merely hidden. Code that uses
    // these buttons has to fetch them anew after each refresh() and check them first, because the
    // page may have replaced them.
    void pageControlsFollowTheModel() {
        PageFixture f;
        f.withEngine();
        const Game game = f.add(playedGame("Controls", std::nullopt));
        GameDetailView page(*f.model, game.id);
        QCOMPARE(page.shownControls(), HeaderControls::play);
        QVERIFY(page.playButton()->isEnabled());
        QCOMPARE(page.playButton()->text(), QStringLiteral("Play"));
        QVERIFY(!page.stopButton());

        f.model->setPreparing({game.id});
        page.refresh();
        QCOMPARE(page.shownControls(), HeaderControls::gettingReady);
        QVERIFY(!page.playButton());

        f.model->setPreparing({});
        f.model->setStates({{game.id, LaunchState::running(99)}});
        page.refresh();
        QCOMPARE(page.stopButton()->text(), QStringLiteral("Stop"));
        // The page is never shown in this test, so isVisible() would be false. isVisibleTo() asks
        // whether the button would show once the page does.
        QVERIFY(page.restartButton()->isVisibleTo(&page));

        f.model->setStates({{game.id, LaunchState::exited(1)}});
        page.refresh();
        QCOMPARE(page.playButton()->text(), QStringLiteral("Play"));
        QVERIFY(!page.restartButton());
    }

    void inspectionPublishesTraitsAndAntiCheat() {
        PageFixture f;
        const Game game = installedGame(f, "Inspected");
        // Must exist before the page is built, because building the page is what starts the
        // inspection. An empty folder of this name is enough to be found.
        fs::create_directories(game.folder / "EasyAntiCheat");
        GameDetailView page(*f.model, game.id);
        // Waits for both maps, since the at() calls below throw when the game has no entry yet.
        QVERIFY(waitFor([&] { return f.model->traits().count(game.id) && f.model->antiCheat().count(game.id); }));
        QVERIFY(f.model->traits().at(game.id).usage.contains(DirectXUsage::d3d11));
        QVERIFY(!f.model->antiCheat().at(game.id).empty());
    }

    void theEditorFollowsTraitsThatArriveLater() {
        PageFixture f;
        WineRuntime runtime = engineRuntime();
        runtime.hasNVNGX = true;
        f.model->setRuntimes({runtime});
        Game game = makeGame("Late Traits");
        game.graphics.backend = GraphicsBackendKind::dxmt;
        f.add(game);
        // The editor is built before the page's inspection has published any traits.
        GameDetailView page(*f.model, game.id);
        page.setAdvancedShown(true);
        GameEditor* editor = page.editor();
        QVERIFY(editor);
        QVERIFY(!editor->traits());
        // The page's own inspection has to be finished before the steps below set traits by hand,
        // or its late result could overwrite them.
        QVERIFY(waitFor([&] { return f.model->traits().count(game.id) > 0; }));
        page.refresh();
        // The same pointer shows that the editor was handed the traits and not rebuilt. A rebuilt
        // editor would lose what the user had typed.
        QCOMPARE(page.editor(), editor);
        QCOMPARE(editor->traits(), std::optional<GameTraits>(f.model->traits().at(game.id)));
        // Reads the labels afresh at each call and leaves out hidden ones, so a caption that is
        // kept but not shown does not count. isVisibleTo() is needed because the page itself is
        // never shown.
        auto captions = [&] {
            QStringList texts;
            for (const QLabel* label : page.editor()->findChildren<QLabel*>())
                if (label->isVisibleTo(page.editor()))
                    texts << label->text();
            return texts.join(QLatin1Char('\n'));
        };
        QVERIFY(!captions().contains(QStringLiteral("This game ships")));
        // An unsaved edit stays while the traits arrive.
        Game draft = editor->draft();
        draft.name = "Typed";
        editor->setDraft(draft);

        // The steps go from one flag to two and then to none, so each caption has to replace the
        // one before it. The last step checks that an empty result is stated as such, which
        // differs from having no traits yet.
        const struct {
            DLSSUsage dlss;
            const char* caption;
        } steps[] = {
            {DLSSUsage::upscaling, "This game ships DLSS."},
            {DLSSUsage::upscaling | DLSSUsage::frameGeneration, "This game ships DLSS and DLSS Frame Generation."},
            {DLSSUsage{}, "No DLSS files were found in this game's folder."}};
        for (const auto& step : steps) {
            GameTraits traits;
            traits.dlss = step.dlss;
            // setTraits() takes the whole map, so the present one is copied and only this game's
            // entry is changed.
            auto all = f.model->traits();
            all[game.id] = traits;
            f.model->setTraits(all);
            page.refresh();
            settle();
            QCOMPARE(page.editor(), editor);
            QCOMPARE(editor->traits(), std::optional<GameTraits>(traits));
            QVERIFY2(captions().contains(QString::fromUtf8(step.caption)), qPrintable(captions()));
            QCOMPARE(editor->draft().name, std::string("Typed"));
        }
    }

    // The identity is a key that tells when the editor's content no longer fits the game. Another
    // frame rate (30) or another environment changes it, while a new name does not, so renaming a
    // game keeps the key. The copy is reset from the original before each step, so that just one
    // field differs.
    void editorIdentityChangesWithGraphicsAndEnvironment() {
        Game game = makeGame("Identity");
        const QString first = editorIdentity(game);
        QCOMPARE(editorIdentity(game), first);
        Game other = game;
        other.graphics.targetFPS = 30;
        QVERIFY(editorIdentity(other) != first);
        other = game;
        other.prefixID = Uuid::random();
        QVERIFY(editorIdentity(other) != first);
        other = game;
        other.name = "Renamed";
        QCOMPARE(editorIdentity(other), first);
    }

    // The title may wrap once, and only what does not fit on the second line is cut. The one long
    // word has no space to break at, so it shows that two lines are filled even then.
    void aLongTitleTakesTwoLinesAndEndsInAnEllipsisClearOfThePill() {
        const struct {
            const char* label;
            std::string name;
            int lines;
            bool elided;
        } cases[] = {
            {"short", "Moss", 1, false},
            {"two lines", "The Lantern Keepers of the Far Northern Harbour and the Sea", 2, false},
            {"many words",
             "The Extraordinarily Long and Winding Chronicle of the Lantern Keepers of the Northern "
             "Harbour and Their Many Quiet Winters by the Sea",
             2, true},
            {"one long word", std::string(300, 'W'), 2, true},
        };
        for (const auto& c : cases) {
            PageFixture f;
            const Game game = f.add(playedGame(c.name, std::nullopt));
            GameDetailView page(*f.model, game.id);
            // The fixed width decides where the names wrap, so the expected line counts hold only
            // for this size. The page must be shown and laid out before the label's size means
            // anything.
            page.resize(1000, 900);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            settle();
            GameHero* hero = page.hero();
            ElidedLabel* title = hero->nameLabel();
            QCOMPARE(title->text(), QString::fromStdString(c.name));
            QVERIFY2(title->shownLines().size() == c.lines, qPrintable(QStringLiteral("%1: %2 lines at %3")
                                                                           .arg(QLatin1String(c.label))
                                                                           .arg(title->shownLines().size())
                                                                           .arg(title->width())));
            QVERIFY2(title->isElided() == c.elided, c.label);
            if (c.elided) {
                // The cut comes on the last line shown, and the tooltip keeps the full name within
                // reach.
                QVERIFY2(title->shownLines().last().endsWith(QChar(0x2026)), c.label);
                QCOMPARE(title->toolTip(), QString::fromStdString(c.name));
            }
            // Every line shown has its full height, and none lies over the state pill above it.
            QVERIFY2(title->height() >= title->heightForWidth(title->width()),
                     qPrintable(QStringLiteral("%1: %2 high, needs %3")
                                    .arg(QLatin1String(c.label))
                                    .arg(title->height())
                                    .arg(title->heightForWidth(title->width()))));
            // Both rectangles are mapped into the hero's coordinates, because a widget's own
            // position is relative to its parent and the two could not be compared otherwise.
            const QRect pill(hero->statusPill()->mapTo(hero, QPoint()), hero->statusPill()->size());
            const QRect shown(title->mapTo(hero, QPoint()), title->size());
            // QRect::bottom() is top + height - 1: a pill at 10 that is 20 high has its bottom at
            // 29, and a title directly below it starts at 30.
            QVERIFY2(shown.top() >= pill.bottom(), c.label);
            QVERIFY2(shown.bottom() <= hero->height(), c.label);
            // The string_view compares the characters; comparing the two pointers would depend on
            // whether the compiler merges equal literals.
            if (std::string_view(c.label) == "many words")
                grabToSnapshot(*hero, QStringLiteral("game-hero-long-title"));
        }
    }

    void gamePageSnapshot() {
        PageFixture f;
        f.withEngine();
        Game game = installedGame(f, "Snapshot Quest");
        // 7200 seconds back is two hours ago, counted from now.
        game.lastPlayed = Date::now().addingSeconds(-7200);
        game.environment = {{"DXVK_HUD", "1"}, {"MY_VAR", "on"}};
        // The edited record goes into the library first, and the model is then given the library's
        // list, so both hold the same version before the view is built.
        f.model->library().update(game);
        f.model->setGames(f.model->library().games());
        f.model->setSelectedGameID(game.id);
        f.model->setMacConditions(QStringLiteral("Low Power Mode is on, so the GPU runs slower."));
        LibraryView view(*f.model);
        view.resize(1100, 2600);
        // The inspection has to be finished before the editor is opened, so that the picture does
        // not depend on how fast the files were read.
        QVERIFY(waitFor([&] { return f.model->traits().count(game.id) > 0; }));
        settle();
        view.gamePage()->setAdvancedShown(true);
        settle();
        QVERIFY(view.gamePage()->editor());
        grabToSnapshot(view, QStringLiteral("game-page"));
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(GameDetailViewTests)
#include "GameDetailViewTests.moc"
