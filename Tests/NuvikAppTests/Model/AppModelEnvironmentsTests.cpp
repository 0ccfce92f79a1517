// Environment operations through the model: own environments and bottles, creation, the Trash
// with the games that used an environment, and DXVK.
#include "Support/AppTestSupport.h"
#include "Support/HostInfoScope.h"
#include "Support/ModelTestSupport.h"

#include <QThreadPool>
#include <QtTest>

#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Platform/Trash.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Members are built top to bottom, so the temporary home exists before the services and the model,
// and they are destroyed in reverse, the model first. The model is held by pointer because the
// constructor body has files to write before it can be built.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    explicit Fixture(bool withBottle = false) {
        // Set before the model is built, so the model does not start with the machine's own record
        // path.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        // The bottle goes to disk before the model exists, because the tests read
        // crossOverBottles() right after construction without asking for a refresh.
        if (withBottle)
            writeText(PrefixManager::defaultCrossOverBottles() / "Bottle" / "cxbottle.conf",
                      "[Bottle]\n\"BottleID\" = \"6E1F7D0C-7F8A-4E2B-9C3D-2A1B0C9D8E7F\"\n");
        model = std::make_unique<AppModel>(services.make());
    }
    fs::path dir() const { return fs::path(home.path().toStdString()); }
};

// Counts the top-level entries of the Trash, so an environment moved there as one folder adds one
// however many files it holds.
std::size_t trashedItems() {
    const fs::path files = Trash::homeTrashDirectory() / "files";
    // A home where nothing was trashed yet may lack this folder, and a directory_iterator on a
    // missing path throws.
    if (!fs::exists(files))
        return 0;
    // A default-constructed directory_iterator is the end marker, so the distance between the two
    // is the number of entries.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(files), fs::directory_iterator()));
}

} // namespace

// Each test builds its own Fixture, so no environment, game or alert carries over to the next. The
// tests call the model directly and then compare three things: what the model lists, what lies on
// disk, and which alert was left for the user.
class AppModelEnvironmentsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownEnvironmentsAndBottlesAreApart() {
        Fixture f(true);
        // The padded name shows that creation trims the surrounding spaces: "  Mine  " is stored
        // as "Mine".
        auto own = f.model->createEnvironment("  Mine  ", std::nullopt);
        QVERIFY(own);
        QCOMPARE(own->name, std::string("Mine"));
        // One own environment plus the bottle from the fixture; the two filtered lists below must
        // split this pair without overlap.
        QCOMPARE(f.model->prefixes().size(), std::size_t(2));
        QCOMPARE(f.model->prefixes().front().id, own->id); // own ones first
        QCOMPARE(f.model->ownPrefixes().size(), std::size_t(1));
        QCOMPARE(f.model->ownPrefixes()[0].id, own->id);
        QCOMPARE(f.model->crossOverBottles().size(), std::size_t(1));
        QCOMPARE(f.model->crossOverBottles()[0].origin, PrefixOrigin::crossover);
    }

    void creationRecordsTheRuntimeAndReportsFailure() {
        Fixture f;
        WineRuntime runtime;
        // Nothing is created at this path. Creation takes the runtime as given, and the
        // environment records the path of the wine binary as its runtimeID.
        runtime.wineBinary = "/opt/wine/bin/wine";
        auto made = f.model->createEnvironment("With runtime", runtime);
        QCOMPARE(made->runtimeID, std::optional<std::string>("/opt/wine/bin/wine"));

        // A file where the environments folder should be.
        AppSettings settings = f.model->settings();
        settings.prefixStorageLocation = f.dir() / "blocked";
        // With a plain file named Prefixes in the way, no directory of that name can be made
        // there, which forces the creation to fail.
        writeText(settings.prefixStorageLocation / "Prefixes", "not a folder");
        f.model->setSettings(settings);
        f.model->saveSettings();
        // Taken after the storage location changed, so the comparison at the end shows the effect
        // of the failed creation alone and not of the new settings.
        const auto before = f.model->prefixes();
        QVERIFY(!f.model->createEnvironment("Nope", std::nullopt));
        QCOMPARE(f.model->alert()->title, QStringLiteral("Could not create environment"));
        QCOMPARE(f.model->prefixes(), before);
    }

    // Three games share one environment and one of them has an extra DLL in it. Removal must clear
    // the link of all three, empty the DLL list, and name in the alert just the game that lost
    // something.
    void removalUnhooksEveryGameAndSaysWhichDLLsWent() {
        Fixture f;
        auto environment = *f.model->createEnvironment("Shared", std::nullopt);
        std::vector<Game> users;
        for (const char* name : {"One", "Two", "Three"}) {
            Game game = makeGame(name, environment.id);
            // The name is a const char*, so it is wrapped in a std::string to compare the text and
            // not the pointers.
            if (std::string(name) == "Two")
                game.customDLLs = {CustomDLL{"extra.dll", PEMachine::x64}};
            f.model->addGame(game);
            users.push_back(game);
        }
        // A game without an environment: it takes no part in the removal, and the check over the
        // stored games below covers it too.
        Game bystander = makeGame("Bystander");
        f.model->addGame(bystander);
        // Counted just before the removal so the test looks at the difference, whatever the Trash
        // already held.
        const std::size_t trashedBefore = trashedItems();

        f.model->removeEnvironment(environment.id);
        QVERIFY(!f.model->prefix(environment.id));
        QVERIFY(!fs::exists(environment.path));
        QCOMPARE(trashedItems(), trashedBefore + 1);
        for (const auto& game : users) {
            QVERIFY(!f.model->game(game.id)->prefixID);
            QVERIFY(f.model->game(game.id)->customDLLs.empty());
        }
        // A second GameLibrary opened on the same location reads what was saved, so this catches
        // links cleared in the model's memory but not written out.
        const auto stored = GameLibrary(f.model->settings().libraryLocation).games();
        QVERIFY(std::none_of(stored.begin(), stored.end(), [](const Game& g) { return g.prefixID.has_value(); }));
        // The removal itself succeeded; this alert is a notice. It lists "Two: extra.dll", and
        // "One", which had no custom DLLs, must not appear.
        QCOMPARE(f.model->alert()->title, QStringLiteral("Extra DLLs need adding again"));
        QVERIFY(f.model->alert()->message.contains(QStringLiteral("Two: extra.dll")));
        QVERIFY(!f.model->alert()->message.contains(QStringLiteral("One")));
    }

    // A session is tracked under an id, either the environment's own or that of a game using it.
    // Removal has to look for both, so the same steps run once for each kind of id.
    void removalIsRefusedWhileSomethingOfTheEnvironmentRuns() {
        const struct {
            const char* name;
            bool underGame;
        } cases[] = {{"the environment's own session", false}, {"a game using it", true}};
        for (const auto& c : cases) {
            Fixture f;
            auto environment = *f.model->createEnvironment("Busy", std::nullopt);
            Game game = makeGame("Player", environment.id);
            f.model->addGame(game);
            // Thirty seconds is meant to outlast the checks below, so the session is still running
            // when removal is first tried.
            auto session = startShell("sleep 30");
            // The id given here is the one difference between the two cases; the process is the
            // same.
            f.model->track(session, c.underGame ? game.id : environment.id);
            f.model->removeEnvironment(environment.id);
            QVERIFY2(f.model->alert()->title == QStringLiteral("Could not remove environment"), c.name);
            QVERIFY2(f.model->alert()->message.contains(QStringLiteral("“Busy” is in use")), c.name);
            QVERIFY2(fs::exists(environment.path), c.name);
            // A refusal must come before any game is unhooked, so the game still points to the
            // environment.
            QVERIFY2(f.model->game(game.id)->prefixID == environment.id, c.name);

            session->stop(0.2);
            // Stopping is not instant. Removal is tried again only once the state is final,
            // because a session still winding down could count as in use.
            QVERIFY(waitFor([&] { return session->state().isFinal(); }));
            // The same call now succeeds, which shows that the running session was what held it
            // back.
            f.model->removeEnvironment(environment.id);
            QVERIFY2(!fs::exists(environment.path), c.name);
        }
    }

    void aFailedTrashMoveLeavesEveryGame() {
        Fixture f(true);
        const WinePrefix bottle = f.model->crossOverBottles().at(0);
        Game game = makeGame("Bottled", bottle.id);
        // The game is linked to the bottle first, so that a removal which unhooked games too early
        // would show up as a missing prefixID.
        f.model->addGame(game);
        f.model->removeEnvironment(bottle.id);
        QCOMPARE(f.model->alert()->title, QStringLiteral("Could not remove environment"));
        // The link and the listing both survive: games are let go only when the environment has
        // really gone.
        QCOMPARE(f.model->game(game.id)->prefixID, std::optional<Uuid>(bottle.id));
        QVERIFY(f.model->prefix(bottle.id));
    }

    void dxvkNeedsAFolderAndNeverTouchesABottle() {
        // Declared before the fixture so that the model is built, used and destroyed while the
        // host still reads as macOS; the expected message depends on it.
        nuvik::test::HostInfoScope host;
        host.system("macOS", 14, 6, 0); // the Mac's words
        Fixture f(true);
        auto own = *f.model->createEnvironment("Dxvk", std::nullopt);
        // No DXVK folder has been chosen yet, so the call stops at that check and asks for one.
        f.model->installDXVK(own);
        QCOMPARE(f.model->alert()->title, QStringLiteral("DXVK location not set"));
        QCOMPARE(f.model->alert()->message,
                 QStringLiteral("Download a DXVK-macOS build yourself and select its folder (containing x64/ and "
                                "x32/) in Settings."));

        const fs::path build = f.dir() / "dxvk";
        writeText(build / "x64" / "d3d11.dll", "dll bytes");
        writeText(build / "x32" / "d3d11.dll", "dll bytes");
        AppSettings settings = f.model->settings();
        // The folder is set in the model without saveSettings(), which is enough because the
        // install reads the model's current settings.
        settings.dxvkLocation = build;
        f.model->setSettings(settings);
        f.model->setAlert(std::nullopt);

        const WinePrefix bottle = f.model->crossOverBottles().at(0);
        // The folder is valid by now, so this refusal comes from the bottle's origin and not from
        // a missing setting.
        f.model->installDXVK(bottle);
        QCOMPARE(f.model->alert()->title, QStringLiteral("DXVK install failed"));
        QCOMPARE(f.model->alert()->message,
                 QStringLiteral("Bottle is an external environment (for example a CrossOver bottle). Nuvik does not "
                                "modify it."));
        // The fixture's bottle has no drive_c, so finding one here would mean the install had
        // written into it before refusing.
        QVERIFY(!fs::exists(bottle.path / "drive_c"));

        f.model->setAlert(std::nullopt);
        // The registry file and the two system folders stand in for what Wine writes on
        // initialisation, so the install has a place to put its DLLs without running Wine. In a
        // 64-bit prefix, system32 holds the 64-bit DLLs and syswow64 the 32-bit ones.
        writeText(own.path / "system.reg", "WINE REGISTRY Version 2\n");
        fs::create_directories(own.path / "drive_c/windows/system32");
        fs::create_directories(own.path / "drive_c/windows/syswow64");
        f.model->installDXVK(own);
        QVERIFY2(!f.model->alert(), qPrintable(f.model->alert()->message));
        QVERIFY(PrefixManager::hasDXVKInstalled(own));
        QVERIFY(fs::exists(own.path / "drive_c/windows/system32/d3d11.dll"));
    }

    void initialisingWithoutAnyRuntimeSaysWhereToGetOne() {
        Fixture f;
        // The start-up discovery publishes first, so the empty list set here stays.
        QThreadPool::globalInstance()->waitForDone();
        // Results that worker threads posted to the main thread are delivered here; without this
        // they could arrive later and replace the empty list.
        QCoreApplication::processEvents();
        f.model->setRuntimes({});
        const auto environment = *f.model->createEnvironment("Bare", std::nullopt);
        f.model->initializeEnvironment(environment);
        QVERIFY(f.model->alert());
        QCOMPARE(f.model->alert()->title, QStringLiteral("No Wine runtime"));
        QCOMPARE(f.model->alert()->message.toStdString(), std::string(RuntimeInstallGuide::summary()));
        // The missing runtime is noticed before a session is made, so nothing is left to be
        // tracked.
        QVERIFY(f.model->sessions().empty());
        // Stopping has nothing to run it with and says nothing.
        f.model->setAlert(std::nullopt);
        f.model->stopAllPrograms(environment);
        QVERIFY(!f.model->alert());
    }
};

// Supplies main(). The .moc include that follows is needed because the Q_OBJECT class is defined
// in a source file and not in a header.
QTEST_MAIN(AppModelEnvironmentsTests)
#include "AppModelEnvironmentsTests.moc"
