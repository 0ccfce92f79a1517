// Setup-program installs through the model with a stand-in Wine: the refusals, the stages of the
// status, each way an install fails, and a set-up that outlives its wait being stopped.
#include "Support/SetupInstallTestSupport.h"

#include <QtTest>

#include <csignal>

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Shared ending of the two messages for a setup that ran and left nothing to start. It begins with
// a space because it is appended straight after the closing bracket of the exit description, as in
// "(exited with code 5) without installing…".
const QString unusualFolderAdvice = QStringLiteral(
    " without installing a program Nuvik can start. If it installed somewhere unusual, add the game with Add "
    "Game Folder and choose that folder inside the environment.");

} // namespace

class AppModelInstallsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        ::setenv("WINEDEBUG", "-all", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }

    // Walks a table of reasons to refuse. Every row must leave the number of environments
    // unchanged and create none called "Refused"; the rows differ in whether the user is told.
    void refusalsCreateNoEnvironment() {
        struct Case {
            const char* label;
            bool withEngine;
            bool anotherRunning;
            bool storeFails;
            // Empty means that the refusal is silent: with another install under way the call does
            // nothing and raises no alert.
            std::optional<QString> alertTitle;
        };
        // The third row fixes the order of the checks. Both reasons apply there, and the missing
        // engine is the one reported, so that check has to come before the one for a running
        // install.
        const Case cases[] = {
            {"no runtime at all", false, false, false, QStringLiteral("No game engine")},
            {"another install running", true, true, false, std::nullopt},
            {"no runtime while another runs", false, true, false, QStringLiteral("No game engine")},
            {"the environment cannot be stored", true, false, true, QStringLiteral("Could not create environment")},
        };
        for (const Case& c : cases) {
            SetupInstallBench bench;
            // The bench starts out with a runtime, so the row without an engine has to empty the
            // list.
            if (!c.withEngine)
                bench.model->setRuntimes({});
            // The status text alone makes the model treat an install as running; no second setup
            // program is started for this row.
            if (c.anotherRunning)
                bench.model->setSetupInstallStatus(QStringLiteral("Running other.exe."));
            // Counted before and compared after, so the check does not depend on how many
            // environments the bench begins with.
            const auto before = bench.model->prefixes().size();

            {
                // The optional builds the guard only for the row that needs it, and the enclosing
                // block ends its life before the checks below run.
                std::optional<NoFileWrites> noWrites;
                if (c.storeFails)
                    noWrites.emplace();
                bench.model->prepareEnvironment(bench.setup, "Refused");
            }
            QVERIFY2(bench.model->prefixes().size() == before, c.label);
            QVERIFY2(!bench.environmentNamed("Refused"), c.label);
            // Mapping a missing alert to nullopt lets one comparison serve the silent row and the
            // others, without reading through an empty optional.
            QCOMPARE(bench.model->alert() ? std::optional<QString>(bench.model->alert()->title) : std::nullopt,
                     c.alertTitle);
            if (c.alertTitle == QStringLiteral("No game engine"))
                QCOMPARE(bench.model->alert()->message, QStringLiteral("Install the game engine from Setup first."));
            // The running install's status is left as it was.
            QCOMPARE(bench.model->setupInstallStatus().has_value(), c.anotherRunning);
        }
    }

    // Runs three failing installs and checks, for each, the alert, the empty library, the kept
    // environment and the exact sequence of status changes.
    void failuresEndTheInstallAndKeepTheEnvironment() {
        struct Case {
            const char* name;
            const char* wineboot;
            const char* setupExit;
            QString message;
        };
        // Exit code 0 is still a failure in "Cancelled Setup", because what counts is whether a
        // new program turned up, not how the setup ended. The code only changes the words in
        // brackets.
        const Case cases[] = {
            {"Broken Boot", "fail", nullptr,
             QStringLiteral("Launch failed: The environment for Broken Boot could not be set up.")},
            {"Cancelled Setup", nullptr, nullptr,
             QStringLiteral("Launch failed: The setup ended (exited normally (code 0))") + unusualFolderAdvice},
            {"Failed Setup", nullptr, "5",
             QStringLiteral("Launch failed: The setup ended (exited with code 5)") + unusualFolderAdvice},
        };
        for (const Case& c : cases) {
            SetupInstallBench bench;
            if (c.wineboot)
                bench.steer("wineboot-mode", c.wineboot);
            if (c.setupExit)
                bench.steer("setup-exit", c.setupExit);
            std::vector<std::optional<QString>> stages;
            // Copies the status at every change. The messages are short-lived and installEnded
            // returns only after the last one, so reading the status afterwards would show nothing
            // but the empty end state.
            connect(bench.model.get(), &AppModel::setupInstallStatusChanged, this,
                    [&] { stages.push_back(bench.model->setupInstallStatus()); });

            bench.model->prepareEnvironment(bench.setup, c.name);
            // Waits for the end first: the alert and the environment are read directly below, and
            // the alert is dereferenced.
            QVERIFY2(bench.installEnded(), c.name);
            QVERIFY2(bench.model->alert(), c.name);
            QCOMPARE(bench.model->alert()->title, QString::fromUtf8(c.name) + QStringLiteral(" was not installed"));
            QCOMPARE(bench.model->alert()->message, c.message);
            QVERIFY(bench.model->games().empty());
            // The new environment stays, with whatever the setup left in it.
            QVERIFY2(bench.environmentNamed(c.name), c.name);

            // The expected sequence is built per row. "Broken Boot" gives the preparing text and
            // then empty; the other two have the running text in between.
            std::vector<std::optional<QString>> expected = {QStringLiteral("Preparing an environment for ") +
                                                            QString::fromUtf8(c.name) + QStringLiteral("\u2026")};
            // A failed wineboot stops the install before the setup program starts, so its stage
            // must be absent from the list.
            if (!c.wineboot)
                expected.push_back(QStringLiteral("Running setup.exe. Follow its steps; keep the suggested install "
                                                  "folder."));
            expected.push_back(std::nullopt);
            // Comparing whole lists also catches a stage that is reported twice, skipped or out of
            // order.
            QCOMPARE(stages, expected);
        }
    }

    // Follows one set-up that hangs: the wait runs out, the process is killed, the install fails
    // with the usual message, and the same environment can then be initialised again.
    void aSetUpThatOutlivesItsWaitIsStoppedAndFreesItsSlot() {
        SetupInstallBench bench(0.5);
        bench.steer("wineboot-hangs");
        // Started before prepareEnvironment so that it covers the whole wait. elapsed() counts
        // milliseconds, hence 60'000 for one minute.
        QElapsedTimer timer;
        timer.start();
        bench.model->prepareEnvironment(bench.setup, "Slow Boot");
        QVERIFY(bench.installEnded(60));
        QCOMPARE(bench.model->alert()->title, QStringLiteral("Slow Boot was not installed"));
        QCOMPARE(bench.model->alert()->message,
                 QStringLiteral("Launch failed: The environment for Slow Boot could not be set up."));
        // It ignored SIGTERM, so it was killed after the grace, well before its two minutes were up.
        QVERIFY(timer.elapsed() < 60'000);
        // Copied out of the model, because the record is needed both to find the session and to
        // initialise the environment again.
        const WinePrefix environment = *bench.environmentNamed("Slow Boot");
        // The set-up's session is filed under the environment's id; no game exists yet that could
        // own it.
        const auto session = bench.model->launcher().session(environment.id);
        QVERIFY(session);
        QCOMPARE(session->state(), LaunchState::terminatedBySignal(SIGKILL));

        // The environment's slot is free: initialising it again starts at once.
        std::filesystem::remove(bench.root / "bin" / "wineboot-hangs");
        // Clears the install's own alert, so that an alert seen after the next call can only come
        // from that call.
        bench.model->setAlert(std::nullopt);
        bench.model->initializeEnvironment(environment);
        QVERIFY2(!bench.model->alert(), bench.model->alert() ? qPrintable(bench.model->alert()->message) : "");
        // The entry may be missing or still show the earlier or running state, and all of these
        // count as "not yet". The end check must come first, before the iterator is read.
        QVERIFY(waitFor([&] {
            auto state = bench.model->states().find(environment.id);
            return state != bench.model->states().end() && state->second == LaunchState::exited(0);
        }));
    }

    // The one successful install in this class. It checks the new game's record, its notes, its
    // graphics choice and what the window shows afterwards.
    void aSetupThatInstallsAGameAddsItWithItsNotes() {
        SetupInstallBench bench;
        bench.steer("install");
        // Ends with code 2 after installing: the program it left still counts.
        bench.steer("setup-exit", "2");
        // Moves the selection away from the library first; otherwise the later check for the
        // library page could pass without the install having changed anything.
        bench.model->setSelection(SidebarItem::setup);
        bench.model->prepareEnvironment(bench.setup, "Cave Story");
        QVERIFY(bench.installEnded());
        QVERIFY2(!bench.model->alert(), bench.model->alert() ? qPrintable(bench.model->alert()->message) : "");

        QCOMPARE(bench.model->games().size(), std::size_t(1));
        const Game game = bench.model->games().front();
        const WinePrefix environment = *bench.environmentNamed("Cave Story");
        QCOMPARE(game.name, std::string("Cave Story"));
        QCOMPARE(game.prefixID, std::optional<Uuid>(environment.id));
        // The game's folder is the one directly under Program Files, and the executable path is
        // relative to it. Joined, they give drive_c/Program Files/Studio/Cave Story/CaveStory.exe.
        QCOMPARE(game.folder, environment.path / "drive_c/Program Files/Studio");
        // Of the two new programs, the uninstaller is not the game.
        QCOMPARE(game.executableRelativePath, std::string("Cave Story/CaveStory.exe"));
        // The expected reason and backend come from the model's own choice instead of fixed text.
        // at() throws if the install stored no traits for the game, so it also proves that the
        // scan was recorded.
        const auto choice = bench.model->graphicsChoice(game, std::nullopt, bench.model->traits().at(game.id));
        QCOMPARE(game.notes, "Installed from setup.exe. Graphics default: " + choice.reason);
        QCOMPARE(game.graphics.backend, choice.backend);
        QCOMPARE(bench.model->selection(), std::optional<SidebarItem>(SidebarItem::library));
        QCOMPARE(bench.model->selectedGameID(), std::optional<Uuid>(game.id));
    }
};

// Generates main() for this one test class. The moc output is included below because a class with
// Q_OBJECT is defined in a .cpp file, and its slots are found through that output.
QTEST_MAIN(AppModelInstallsTests)
#include "AppModelInstallsTests.moc"
