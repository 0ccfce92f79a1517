// The library page: the partition of entries, the featured entry, the order of the covers, the
// section counts, the activity strip, the cover texts and colours, the three layouts, drops, and
// covers that follow a changed artwork.
#include "Library/LibraryTestSupport.h"

#include <QtTest>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Library/CoverViews.h"
#include "NuvikApp/Library/GameDetailView.h"
#include "NuvikApp/Library/LibraryShelf.h"
#include "NuvikApp/Library/LibraryView.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Library/StoreDownloadRow.h"
#include "NuvikCore/Wine/PlayMode.h"

#include <QAccessible>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Games are reduced to their names so that a failed comparison prints readable lists, and order
// still counts.
std::vector<std::string> names(const std::vector<Game>& games) {
    std::vector<std::string> result;
    for (const Game& game : games)
        result.push_back(game.name);
    return result;
}

// A store table for the rules: "steam.exe" is Steam's launcher, a Steam game passes a rungameid.
std::optional<EntryStore> fakeStores(const Game& game) {
    // Only the exact path "steam.exe" is a store here, and any argument at all means a game is
    // started. The real table is finer, as the launcher with "-silent" in a later test shows.
    if (game.executableRelativePath != "steam.exe")
        return std::nullopt;
    const bool startsAGame = !game.arguments.empty();
    return EntryStore{"steam", QStringLiteral("Steam"), startsAGame};
}

// The app mark and the game argument are set independently, so the tests can build each
// combination of the two.
Game launcher(const std::string& name, bool isApp, bool startsAGame) {
    Game game = makeGame(name);
    game.executableRelativePath = "steam.exe";
    game.isApp = isApp;
    if (startsAGame)
        game.arguments = {"steam://rungameid/620"};
    return game;
}

// Sends the two events a real drop would bring and returns true only if the view was highlighted
// after the enter, accepted the drop and was no longer highlighted afterwards. The mime data lives
// on the stack and outlasts both events, which hold only a pointer to it.
bool dropOn(LibraryView& view, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    const bool targeted = view.dropTargeted();
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
    return targeted && drop.isAccepted() && !view.dropTargeted();
}

} // namespace

// The first tests check the page's rules as free functions on plain values. The later ones build a
// LibraryView over a model and look its widgets up with findChild. No test here calls show(), so
// questions of visibility have to be asked relative to the view.
class LibraryViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void partitionKeepsLaunchersApartWhateverTheirAppMark() {
        const Game plain = makeGame("Plain");
        const Game app = playedGame("Editor", std::nullopt, true);
        const Game steamApp = launcher("Steam", true, false);
        const Game steamGame = launcher("Portal 2", false, true);
        const Game steamTool = launcher("Steam Tool", true, true);
        // A launcher that starts no game is a store even with the app mark. An entry that passes a
        // game to the launcher is sorted by its mark like any other, so Portal 2 is a game and
        // Steam Tool an app. Within each group the input order is kept.
        const auto partition = partitionLibrary({plain, steamApp, app, steamGame, steamTool}, fakeStores);
        QCOMPARE(names(partition.games), (std::vector<std::string>{"Plain", "Portal 2"}));
        QCOMPARE(names(partition.apps), (std::vector<std::string>{"Editor", "Steam Tool"}));
        QCOMPARE(names(partition.stores), (std::vector<std::string>{"Steam"}));
    }

    void theStoreTableMakesALauncherAStoreAndItsGamesGames() {
        // The launcher marked as an app, and a game imported from Steam that starts through it.
        Game steam = makeGame("Steam");
        steam.executableRelativePath = "drive_c/Program Files (x86)/Steam/steam.exe";
        // The launcher has an argument of its own, so having arguments is not enough to count as
        // starting a game.
        steam.arguments = {"-silent"};
        steam.isApp = true;
        // Copied from the launcher, so path and "-silent" are the same. The added rungameid
        // argument is then what makes the real table say it starts a game. The copy needs a new
        // id, or two entries would share one.
        Game portal = steam;
        portal.id = Uuid::random();
        portal.name = "Portal 2";
        portal.isApp = false;
        portal.arguments.push_back("steam://rungameid/620");
        Game tool = portal;
        tool.id = Uuid::random();
        tool.name = "Steam Tool";
        tool.isApp = true;
        const Game plain = makeGame("Plain");

        const auto store = entryStore(steam);
        QVERIFY(store);
        QCOMPARE(store->displayName, QStringLiteral("Steam"));
        QVERIFY(!store->startsAGame);
        QVERIFY(entryStore(portal)->startsAGame);
        QVERIFY(!entryStore(plain));
        // Called without a table, the partition uses the real one, unlike the tests that pass
        // fakeStores.
        const auto partition = partitionLibrary({plain, steam, portal, tool});
        QCOMPARE(names(partition.stores), (std::vector<std::string>{"Steam"}));
        QCOMPARE(names(partition.games), (std::vector<std::string>{"Plain", "Portal 2"}));
        QCOMPARE(names(partition.apps), (std::vector<std::string>{"Steam Tool"}));
    }

    void featuredEntryFollowsRunningThenPlayedThenLast() {
        const Game a = playedGame("A", 100);
        const Game b = playedGame("B", 300);
        const Game c = playedGame("C", 300);
        const Game never1 = playedGame("N1", std::nullopt);
        const Game never2 = playedGame("N2", std::nullopt);
        const Game store = launcher("Steam", false, false);
        const Game app = playedGame("App", std::nullopt, true);
        // A running game wins whatever the dates say. Otherwise the latest date wins, and B beats
        // C at the same 300 because it comes earlier. With no dates the last game is taken, then a
        // store, then an app.
        const struct {
            const char* name;
            std::vector<Game> games;
            std::map<Uuid, LaunchState> states;
            std::optional<std::string> featured;
        } cases[] = {
            {"latest date, earliest of equals", {a, b, c}, {}, "B"},
            {"running beats a later date", {a, b, c}, {{a.id, LaunchState::running(4)}}, "A"},
            {"first running in library order",
             {a, b, c},
             {{c.id, LaunchState::running(2)}, {b.id, LaunchState::running(3)}},
             "B"},
            {"exited is not running", {a, b}, {{a.id, LaunchState::exited(0)}}, "B"},
            {"never played: the last one", {never1, never2}, {}, "N2"},
            {"stores before apps", {app, store}, {}, "Steam"},
            {"only apps", {app}, {}, "App"},
            {"nothing", {}, {}, std::nullopt},
        };
        for (const auto& c : cases) {
            // The states map is sorted by id and not by library position. The row where both B and
            // C run expects B, so the search has to walk the games and look up each state.
            const auto featured = featuredGame(partitionLibrary(c.games, fakeStores), c.states);
            QCOMPARE(featured ? std::optional<std::string>(featured->name) : std::nullopt, c.featured);
        }
    }

    void coversAreOrderedRecentFirstThenByNameStably() {
        const Game old = playedGame("Old", 10);
        const Game recent = playedGame("Recent", 50);
        const Game tieFirst = playedGame("Tie Z", 30);
        const Game tieSecond = playedGame("Tie A", 30);
        const Game game10 = playedGame("Game 10", std::nullopt);
        const Game game2 = playedGame("game 2", std::nullopt);
        const Game alpha = playedGame("Alpha", std::nullopt);
        // The dates give Recent (50), the two ties (30) and Old (10). The ties keep their input
        // order, so Tie Z stays before Tie A although its name sorts later. Games never played
        // follow by name, ignoring case and reading digits as numbers, which puts "game 2" before
        // "Game 10".
        const auto sorted = sortedRecentlyPlayedFirst({game10, old, tieFirst, alpha, recent, game2, tieSecond});
        QCOMPARE(names(sorted),
                 (std::vector<std::string>{"Recent", "Tie Z", "Tie A", "Old", "Alpha", "game 2", "Game 10"}));
    }

    void sectionCountsHaveTwoDigitsAtLeast() {
        // The count is padded to two digits but not cut to them, so 120 keeps all three.
        const struct {
            std::size_t count;
            const char* text;
        } cases[] = {{0, "00"}, {1, "01"}, {3, "03"}, {12, "12"}, {120, "120"}};
        for (const auto& c : cases)
            QCOMPARE(sectionCountText(c.count), QString::fromLatin1(c.text));
    }

    void activityStripShowsOneThingInOrder() {
        using Kind = LibraryActivity::Kind;
        // A running setup hides the rest, then comes the first store being set up, and a download
        // shows only when neither is present. With nothing to show, the result equals a default
        // LibraryActivity.
        const struct {
            std::optional<QString> setup;
            std::vector<QString> stores;
            std::optional<QString> download;
            LibraryActivity shown;
        } cases[] = {
            {QStringLiteral("Running setup"),
             {QStringLiteral("Steam")},
             QStringLiteral("Portal"),
             {Kind::progress, QStringLiteral("Running setup")}},
            {std::nullopt,
             {QStringLiteral("Setting up Steam"), QStringLiteral("Epic")},
             QStringLiteral("Portal"),
             {Kind::progress, QStringLiteral("Setting up Steam")}},
            {std::nullopt, {}, QStringLiteral("Portal"), {Kind::download, QStringLiteral("Portal")}},
            {std::nullopt, {}, std::nullopt, {}},
        };
        for (const auto& c : cases)
            QVERIFY(libraryActivity(c.setup, c.stores, c.download) == c.shown);
    }

    void layoutsFollowTheLibraryAndTheEngine() {
        // The arguments are whether the library is empty and whether the engine is there. Once
        // there is a game, the engine no longer affects the layout.
        QCOMPARE(libraryLayout(true, false), LibraryLayout::welcome);
        QCOMPARE(libraryLayout(true, true), LibraryLayout::emptyShelf);
        QCOMPARE(libraryLayout(false, false), LibraryLayout::shelves);
        QCOMPARE(libraryLayout(false, true), LibraryLayout::shelves);
    }

    void coverTextsFollowGraphicsAndStore() {
        Game balanced = makeGame("Balanced");
        balanced.graphics.backend = GraphicsBackendKind::dxmt;
        // These copies start from the same balanced game, so each subtitle below comes from the
        // one preset or setting changed here. A single changed cap matches no preset and reads as
        // Custom, and a game with no backend chosen reads as Compatibility.
        Game battery = balanced;
        PlayModes::apply(PlayMode::batterySaver, battery.graphics);
        Game sharp = balanced;
        PlayModes::apply(PlayMode::sharp, sharp.graphics);
        Game custom = balanced;
        custom.graphics.frameRateCap = FrameRateCap::fixed(30);
        Game compatibility = makeGame("Compat");
        const EntryStore epic{"epic", QStringLiteral("Epic Games Launcher"), true};
        QCOMPARE(coverCardSubtitle(balanced, std::nullopt), QStringLiteral("Balanced"));
        QCOMPARE(coverCardSubtitle(battery, std::nullopt), QStringLiteral("Battery Saver"));
        QCOMPARE(coverCardSubtitle(custom, std::nullopt), QStringLiteral("Custom"));
        QCOMPARE(coverCardSubtitle(compatibility, std::nullopt), QStringLiteral("Compatibility"));
        QCOMPARE(coverCardSubtitle(sharp, epic).toUpper(), QStringLiteral("SHARP \u00B7 EPIC GAMES LAUNCHER"));

        // The current time is passed in and fixed, so the date texts do not depend on when the
        // test runs.
        const Date now = Date::fromReferenceSeconds(1'000'000);
        QCOMPARE(spotlightLine(custom, now), QStringLiteral("Custom graphics"));
        QCOMPARE(spotlightLine(compatibility, now), QStringLiteral("Compatibility mode"));
        Game yesterday = balanced;
        // One and a half days is 129,600 seconds back and must read as yesterday. The 3.2 days
        // further down, 276,480 seconds, must read as 3 days, without the fraction.
        yesterday.lastPlayed = now.addingSeconds(-86400 * 1.5);
        QCOMPARE(spotlightLine(yesterday, now), QStringLiteral("Balanced graphics \u00B7 Last played yesterday"));
        yesterday.lastPlayed = now.addingSeconds(-86400 * 3.2);
        QCOMPARE(spotlightLine(yesterday, now), QStringLiteral("Balanced graphics \u00B7 Last played 3 days ago"));

        const Game app = playedGame("App", std::nullopt, true);
        // Running is looked at first, and an app has words of its own in both states. A game that
        // is not running says "Continue playing" if it has a last played date and "Ready to play"
        // if it has none.
        QCOMPARE(spotlightKicker(app, true), QStringLiteral("Open now"));
        QCOMPARE(spotlightKicker(app, false), QStringLiteral("Windows app"));
        QCOMPARE(spotlightKicker(balanced, true), QStringLiteral("Playing now"));
        QCOMPARE(spotlightKicker(yesterday, false), QStringLiteral("Continue playing"));
        QCOMPARE(spotlightKicker(balanced, false), QStringLiteral("Ready to play"));
        QCOMPARE(storeTileCaption(launcher("Steam", false, false), true), QStringLiteral("Open"));
        QCOMPARE(storeTileCaption(app, false), QStringLiteral("Windows app"));
        QCOMPARE(storeTileCaption(launcher("Steam", false, false), false), QStringLiteral("Game store"));
    }

    void typesetColourComesFromTheName() {
        QCOMPARE(typesetCoverIndex(QString()), 0);
        // The code of A is 65, and 65 mod 6 = 5. An empty name leaves the sum at 0 and so takes
        // the first colour.
        QCOMPARE(typesetCoverIndex(QStringLiteral("A")), 5);
        // "AB": (65 × 31 + 66) = 2081, mod 6 = 5; a name past 65536 wraps.
        QCOMPARE(typesetCoverIndex(QStringLiteral("AB")), 2081 % 6);
        // The expected value is worked out with the same steps. The wrap at 65536 has to come
        // before the final mod 6: 65536 is not a multiple of 6, so leaving it out would pick other
        // colours for long names. It also keeps the sum far from overflowing an int.
        int h = 0;
        for (char c : std::string("A much longer name"))
            h = (h * 31 + c) % 65536;
        QCOMPARE(typesetCoverIndex(QStringLiteral("A much longer name")), h % 6);
        // This pins the colour at index 5, the one computed for A above, so reordering the palette
        // would fail here.
        QCOMPARE(typesetCoverColour(QStringLiteral("A")), QColor::fromRgbF(0.30, 0.26, 0.20));
        QCOMPARE(typesetCoverColour(QStringLiteral("Same")), typesetCoverColour(QStringLiteral("Same")));
    }

    void missingPortraitFallsBackAndIsTriedAgain() {
        PageFixture f;
        const fs::path missing = f.dir() / "missing.png";
        // The first call returns nothing and the loading is left to the thread pool. After the
        // pool has finished, the second call still finds nothing, and the failure must not be
        // remembered for good.
        QVERIFY(!loadCoverImage(missing, nullptr));
        QThreadPool::globalInstance()->waitForDone();
        settle();
        QVERIFY(!loadCoverImage(missing, nullptr));
        QImage image(4, 6, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(QString::fromStdString(missing.string())));
        // A try started by the call above may still be at work, so it is allowed to end before the
        // polling begins.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        // The image is asked for again and again because a call can come back empty while the file
        // is still being read. A remembered failure would let this run into its time limit.
        QVERIFY(waitFor([&] { return loadCoverImage(missing, nullptr).has_value(); }, 5));
        QCOMPARE(loadCoverImage(missing, nullptr)->pixelColor(0, 0), QColor(Qt::red));
    }

    void emptyLibraryWithoutTheEngineWelcomes() {
        PageFixture f;
        LibraryView view(*f.model);
        view.resize(1100, 700);
        // Checked without settle(), so the view has to choose its layout while it is being
        // constructed.
        QCOMPARE(view.layoutShown(), LibraryLayout::welcome);
        QVERIFY(view.findChild<WelcomeCard*>());
        QVERIFY(!view.findChild<Spotlight*>());
        grabToSnapshot(view, QStringLiteral("library-empty"));
    }

    void emptyLibraryWithTheEngineShowsTheShelf() {
        PageFixture f;
        f.withEngine();
        LibraryView view(*f.model);
        view.resize(1100, 700);
        settle();
        QCOMPARE(view.layoutShown(), LibraryLayout::emptyShelf);
        auto* shelf = view.findChild<EmptyShelf*>();
        QVERIFY(shelf);
        // The cards stand in the order of emptyShelfCards(), which lets the loop below pair titles
        // with cards by index.
        QCOMPARE(shelf->cards().size(), std::size_t(3));
        QVERIFY(!view.findChild<WelcomeCard*>());
        // A screen reader hears each card's title, and every other control's words.
        for (std::size_t i = 0; i < shelf->cards().size(); ++i)
            QCOMPARE(QAccessible::queryAccessibleInterface(shelf->cards()[i])->text(QAccessible::Name),
                     emptyShelfCards()[i].title);
        QVERIFY2(unnamedForScreenReaders(view).isEmpty(), qPrintable(unnamedForScreenReaders(view).join(u'\n')));
        grabToSnapshot(view, QStringLiteral("library-empty-with-engine"));
    }

    void shelfCardResetsTheAppFlagAndACancelledPanelOpensNothing() {
        PageFixture f;
        f.withEngine();
        LibraryView view(*f.model);
        settle();
        // The flag is set as if an app had been added before. The first card has to clear it, or
        // the next game would be taken for an app.
        f.model->setAddingApp(true);
        // No answer stands for a file panel the user cancelled, so nothing may be left waiting to
        // be added.
        f.services.panelAnswer = std::nullopt;
        view.findChild<EmptyShelf*>()->cards()[0]->click();
        QVERIFY(!f.model->addingApp());
        QVERIFY(!f.model->pendingAdd());
        view.findChild<EmptyShelf*>()->cards()[1]->click();
        QVERIFY(f.model->sheet() == std::optional<AppSheet>(AppSheet::storeGame()));
    }

    void fullLibraryFeaturesAndListsEveryGame() {
        PageFixture f;
        f.withEngine();
        // The loop mixes the cases: games 3, 6, 9 and 12 have dates, 4, 8 and 12 use OpenGL, and
        // game 5 has the Sharp preset. The snapshot then shows several different cover texts.
        for (int i = 1; i <= 12; ++i) {
            Game game =
                playedGame("Game " + std::to_string(i), i % 3 == 0 ? std::optional<double>(i * 1000) : std::nullopt);
            game.graphics.backend = i % 4 == 0 ? GraphicsBackendKind::wined3dOpenGL : GraphicsBackendKind::dxmt;
            if (i == 5)
                PlayModes::apply(PlayMode::sharp, game.graphics);
            f.add(game);
        }
        f.add(playedGame("Paint Shop", std::nullopt, true));
        // The states are copied, changed and set back whole, so the view hears of one change. The
        // second game in the list is made the running one and should take the spotlight whatever
        // the dates are.
        auto states = f.model->states();
        states[f.model->games()[1].id] = LaunchState::running(42);
        f.model->setStates(states);
        LibraryView view(*f.model);
        view.resize(1180, 1500);
        settle();
        QCOMPARE(view.layoutShown(), LibraryLayout::shelves);
        auto* spotlight = view.findChild<Spotlight*>();
        QVERIFY(spotlight);
        QCOMPARE(spotlight->kickerText(), QStringLiteral("Playing now"));
        QCOMPARE(spotlight->mainButton()->text(), QStringLiteral("Stop"));
        // The featured game keeps its cover in the grid, so there are still 12 cards. The app is
        // not among them and gets the single tile.
        QCOMPARE(view.findChildren<CoverCard*>().size(), qsizetype(12));
        QCOMPARE(view.findChildren<StoreTile*>().size(), qsizetype(1));
        QVERIFY(!view.findChild<WelcomeCard*>());
        grabToSnapshot(view, QStringLiteral("library-twelve-games"));

        // A card opens its page; clearing the selection brings the grid back.
        auto cards = view.findChildren<CoverCard*>();
        // The signal is emitted directly, which tests how the view reacts to it without a mouse
        // event on the card.
        Q_EMIT cards.front()->selected();
        settle();
        QVERIFY(view.showsGamePage());
        // A random id belongs to no game. The view has to fall back to the grid and not keep a
        // page without a game.
        f.model->setSelectedGameID(Uuid::random());
        settle();
        QVERIFY(!view.showsGamePage());
    }

    void aNewArtworkRebuildsTheCoversAndTheSpotlight() {
        PageFixture f;
        f.withEngine();
        const Game plain = f.add(playedGame("Plain", 100));
        const Game pictured = f.add(playedGame("Pictured", 200));
        LibraryView view(*f.model);
        view.resize(1100, 1200);
        settle();
        // The card is looked up afresh at each use, because a changed artwork replaces the cards
        // and a pointer kept from before could be left dangling.
        auto cardOf = [&](const Uuid& id) -> CoverCard* {
            for (CoverCard* card : view.findChildren<CoverCard*>())
                if (card->game().id == id)
                    return card;
            return nullptr;
        };
        QVERIFY(cardOf(pictured.id));
        QVERIFY(cardOf(pictured.id)->images().isEmpty());

        // Only the artwork changes, as a save of the game editor's Artwork row does.
        const struct {
            const char* name;
            // No file is written at these paths. The checks compare the path each cover was given,
            // not a decoded picture.
            std::optional<fs::path> artwork;
        } steps[] = {{"chosen", f.dir() / "cover.png"}, {"another", f.dir() / "other.png"}, {"cleared", std::nullopt}};
        for (const auto& step : steps) {
            Game changed = *f.model->game(pictured.id);
            changed.artwork = step.artwork;
            f.model->library().update(changed);
            f.model->setGames(f.model->library().games());
            settle();
            QVERIFY2(cardOf(pictured.id), step.name);
            // Having no artwork has to arrive as an empty portrait, so the last step shows that
            // clearing works and the earlier path does not linger.
            QCOMPARE(cardOf(pictured.id)->images().portrait, step.artwork);
            // The most recently played game is the spotlight's.
            auto* spotlight = view.findChild<Spotlight*>();
            QVERIFY2(spotlight, step.name);
            QCOMPARE(spotlight->images().portrait, step.artwork);
            QVERIFY2(cardOf(plain.id)->images().isEmpty(), step.name);
        }
    }

    void theStripShowsTheFirstDownloadUntilAnInstallTakesItsPlace() {
        PageFixture f;
        f.withEngine();
        f.add(playedGame("Portal", std::nullopt));
        f.model->setStoreDownloads({StoreDownload{GameStore::steam, "70", "Half-Life", 0.4, false},
                                    StoreDownload{GameStore::epic, "Fortnite", "Fortnite", std::nullopt, false}});
        LibraryView view(*f.model);
        view.resize(1100, 900);
        settle();
        auto rows = view.findChildren<StoreDownloadRow*>();
        QCOMPARE(rows.size(), qsizetype(1));
        // A QPointer turns null when its widget is deleted. That tells a row updated in place from
        // one that was replaced, which the text alone could not show.
        QPointer<StoreDownloadRow> row = rows.front();
        QCOMPARE(row->titleLabel()->text(), QStringLiteral("Steam: Half-Life"));
        QCOMPARE(row->statusLabel()->text(), QStringLiteral("40%"));
        QVERIFY(!view.findChild<ProgressCapsule*>());
        grabToSnapshot(view, QStringLiteral("library-store-download"));

        // Progress changes the row in place; a click opens the store sheet.
        f.model->setStoreDownloads({StoreDownload{GameStore::steam, "70", "Half-Life", 0.5, false}});
        settle();
        QVERIFY(row);
        QCOMPARE(row->statusLabel()->text(), QStringLiteral("50%"));
        // The click goes to the row's parent, the widget around it, which is the part that reacts.
        QTest::mouseClick(row->parentWidget(), Qt::LeftButton);
        QCOMPARE(f.model->sheet(), std::optional<AppSheet>(AppSheet::storeGame()));

        // A store launcher being set up comes first.
        f.model->setStoreInstallStatus(
            {{GameStore::epic, QStringLiteral("Setting up the Epic Games environment\u2026")}});
        settle();
        // The row may be deleted later than the change that removes it, so its end is polled for
        // and not expected right after settle().
        QVERIFY(waitFor([&] { return row.isNull(); }));
        auto* capsule = view.findChild<ProgressCapsule*>();
        QVERIFY(capsule);
        QCOMPARE(capsule->text(), QStringLiteral("Setting up the Epic Games environment\u2026"));
    }

    void welcomeCardLeadsTheContentWhileTheEngineIsMissing() {
        PageFixture f;
        f.add(playedGame("Lonely", std::nullopt));
        LibraryView view(*f.model);
        view.resize(1100, 900);
        settle();
        // One game is enough for the shelves, so the welcome card appears above them here and does
        // not take their place.
        QCOMPARE(view.layoutShown(), LibraryLayout::shelves);
        QVERIFY(view.findChild<Spotlight*>());
        auto* welcome = view.findChild<WelcomeCard*>();
        QVERIFY(welcome);
        welcome->openSetupButton()->click();
        QCOMPARE(f.model->selection(), std::optional<SidebarItem>(SidebarItem::setup));
        grabToSnapshot(view, QStringLiteral("library-one-game-no-engine"));

        // The card's Play reaches the model: the game has no environment to start in.
        QPointer<CoverCard> card = view.findChild<CoverCard*>();
        QVERIFY(card);
        QCOMPARE(card->game().id, f.model->games().front().id);
        Q_EMIT card->playRequested();
        // The alert shows that the request passed from the card through the view to the model,
        // without the need to start a program.
        QVERIFY(f.model->alert());
        QCOMPARE(f.model->alert()->title, QStringLiteral("No environment selected"));

        // The engine arriving takes the welcome card away and leaves the covers as they were.
        QPointer<WelcomeCard> welcomeShown = welcome;
        // The pointers are taken before the engine arrives. Afterwards the welcome card has to be
        // gone while card and spotlight are still the same widgets, since rebuilding them for this
        // change would be needless.
        QPointer<Spotlight> spotlight = view.findChild<Spotlight*>();
        f.withEngine();
        settle();
        QVERIFY(waitFor([&] { return welcomeShown.isNull(); }));
        QVERIFY(!view.findChild<WelcomeCard*>());
        QVERIFY(card);
        QCOMPARE(view.findChild<CoverCard*>(), card.data());
        QVERIFY(spotlight);
        grabToSnapshot(view, QStringLiteral("library-one-game-engine-found"));

        // The emptied strip shows again when a setup program starts, still above the same covers.
        f.model->setSetupInstallStatus(QStringLiteral("Installing Setup.exe\u2026"));
        settle();
        auto* capsule = view.findChild<ProgressCapsule*>();
        QVERIFY(capsule);
        // The view itself has not been shown, so isVisible() would be false for any child.
        // isVisibleTo() asks whether the capsule would be seen if the view were, which catches a
        // strip left hidden after it was emptied.
        QVERIFY(capsule->isVisibleTo(&view));
        QCOMPARE(view.findChild<CoverCard*>(), card.data());
        f.model->setSetupInstallStatus(std::nullopt);
        settle();

        // A new game still rebuilds the covers.
        f.add(playedGame("Company", std::nullopt));
        settle();
        QCOMPARE(view.findChildren<CoverCard*>().size(), qsizetype(2));
    }

    // This machine as it is: the distribution's Wine, found by discovery, is the engine. Its
    // arrival takes the welcome card away and leaves the covers as they were.
    void theSystemsWineArrivingChangesOnlyTheStrip() {
        // The test relies on a Wine installed on a system other than macOS. It does not use
        // PageFixture, because that fixture overrides the host as Apple Silicon.
        QVERIFY(!HostInfo::isMac());
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        // The discovery at start has to finish first. If it published its runtimes later, it would
        // undo the empty list set below and the welcome card might not appear.
        QVERIFY(waitFor([&] { return model.hasGameEngine(); }, 30));
        QThreadPool::globalInstance()->waitForDone();
        settle();
        model.setRuntimes({});
        model.library().add(playedGame("Host Game", std::nullopt));
        model.setGames(model.library().games());
        LibraryView view(model);
        view.resize(1100, 900);
        settle();
        QCOMPARE(view.layoutShown(), LibraryLayout::shelves);
        QPointer<WelcomeCard> welcome = view.findChild<WelcomeCard*>();
        QPointer<CoverCard> card = view.findChild<CoverCard*>();
        QVERIFY(welcome);
        QVERIFY(card);

        // This searches again, so the engine comes from real discovery and not from a runtime made
        // up by the test.
        model.checkForEngine();
        QVERIFY(waitFor([&] { return model.hasGameEngine() && welcome.isNull(); }, 30));
        QVERIFY(card);
        QCOMPARE(view.findChild<CoverCard*>(), card.data());
        // Background work is allowed to end before the model and the temporary home are destroyed
        // at the end of this scope, as the fixture's destructor does elsewhere.
        QThreadPool::globalInstance()->waitForDone();
    }

    void dropsOpenTheFirstFileAndRefuseWebLinks() {
        PageFixture f;
        LibraryView view(*f.model);
        view.resize(800, 600);
        const fs::path folder = f.dir() / "Game Folder";
        const fs::path second = f.dir() / "Second";
        fs::create_directories(folder);
        fs::create_directories(second);

        // Both folders exist and could be added, so the check below shows that the first one is
        // taken and the second ignored.
        QVERIFY(dropOn(view, {QUrl::fromLocalFile(QString::fromStdString(folder.string())),
                              QUrl::fromLocalFile(QString::fromStdString(second.string()))}));
        QCOMPARE(f.model->pendingAdd(), std::optional<fs::path>(folder));
        QVERIFY(!f.model->addingApp());

        f.model->setPendingAdd(std::nullopt);
        // A setup program is told by its name, in capitals too: this file was not created, yet it
        // goes to pendingSetup and not to pendingAdd.
        QVERIFY(dropOn(view, {QUrl::fromLocalFile(QString::fromStdString((f.dir() / "SETUP.EXE").string()))}));
        QCOMPARE(f.model->pendingSetup(), std::optional<fs::path>(f.dir() / "SETUP.EXE"));

        f.model->setPendingSetup(std::nullopt);
        // The link ends in .exe but is not a local file, so the drop is refused and neither of the
        // two pending values is set. They were cleared above so that an old value cannot hide a
        // mistake.
        QVERIFY(!dropOn(view, {QUrl(QStringLiteral("https://example.com/game.exe"))}));
        QVERIFY(!f.model->pendingAdd());
        QVERIFY(!f.model->pendingSetup());

        // A web link in front does not spoil the drop, because the search goes on to the first
        // local file.
        QCOMPARE(firstFileURL({QUrl(QStringLiteral("https://a/b")), QUrl::fromLocalFile(QStringLiteral("/x/y"))}),
                 std::optional<fs::path>("/x/y"));
    }

    void dropsAreRefusedOverAGamePage() {
        PageFixture f;
        const Game game = f.add(playedGame("Shown", std::nullopt));
        // The game is selected before the view is built, so the view has to open on the game's
        // page from the start.
        f.model->setSelectedGameID(game.id);
        LibraryView view(*f.model);
        settle();
        QVERIFY(view.showsGamePage());
        // This is an existing local folder, the kind the grid accepts, so it is the open page that
        // makes the view refuse it.
        QVERIFY(!dropOn(view, {QUrl::fromLocalFile(QString::fromStdString(f.dir().string()))}));
        QVERIFY(!f.model->pendingAdd());
    }
};

QTEST_MAIN(LibraryViewTests)
#include "LibraryViewTests.moc"
