// Store games and downloads through the model: the launcher entries, the import of games installed in
// Steam and the Epic Games Launcher from their install records, the download list and its poll.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Both folders are relative to an environment's own folder. The Steam one also holds the steamapps
// folder that steamManifest writes to, so the launcher entry and its install records share one
// root.
const fs::path steamFolder = "drive_c/Program Files (x86)/Steam";
const fs::path epicFolder = "drive_c/Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64";

// Each test builds its own fixture. The model is declared last, so it is destroyed before the
// services and the temporary home it was built over.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    Fixture() {
        // Set before the model is constructed, so the override already applies to whatever the
        // model does while starting up.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
    }

    // A launcher set up in an environment of its own, as the store install leaves it.
    Game launcher(GameStore store) {
        // Any store other than Steam gets the Epic folder and program name, so this helper is
        // meant for those two stores only.
        const bool steam = store == GameStore::steam;
        const auto environment = model->createEnvironment(std::string(environmentName(store)), std::nullopt);
        const fs::path folder = environment->path / (steam ? steamFolder : epicFolder);
        const std::string executable = steam ? "steam.exe" : "EpicGamesLauncher.exe";
        writeText(folder / executable, "MZ");
        // The entry is made without arguments. That is what tells a launcher from a store game,
        // which runs the same program with a store address at the end.
        Game entry(Uuid::random(), std::string(environmentName(store)), folder, executable, environment->id);
        model->addGame(entry);
        return entry;
    }
    // The result of the lookup is dereferenced unchecked, so the entry passed in must still name
    // an environment the model knows.
    fs::path environmentPath(const Game& launcher) const { return model->prefix(launcher.prefixID)->path; }

    // Writes Steam's install record for one app. The file name comes from the app ID, so a second
    // call with the same ID replaces the record, which is how the tests move a download forward or
    // end it. The tests pass flags 4 for an installed game and 1026 for one still downloading; the
    // two byte counts give the progress, so 40 of 100 is listed as 0.4.
    void steamManifest(const Game& launcher, const std::string& appID, const std::string& name, int flags,
                       long long total = 0, long long done = 0) {
        writeText(environmentPath(launcher) / steamFolder / "steamapps" / ("appmanifest_" + appID + ".acf"),
                  "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appID + "\"\n\t\"name\"\t\t\"" + name +
                      "\"\n\t\"StateFlags\"\t\t\"" + std::to_string(flags) + "\"\n\t\"BytesToDownload\"\t\t\"" +
                      std::to_string(total) + "\"\n\t\"BytesDownloaded\"\t\t\"" + std::to_string(done) + "\"\n}\n");
    }
    // Writes the Epic launcher's record for one app. With incomplete set, the app counts as a
    // download and is not imported; without it, it is a game to import. The names go into the JSON
    // unescaped, so they must hold no quotes or backslashes.
    void epicItem(const Game& launcher, const std::string& appName, const std::string& name, bool incomplete) {
        writeText(environmentPath(launcher) / StoreLibraryScanner::epicManifestsFolder / (appName + ".item"),
                  std::string("{\"bIsIncompleteInstall\": ") + (incomplete ? "true" : "false") +
                      ", \"DisplayName\": \"" + name +
                      "\", \"CatalogNamespace\": \"ns\", \"CatalogItemId\": \"item\", \"AppName\": \"" + appName +
                      "\", \"OwnershipToken\": \"\"}");
    }

    // Keeps the model's order, so comparing against this list checks the order of the entries as
    // well as their presence.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& game : model->games())
            result.push_back(game.name);
        return result;
    }
    // Opens the library file anew on each call, so it shows what was really saved and not what the
    // model holds in memory.
    std::vector<Game> stored() const { return GameLibrary(model->settings().libraryLocation).games(); }
};

} // namespace

class AppModelStoresTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The Epic launcher is added first on purpose: the last check shows that the stores come back
    // as Steam, then Epic, whatever the order of the library.
    void theFirstLauncherEntryOfAStoreIsItsLauncher() {
        Fixture f;
        QVERIFY(f.model->storesWithLauncher().empty());
        const Game epic = f.launcher(GameStore::epic);
        QCOMPARE(f.model->storesWithLauncher(), std::vector<GameStore>{GameStore::epic});
        const Game steam = f.launcher(GameStore::steam);
        // A store game runs the launcher with its store address last: it is not the launcher, even
        // ahead of it in the library. Of two launcher entries the first counts.
        Game storeGame = steam;
        storeGame.id = Uuid::random();
        storeGame.arguments = {"steam://rungameid/620"};
        Game second = steam;
        second.id = Uuid::random();
        // Taking Steam out and adding it again puts the library in the order Epic, store game,
        // Steam, second Steam. A lookup that took the first entry with Steam's program would now
        // find the store game.
        f.model->library().remove(steam.id);
        f.model->library().add(storeGame);
        f.model->library().add(steam);
        f.model->library().add(second);
        // The library was changed behind the model's back, so its games have to be handed over
        // before the lookups below can see them.
        f.model->setGames(f.model->library().games());
        // The three Steam entries are copies of one another, so only the ID tells which one was
        // picked.
        QCOMPARE(f.model->launcherGame(GameStore::steam)->id, steam.id);
        QCOMPARE(f.model->launcherGame(GameStore::epic)->id, epic.id);
        QVERIFY(!f.model->launcherGame(GameStore::gog));
        QCOMPARE(f.model->storesWithLauncher(), (std::vector<GameStore>{GameStore::steam, GameStore::epic}));
    }

    // Five records are written but only three are finished games: the Steam app at 40 of 100 and
    // the incomplete Epic item must stay out of the library.
    void importingTwiceAddsEachInstalledGameOnce() {
        Fixture f;
        const Game steam = f.launcher(GameStore::steam);
        const Game epic = f.launcher(GameStore::epic);
        f.steamManifest(steam, "620", "Portal 2", 4);
        f.steamManifest(steam, "400", "Portal", 4);
        f.steamManifest(steam, "70", "Half-Life", 1026, 100, 40); // still downloading
        f.epicItem(epic, "Fortnite", "Fortnite", false);
        f.epicItem(epic, "Coming", "Coming Soon", true);

        f.model->importStoreGames();
        // New games follow the entries already there, Steam's before Epic's. Portal comes ahead of
        // Portal 2 although its record was written second.
        QCOMPARE(f.names(), (std::vector<std::string>{"Steam", "Epic Games", "Portal", "Portal 2", "Fortnite"}));
        QCOMPARE(f.model->games(), f.stored());
        const auto portal = f.model->games()[2];
        QCOMPARE(portal.prefixID, steam.prefixID);
        QCOMPARE(portal.arguments.back(), std::string("steam://rungameid/400"));
        QVERIFY(StoreLibraryScanner::startsAGame(portal));

        // The second import must not even save the library again, so the file's modification time
        // is compared as well as the number of games.
        const auto before = fs::last_write_time(f.model->settings().libraryLocation);
        f.model->importStoreGames();
        QCOMPARE(f.model->games().size(), std::size_t(5));
        QCOMPARE(fs::last_write_time(f.model->settings().libraryLocation), before);
        QVERIFY(!f.model->alert());

        // At start-up the import runs again and still adds nothing.
        AppModel again(f.services.make());
        QCOMPARE(again.games(), f.model->games());
    }

    // The record appears after the first model was built, and nobody calls the import. The second
    // model, made from the same services, has to find the game while it is being constructed.
    void startUpImportsWhatWasInstalledMeanwhile() {
        Fixture f;
        const Game steam = f.launcher(GameStore::steam);
        f.steamManifest(steam, "620", "Portal 2", 4);
        AppModel again(f.services.make());
        QCOMPARE(again.games().size(), std::size_t(2));
        QCOMPARE(again.games()[1].name, std::string("Portal 2"));
    }

    // The records stay on disk in the environment's folder, but they are reached only through the
    // launcher entry. Once that entry names no environment, neither the import nor the download
    // list may see them, and no game is added.
    void aLauncherWithoutEnvironmentIsPassedOver() {
        Fixture f;
        const Game steam = f.launcher(GameStore::steam);
        f.steamManifest(steam, "620", "Portal 2", 4);
        f.steamManifest(steam, "70", "Half-Life", 1026, 100, 40);
        Game unhooked = steam;
        unhooked.prefixID.reset();
        f.model->library().update(unhooked);
        f.model->setGames(f.model->library().games());
        f.model->importStoreGames();
        f.model->refreshStoreDownloads();
        QCOMPARE(f.model->games().size(), std::size_t(1));
        QVERIFY(f.model->storeDownloads().empty());
    }

    void aFailedAddStopsTheImportAndTheNextOneAddsNothingTwice() {
        Fixture f;
        const Game steam = f.launcher(GameStore::steam);
        f.steamManifest(steam, "400", "Portal", 4);
        f.steamManifest(steam, "620", "Portal 2", 4);
        // A folder in the library file's place: every save fails.
        const fs::path file = f.model->settings().libraryLocation;
        fs::rename(file, file.string() + ".moved");
        // The folder is given a child so that it is not empty and cannot simply be replaced by a
        // file.
        fs::create_directories(file / "blocker");

        f.model->importStoreGames();
        QVERIFY(f.model->alert());
        // The alert names the first game that failed. Portal 2 is not tried after it, which is why
        // it is missing from the names below.
        QCOMPARE(f.model->alert()->title, QStringLiteral("Could not add Portal"));
        // The model shows what the library holds, the unsaved entry included, and nothing of the rest.
        QCOMPARE(f.model->games(), f.model->library().games());
        // Portal stays in the library's memory although saving it failed. The next import
        // therefore finds it already there.
        QCOMPARE(f.names(), (std::vector<std::string>{"Steam", "Portal"}));

        // The folder has to go first, because a file cannot be renamed over a directory.
        fs::remove_all(file);
        fs::rename(file.string() + ".moved", file);
        // Cleared so that the check after the second import speaks for that import alone.
        f.model->setAlert(std::nullopt);
        f.model->importStoreGames();
        QVERIFY(!f.model->alert());
        QCOMPARE(f.names(), (std::vector<std::string>{"Steam", "Portal", "Portal 2"}));
        // Saving Portal 2 also writes out Portal, which until now existed only in memory.
        QCOMPARE(f.stored(), f.model->games());
    }

    void downloadsArePublishedWhenTheyChangeAndAnEndedOneBringsAnImport() {
        Fixture f;
        const Game steam = f.launcher(GameStore::steam);
        const Game epic = f.launcher(GameStore::epic);
        f.steamManifest(steam, "70", "Half-Life", 1026, 100, 40);
        f.epicItem(epic, "Coming", "Coming Soon", true);
        // Created after the records are written and before the first refresh, so its count covers
        // the refreshes alone: first list, no change, progress, ended download.
        QSignalSpy published(f.model.get(), &AppModel::storeDownloadsChanged);

        f.model->refreshStoreDownloads();
        QCOMPARE(published.count(), 1);
        QCOMPARE(f.model->storeDownloads().size(), std::size_t(2));
        QCOMPARE(f.model->storeDownloads()[0].store, GameStore::steam);
        QCOMPARE(f.model->storeDownloads()[0].fraction, std::optional<double>(0.4));
        // Nothing on disk has changed, so the list is equal to the last one and no signal may
        // follow.
        f.model->refreshStoreDownloads();
        QCOMPARE(published.count(), 1);

        // Progress alone publishes the list and imports nothing, even a game installed meanwhile.
        f.steamManifest(steam, "70", "Half-Life", 1026, 100, 50);
        f.steamManifest(steam, "620", "Portal 2", 4);
        f.model->refreshStoreDownloads();
        QCOMPARE(published.count(), 2);
        QCOMPARE(f.model->storeDownloads()[0].fraction, std::optional<double>(0.5));
        // Still only the two launchers: Portal 2 is installed by now, but no download has ended to
        // set off an import.
        QCOMPARE(f.model->games().size(), std::size_t(2));

        // The Steam download ends: the list shrinks to one and the import runs.
        f.steamManifest(steam, "70", "Half-Life", 4);
        f.model->refreshStoreDownloads();
        QCOMPARE(published.count(), 3);
        QCOMPARE(f.model->storeDownloads().size(), std::size_t(1));
        QCOMPARE(f.model->storeDownloads()[0].name, std::string("Coming Soon"));
        // One ended download imports everything installed, Portal 2 included. Half-Life comes
        // first, which sorting by record file name would not give, since 620 sorts before 70 as
        // text.
        QCOMPARE(f.names(), (std::vector<std::string>{"Steam", "Epic Games", "Half-Life", "Portal 2"}));
    }

    void theTickPollsWhileALauncherRunsOrDownloadsAreListed() {
        Fixture f;
        const Game steam = f.launcher(GameStore::steam);
        f.steamManifest(steam, "70", "Half-Life", 1026, 100, 40);
        // Counter 0: the first tick is a poll tick, but nothing runs and nothing is listed.
        f.model->refreshTick();
        QVERIFY(f.model->storeDownloads().empty());

        auto session = startShell("sleep 30");
        // Tracking the shell under the launcher's ID makes the model take the launcher as running,
        // which is the first of the two reasons to poll.
        f.model->track(session, steam.id);
        for (int tick = 1; tick < 10; ++tick)
            f.model->refreshTick();
        QVERIFY(f.model->storeDownloads().empty());
        // The first tick took the counter from 0 to 1 and the nine in the loop took it to 10. This
        // tick finds it at 10, a multiple of ten, and polls.
        f.model->refreshTick(); // the counter becomes 11
        QCOMPARE(f.model->storeDownloads().size(), std::size_t(1));
        session->stop(1.0);
        // The exit's own tick (the counter becomes 12) is no poll tick.
        QVERIFY(waitFor([&] { return f.model->states().at(steam.id).isFinal(); }));

        // Listed downloads keep the poll going; a reset counter polls at the next tick.
        f.steamManifest(steam, "70", "Half-Life", 1026, 100, 90);
        f.model->refreshTick();
        // The record already says 90 of 100, but the tick found the counter at 12, so the list
        // still shows the old 0.4.
        QCOMPARE(f.model->storeDownloads()[0].fraction, std::optional<double>(0.4));
        // No launcher runs any more. That this poll takes place at all is due to the download
        // still being listed.
        f.model->setStorePollTick(0);
        f.model->refreshTick();
        QCOMPARE(f.model->storeDownloads()[0].fraction, std::optional<double>(0.9));
    }
};

QTEST_MAIN(AppModelStoresTests)
#include "AppModelStoresTests.moc"
