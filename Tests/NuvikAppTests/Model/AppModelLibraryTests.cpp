// Library operations through the model: routing a dropped item, adding and removing games, extra
// DLLs built with MinGW, and the cover cache.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QtTest>

#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Platform/Trash.h"
#include "NuvikCore/Wine/ShaderCache.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// The macro comes from the build and names the folder that holds the DLLs compiled for these
// tests.
const fs::path winFixtures = NUVIK_WIN_FIXTURES_DIR;

// The order of the members matters. They are destroyed from last to first, so the model goes
// before the services it was made from, and the temporary home goes last.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    Fixture() {
        // Has to be set before the model exists, which is why the model is created in the body and
        // not in an initialiser.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
    }
    fs::path dir() const { return fs::path(home.path().toStdString()); }
    // An own environment with a game using it.
    std::pair<WinePrefix, Game> gameWithEnvironment(const std::string& name) {
        auto environment = model->createEnvironment(name + " env", std::nullopt);
        Game game = makeGame(name, environment->id);
        model->addGame(game);
        // Both values are copies taken at this moment. Later changes, such as added DLLs, show
        // only in the model's record, so the tests look it up again by id.
        return {*environment, game};
    }
    // A copy of a fixture DLL under another name.
    fs::path dll(const std::string& fixture, const std::string& name) {
        const fs::path target = dir() / "chosen" / name;
        fs::create_directories(target.parent_path());
        // Overwriting lets a test ask for the same name twice without an error from the copy.
        fs::copy_file(winFixtures / fixture, target, fs::copy_options::overwrite_existing);
        return target;
    }
};

} // namespace

// The tests change the library through the model and then look in up to three places: the model's
// own lists, the files in the environments, and the library file, which is opened afresh to see
// what was really saved.
class AppModelLibraryTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // None of the paths is created here, so the sorting into setup programs and games has to work
    // from the text of the name.
    void openSortsByNameAlone() {
        // Case does not matter, and "Uninstall.exe" counts as a setup because "install" may stand
        // anywhere in the name. The ending must fit as well: "setup-notes.txt" and
        // "installer.exe.bak" are treated as things to add.
        const struct {
            const char* path;
            bool setup;
        } cases[] = {
            {"/downloads/Setup.EXE", true},    {"/downloads/GOG_installer.exe", true},
            {"/downloads/Data.MSI", true},     {"/games/Uninstall.exe", true},
            {"/games/Game.exe", false},        {"/games/My Game/", false},
            {"/games/setup-notes.txt", false}, {"/games/installer.exe.bak", false},
        };
        for (const auto& c : cases) {
            Fixture f;
            // Switched on beforehand so that the two branches can be told apart: adding turns it
            // off, a setup leaves it on.
            f.model->setAddingApp(true);
            f.model->open(c.path);
            if (c.setup) {
                QVERIFY2(f.model->pendingSetup() == std::optional<fs::path>(c.path), c.path);
                QVERIFY2(!f.model->pendingAdd(), c.path);
                QVERIFY2(f.model->addingApp(), c.path); // untouched on the setup branch
            } else {
                QVERIFY2(f.model->pendingAdd() == std::optional<fs::path>(c.path), c.path);
                QVERIFY2(!f.model->addingApp(), c.path);
                QVERIFY2(!f.model->pendingSetup(), c.path);
            }
        }
    }

    // Adds a game normally and then once more with saving blocked. The failed attempt must leave
    // neither a game nor a selection behind.
    void addingSelectsAndAFailedSaveChangesNothing() {
        Fixture f;
        Game game = makeGame("Added");
        f.model->addGame(game);
        QCOMPARE(f.model->games().size(), std::size_t(1));
        QCOMPARE(f.model->selectedGameID(), std::optional<Uuid>(game.id));

        // A folder in the library file's place makes every save fail.
        AppSettings settings = f.model->settings();
        settings.libraryLocation = f.dir() / "blocked.json";
        fs::create_directories(settings.libraryLocation / "x");
        f.model->setSettings(settings);
        // Makes the model move to the new location. The first game belongs to the old library,
        // which is why the list is expected to be empty at the end.
        f.model->saveSettings();
        // Cleared so that a selection made by the failed attempt would be noticed.
        f.model->setSelectedGameID(std::nullopt);
        f.model->addGame(makeGame("Lost"));
        QCOMPARE(f.model->alert()->title, QStringLiteral("Could not add game"));
        QVERIFY(f.model->games().empty());
        QVERIFY(!f.model->selectedGameID());
    }

    // Removes first a running game that is not selected and then the selected one, to show that
    // the selection is dropped only along with its own game.
    void removingAGameStopsItAndClosesOnlyItsOwnPage() {
        Fixture f;
        Game running = makeGame("Running");
        Game other = makeGame("Other");
        f.model->addGame(other);
        f.model->addGame(running);
        // Started under the game's own id, which is how removeGame can find the session. The
        // program would sleep for 30 seconds, so it has to be stopped to end early.
        auto session = f.model->launcher().launch(
            running.id, running.name, LaunchCommand("/bin/sh", {"-c", "sleep 30"}, {}, std::nullopt, false));
        // Adding a game selects it, so the selection is moved back to the other one before the
        // removal.
        f.model->setSelectedGameID(other.id);
        f.model->removeGame(running);
        QCOMPARE(f.model->games().size(), std::size_t(1));
        QCOMPARE(f.model->selectedGameID(), std::optional<Uuid>(other.id));
        QVERIFY(waitFor([&] { return session->state().isFinal(); }));
        f.model->removeGame(other);
        QVERIFY(!f.model->selectedGameID());
        QVERIFY(f.model->games().empty());
        // Opens the library file again, which shows that the removals were saved and not just made
        // in memory.
        QVERIFY(GameLibrary(f.model->settings().libraryLocation).games().empty());
    }

    // Two games with real files, scans and shader caches are set up alike; one is removed, and
    // whatever belongs to the other must still be there.
    void removingAGameTrashesOnlyItsOwnShaderCacheAndForgetsItsScan() {
        Fixture f;
        // Writes a real file for the scan to read, with the name in its content so that the two
        // games differ.
        const auto realGame = [&](const std::string& name) {
            writeText(f.dir() / "games" / name / "game.exe", "MZ" + name);
            return Game(Uuid::random(), name, f.dir() / "games" / name, "game.exe", std::nullopt);
        };
        const Game removed = realGame("Removed");
        const Game kept = realGame("Kept");
        f.model->addGame(removed);
        f.model->addGame(kept);
        // Called for its effect: it fills the scan cache with an entry for each game. The returned
        // traits are not needed.
        f.model->scans().traits(removed);
        f.model->scans().traits(kept);
        for (const Game& game : {removed, kept})
            writeText(ShaderCache::directory(game.id, AppModel::supportDirectory()) / "cache.db", "compiled");

        f.model->removeGame(removed);
        QVERIFY(!fs::exists(ShaderCache::directory(removed.id, AppModel::supportDirectory())));
        QVERIFY(fs::exists(ShaderCache::directory(kept.id, AppModel::supportDirectory()) / "cache.db"));
        // In the Trash, not deleted.
        bool trashed = false;
        // The name given to the folder in the Trash is not assumed; any entry that contains
        // cache.db will do.
        for (const auto& entry : fs::directory_iterator(Trash::homeTrashDirectory() / "files"))
            trashed = trashed || fs::exists(entry.path() / "cache.db");
        QVERIFY(trashed);
        // The cache file no longer holds the removed game; a removal with no shader cache is quiet.
        GameScanCache reread(AppModel::supportDirectory() / AppModel::scanCacheFileName);
        QVERIFY(!reread.saved(removed));
        QVERIFY(reread.saved(kept));
        // Deleted by hand so that the next removal finds no shader cache, which must not raise an
        // alert.
        fs::remove_all(ShaderCache::directory(kept.id, AppModel::supportDirectory()));
        f.model->removeGame(kept);
        QVERIFY(!f.model->alert());
        QVERIFY(f.model->games().empty());
    }

    // Covers three calls: two good files, one good file together with a refused one, and two that
    // both fail.
    void extraDLLsAreAddedOnceAndRefusalsReported() {
        Fixture f;
        auto [environment, game] = f.gameWithEnvironment("Dll game");
        // The capital letter is deliberate: the file is expected in the environment as
        // "probe.dll", so names are turned into lower case.
        const fs::path probe = f.dll("probe.dll", "Probe.dll");
        const fs::path probe32 = f.dll("probe-i686.dll", "probe32.dll");
        // The content is the same DLL that is accepted as Probe.dll, so the .sys name alone makes
        // the difference.
        const fs::path driver = f.dll("probe.dll", "filter.sys");
        f.model->addDLLs({probe, probe32}, game);
        QVERIFY(!f.model->alert());
        // The 64-bit DLL goes to system32 and the 32-bit one to syswow64, the places where a
        // 64-bit Windows keeps them.
        QVERIFY(fs::exists(environment.path / "drive_c/windows/system32/probe.dll"));
        QVERIFY(fs::exists(environment.path / "drive_c/windows/syswow64/probe32.dll"));

        f.model->addDLLs({probe, driver}, game);
        const auto dlls = f.model->game(game.id)->customDLLs;
        QCOMPARE(dlls.size(), std::size_t(2));
        QCOMPARE(dlls.back().name, std::string("probe.dll")); // added again: listed once, now last
        QCOMPARE(f.model->alert()->title, QStringLiteral("Some files weren't added"));
        QVERIFY(f.model->alert()->message.startsWith(QStringLiteral("filter.sys is a Windows driver.")));
        QCOMPARE(GameLibrary(f.model->settings().libraryLocation).games()[0].customDLLs, dlls);

        // Every file failing still saves the game unchanged and reports each message.
        f.model->addDLLs({driver, f.dir() / "missing.dll"}, game);
        // The messages are separated by a blank line, so one separator means two messages, one for
        // each failed file.
        QCOMPARE(f.model->alert()->message.count(QStringLiteral("\n\n")), 1);
        // Neither failed file may change the list or its order.
        QCOMPARE(f.model->game(game.id)->customDLLs, dlls);
    }

    // Without an environment there is nowhere to copy to, so adding is refused with advice while
    // removing stays quiet.
    void dllsNeedAnEnvironment() {
        Fixture f;
        Game homeless = makeGame("Homeless");
        f.model->addGame(homeless);
        f.model->addDLLs({f.dll("probe.dll", "probe.dll")}, homeless);
        QCOMPARE(f.model->alert()->title, QStringLiteral("No environment"));
        QCOMPARE(f.model->alert()->message,
                 QStringLiteral("Start Homeless once so Nuvik creates its environment, then add DLLs."));
        // Only this copy lists a DLL. It stands for an entry that has outlived its environment.
        Game listed = homeless;
        listed.customDLLs = {CustomDLL{"probe.dll", PEMachine::x64}};
        f.model->setAlert(std::nullopt);
        f.model->removeDLL(listed.customDLLs[0], listed);
        QVERIFY(!f.model->alert());
    }

    // Two games in one environment list the same DLL, but the file exists there just once. It may
    // go only when the last of them gives it up.
    void aSharedDLLStaysForTheOtherGame() {
        Fixture f;
        auto [environment, first] = f.gameWithEnvironment("First");
        Game second = makeGame("Second", environment.id);
        f.model->addGame(second);
        const fs::path probe = f.dll("probe.dll", "probe.dll");
        f.model->addDLLs({probe}, first);
        f.model->addDLLs({probe}, second);
        const CustomDLL dll = f.model->game(first.id)->customDLLs.at(0);
        const fs::path installed = environment.path / "drive_c/windows/system32/probe.dll";

        f.model->removeDLL(dll, first);
        // The first game's entry is gone while the file stays, because the second game still lists
        // it.
        QVERIFY(fs::exists(installed));
        QVERIFY(f.model->game(first.id)->customDLLs.empty());
        QCOMPARE(f.model->game(second.id)->customDLLs.size(), std::size_t(1));

        // The last user's removal takes the copy out and puts back what it had replaced.
        f.model->removeDLL(dll, second);
        // What the DLL replaced is kept beside it with this ending. After the last removal no such
        // copy may be left over.
        QVERIFY(!fs::exists(installed.string() + ".nuvik-original"));
        QVERIFY(f.model->game(second.id)->customDLLs.empty());
    }

    // Moves a game twice, to another environment and then to none. It follows the list of DLLs,
    // the files on both sides and what the user is told.
    void aGameMovedToAnotherEnvironmentTakesItsDLLsAlong() {
        Fixture f;
        auto [old, game] = f.gameWithEnvironment("Mover");
        f.model->addDLLs(
            {f.dll("probe.dll", "probe.dll"), f.dll("probe-i686.dll", "probe32.dll"), f.dll("probe.dll", "gone.dll")},
            game);
        QCOMPARE(f.model->game(game.id)->customDLLs.size(), std::size_t(3));
        const fs::path oldSystem32 = old.path / "drive_c/windows/system32";
        // The game still lists this DLL but its file is gone, so it cannot be copied to the new
        // environment.
        fs::remove(oldSystem32 / "gone.dll");
        // The new environment's own copy of one of them, as Wine placed it.
        const WinePrefix target = *f.model->createEnvironment("Target env", std::nullopt);
        const fs::path newSystem32 = target.path / "drive_c/windows/system32";
        // Gives the new environment a different file of the same name, so it can be seen later
        // whether that file was kept and put back.
        writeText(newSystem32 / "probe.dll", "the environment's own probe");

        // Starts from the model's current record, which already lists the DLLs, and changes the
        // environment alone. The move is recognised by comparing with the stored record.
        Game moved = *f.model->game(game.id);
        moved.prefixID = target.id;
        QVERIFY(f.model->saveGameRecord(moved));
        const Game saved = *f.model->game(game.id);
        QCOMPARE(saved.prefixID, std::optional<Uuid>(target.id));
        // The entry that could not be copied is dropped; the others keep their order and their
        // machine type.
        QCOMPARE(saved.customDLLs,
                 (std::vector<CustomDLL>{{"probe.dll", PEMachine::x64}, {"probe32.dll", PEMachine::x86}}));
        QCOMPARE(GameLibrary(f.model->settings().libraryLocation).games()[0].customDLLs, saved.customDLLs);
        // Copied, so the old environment keeps its files; the new one kept what they replaced.
        QVERIFY(fs::exists(oldSystem32 / "probe.dll"));
        // Equal content shows that the copy has taken the place of the environment's own file.
        QCOMPARE(test::readFile(newSystem32 / "probe.dll"), test::readFile(oldSystem32 / "probe.dll"));
        QVERIFY(fs::exists(target.path / "drive_c/windows/syswow64/probe32.dll"));
        // The one that could not come is named.
        QCOMPARE(f.model->alert()->title, QStringLiteral("Extra DLLs need adding again"));
        QVERIFY(f.model->alert()->message.contains(QStringLiteral("“Target env”")));
        // The colon before and the blank line after the name show that it is the only one listed.
        QVERIFY(f.model->alert()->message.contains(QStringLiteral(": gone.dll\n\n")));

        // Removing one now takes it out of the environment it was copied into.
        f.model->removeDLL(saved.customDLLs[0], saved);
        // The environment's own text is back, so the original was set aside when the DLL was
        // copied in.
        QCOMPARE(test::readFile(newSystem32 / "probe.dll"), std::string("the environment's own probe"));
        QVERIFY(fs::exists(oldSystem32 / "probe.dll"));

        // No environment at all: the entries go and the user is told; no file is touched.
        f.model->setAlert(std::nullopt);
        Game homeless = *f.model->game(game.id);
        // With no environment to copy into, the list is emptied, but the files in the previous
        // environment are left where they are.
        homeless.prefixID.reset();
        QVERIFY(f.model->saveGameRecord(homeless));
        QVERIFY(f.model->game(game.id)->customDLLs.empty());
        QVERIFY(f.model->alert()->message.startsWith(QStringLiteral("Mover has no environment now")));
        QVERIFY(fs::exists(target.path / "drive_c/windows/syswow64/probe32.dll"));
    }

    // The copying comes before the save, so a save that fails must undo it. The game then stays
    // with its old environment and its files there.
    void aFailedSaveOfAMoveTakesTheCopiesOutAgain() {
        Fixture f;
        auto [old, game] = f.gameWithEnvironment("Stayer");
        f.model->addDLLs({f.dll("probe.dll", "probe.dll")}, game);
        const WinePrefix target = *f.model->createEnvironment("Target env", std::nullopt);
        Game moved = *f.model->game(game.id);
        moved.prefixID = target.id;
        const fs::path libraryFile = f.model->settings().libraryLocation;
        // Puts a folder in place of the library file, so the next save cannot succeed. This is
        // done only now because addDLLs has to save the game first.
        fs::remove(libraryFile);
        fs::create_directories(libraryFile);
        QVERIFY(!f.model->saveGameRecord(moved));
        QCOMPARE(f.model->alert()->title, QStringLiteral("Could not save game"));
        QCOMPARE(f.model->game(game.id)->prefixID, std::optional<Uuid>(old.id));
        // Nor does the library keep the move for its next save.
        QCOMPARE(f.model->library().games().at(0).prefixID, std::optional<Uuid>(old.id));
        // The new environment is left without the DLL, while the old one keeps its copy.
        QVERIFY(!fs::exists(target.path / "drive_c/windows/system32/probe.dll"));
        QVERIFY(fs::exists(old.path / "drive_c/windows/system32/probe.dll"));
    }

    // Opens the file panel twice, first with no answer prepared, which counts as cancelling, and
    // then with one DLL chosen.
    void theDLLPanelAsksForDLLsAndDrivers() {
        Fixture f;
        auto [environment, game] = f.gameWithEnvironment("Panel");
        f.model->chooseDLLs(game);
        QCOMPARE(f.services.panelRequests.size(), std::size_t(1));
        const auto& request = f.services.panelRequests[0];
        QCOMPARE(request.prompt, QStringLiteral("Add"));
        // Drivers can be picked too, although they are refused later; that way the user gets the
        // explanation instead of a file that cannot be selected.
        QCOMPARE(request.extensions, (QStringList{QStringLiteral("dll"), QStringLiteral("sys")}));
        QVERIFY(request.allowsMultipleSelection);
        QCOMPARE(request.message, QStringLiteral("Choose DLL files for Panel. Use files from the program's own "
                                                 "installer or its maker, not DLL download websites."));
        QVERIFY(f.model->game(game.id)->customDLLs.empty()); // cancelled

        // The prepared answer is returned by the next panel, and the chosen file then takes the
        // same way as one passed to addDLLs.
        f.services.panelAnswer = std::vector<fs::path>{f.dll("probe.dll", "probe.dll")};
        f.model->chooseDLLs(game);
        QCOMPARE(f.model->game(game.id)->customDLLs.size(), std::size_t(1));
    }

    // The stored key decides whether a cover is still valid. Changing the artwork or the
    // environment has to give a new key and with it a new result.
    void coverCacheFollowsTheKey() {
        Fixture f;
        Game game = makeGame("Covered");
        // No picture is written at this path. The cover returns it all the same, so the test is
        // about the key and not about reading images.
        game.artwork = f.dir() / "cover.png";
        game.arguments = {"-a", "-b"};
        const auto first = f.model->cover(game);
        QCOMPARE(first.portrait, game.artwork);
        // The key is made of the artwork path, the arguments joined by spaces and the
        // environment's id, with "|" between them. This game has no environment yet, so nothing
        // follows the last bar.
        QCOMPARE(f.model->covers().at(game.id).first, (f.dir() / "cover.png").string() + "|-a -b|");
        f.model->cover(game);
        QCOMPARE(f.model->covers().size(), std::size_t(1));
        game.artwork.reset();
        game.prefixID = Uuid::random();
        QVERIFY(f.model->cover(game).isEmpty());
        // The map holds one entry for each game, so the new key has replaced the old one. Without
        // artwork the first part is empty and the key starts with the bar.
        QCOMPARE(f.model->covers().at(game.id).first, "|-a -b|" + game.prefixID->uuidString());
    }
};

QTEST_MAIN(AppModelLibraryTests)
#include "AppModelLibraryTests.moc"
