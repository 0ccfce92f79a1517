// Setup-program installs through the model with the real Wine: a MinGW setup program and a Windows
// Installer package each get a new environment, run there, and leave their game in the library.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QtTest>

#include <cstdlib>

#include "NuvikCore/Library/PEInspector.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

// One model handles both installs in turn, so the second runs with the first game and environment
// already present. Tools that may be absent lead to a skip, not a failure.
class AppModelInstallsWineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setupProgramsInstallGamesIntoNewEnvironments() {
        TemporaryHome home;
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("WINEDEBUG", "-all", 1);
        // Points the record at a path that is not expected to exist, so one left on the machine
        // does not influence the run. It is set before the model is created.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        // The runtime list is filled some time after construction, and prepareEnvironment refuses
        // to work while it is empty.
        QVERIFY(waitFor([&] { return !model.runtimes().empty(); }, 60));

        // fixture is the built program's name and file is the name it is copied to. The game's
        // notes must quote the second one.
        struct Case {
            const char* fixture;
            const char* file;
            const char* name;
            const char* executable;
            const char* folder;
        };
        const Case cases[] = {
            {"fake-setup.exe", "setup_puzzle_quest_1.0.2.exe", "Puzzle Quest", "Puzzle Quest/PuzzleQuest.exe",
             "drive_c/Program Files/Fake Studio"},
            {"fake-game.msi", "Msi Puzzle.msi", "Msi Puzzle", "Msi Puzzle/MsiPuzzle.exe",
             "drive_c/Program Files/Fake Studio"},
        };
        std::vector<WinePrefix> made;
        for (const Case& c : cases) {
            if (!fs::exists(fs::path(NUVIK_WIN_FIXTURES_DIR) / c.fixture))
                QSKIP("The Windows test programs were not built");
            // The folder name contains a space, and so does the .msi name, so both installers are
            // started from a path that has to be passed on whole.
            const fs::path setup = home.path().toStdString() + "/My Downloads/" + c.file;
            fs::create_directories(setup.parent_path());
            fs::copy_file(fs::path(NUVIK_WIN_FIXTURES_DIR) / c.fixture, setup);

            model.prepareEnvironment(setup, c.name);
            QVERIFY2(!model.alert(), model.alert() ? qPrintable(model.alert()->message) : "");
            // The status must be set as soon as the call returns. Without this check the wait
            // below could succeed at once for an install that never began.
            QVERIFY(model.setupInstallStatus());
            // The long limit covers creating a real Wine environment and running the installer in
            // it.
            QVERIFY2(waitFor([&] { return !model.setupInstallStatus(); }, 400), c.name);
            QVERIFY2(!model.alert(), model.alert() ? qPrintable(model.alert()->message) : c.name);

            // Searched by name because the library holds two games on the second pass.
            const auto game = std::find_if(model.games().begin(), model.games().end(),
                                           [&](const Game& g) { return g.name == c.name; });
            QVERIFY2(game != model.games().end(), c.name);
            const WinePrefix environment = *model.prefix(game->prefixID);
            // Remembered for the clean-up at the end, which needs the path of every environment
            // made.
            made.push_back(environment);
            QCOMPARE(environment.name, std::string(c.name));
            QVERIFY(environment.isInitialized());
            QCOMPARE(game->folder, environment.path / c.folder);
            QCOMPARE(game->executableRelativePath, std::string(c.executable));
            // Reads the installed file itself, which shows that the recorded path leads to a real
            // 64-bit program.
            QCOMPARE(PEInspector::inspect(game->executableURL()).machine, PEMachine::x64);
            QCOMPARE(game->notes, std::string("Installed from ") + c.file +
                                      ". Graphics default: No Direct3D 10\u201312 usage detected: WineD3D (OpenGL).");
            QVERIFY(model.traits().count(game->id));
            QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::library));
            QCOMPARE(model.selectedGameID(), std::optional<Uuid>(game->id));
        }
        QCOMPARE(model.games().size(), std::size_t(2));

        // Each environment's Wine server goes before the temporary home does.
        for (const WinePrefix& environment : made) {
            // The trailing "true" makes the shell return 0 even if wineserver reports an error or
            // the 30 seconds run out. The quotes keep a path with spaces in one piece.
            const std::string stop = "WINEPREFIX='" + environment.path.string() + "' timeout 30 wineserver -k; true";
            QCOMPARE(std::system(stop.c_str()), 0);
        }
    }
};

QTEST_MAIN(AppModelInstallsWineTests)
#include "AppModelInstallsWineTests.moc"
