// An environment's life through the model with the real Wine: created, initialised as a tracked
// session, guarded while it runs, published once Wine has written it, and moved to the Trash of a
// temporary home.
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
    void environmentIsCreatedInitialisedAndTrashed() {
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

        // The list is published again only once Wine has written the registry, seconds after
        // wineboot itself ends, so a page that reads it then shows the environment initialised.
        std::vector<bool> initialisedWhenPublished;
        const auto watch = QObject::connect(&model, &AppModel::prefixesChanged, &model,
                                            [&] { initialisedWhenPublished.push_back(environment.isInitialized()); });
        QVERIFY(waitFor([&] { return model.states().at(environment.id).isFinal(); }, 240));
        QCOMPARE(model.states().at(environment.id), LaunchState::exited(0));
        QVERIFY(!model.logs().at(environment.id).empty());
        QVERIFY(waitFor([&] { return !initialisedWhenPublished.empty(); }, 90));
        QObject::disconnect(watch);
        QVERIFY(initialisedWhenPublished.front());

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
