// An environment's life through the model with the real Wine: created, initialised as a tracked
// session, guarded while it runs, stopped and moved to the Trash of a temporary home.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QtTest>

#include <cstdlib>

#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Platform/Trash.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

class AppModelEnvironmentsWineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void environmentIsCreatedInitialisedStoppedAndTrashed() {
        TemporaryHome home;
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("WINEDEBUG", "-all", 1);
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        QVERIFY(waitFor([&] { return !model.runtimes().empty(); }, 60));

        const WinePrefix environment = *model.createEnvironment("Wine env", model.runtimes().front());
        QVERIFY(!environment.isInitialized());
        model.initializeEnvironment(environment);
        QVERIFY2(!model.alert(), model.alert() ? qPrintable(model.alert()->message) : "");
        QVERIFY(model.states().at(environment.id).isRunning());

        model.initializeEnvironment(environment);
        QCOMPARE(model.alert()->title, QStringLiteral("Could not initialise Wine env"));
        QCOMPARE(model.alert()->message, QStringLiteral("This game is already running."));

        model.removeEnvironment(environment.id);
        QCOMPARE(model.alert()->title, QStringLiteral("Could not remove environment"));
        QVERIFY(fs::exists(environment.path));

        QVERIFY(waitFor([&] { return model.states().at(environment.id).isFinal(); }, 240));
        QCOMPARE(model.states().at(environment.id), LaunchState::exited(0));
        QVERIFY(!model.logs().at(environment.id).empty());

        // Wine writes the registry when its server flushes; stopping it is what makes that happen.
        model.stopAllPrograms(environment);
        const std::string wait = "WINEPREFIX='" + environment.path.string() + "' timeout 30 wineserver -w";
        QCOMPARE(std::system(wait.c_str()), 0);
        QVERIFY(environment.isInitialized());

        model.setAlert(std::nullopt);
        model.removeEnvironment(environment.id);
        QVERIFY(!model.alert());
        QVERIFY(!fs::exists(environment.path));
        QVERIFY(!model.prefix(environment.id));
        QVERIFY(fs::exists(Trash::homeTrashDirectory() / "files" / environment.path.filename()));
    }
};

QTEST_MAIN(AppModelEnvironmentsWineTests)
#include "AppModelEnvironmentsWineTests.moc"
