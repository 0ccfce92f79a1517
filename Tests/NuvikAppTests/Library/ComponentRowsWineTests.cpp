// The component rows with an environment that real Wine set up: the install buttons stay disabled
// until wineboot has written the environment, and are enabled afterwards.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

#include <cstdlib>

#include "../Kit/KitTestSupport.h"
#include "NuvikApp/Library/ComponentRows.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/TestSupport.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

class ComponentRowsWineTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void buttonsAreEnabledOnlyOnceWineHasSetUpTheEnvironment() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();

        const WinePrefix environment = *model.createEnvironment("Wine env", std::nullopt);
        Game game = makeGame("Portal", environment.id);
        model.setGames({game});
        ComponentRows rows(model);
        rows.setGame(game);
        rows.show();
        VisualCppRow& visualCpp = *rows.visualCppRow();
        DotNetRow& dotNet = *rows.dotNetRow();
        QVERIFY(waitFor([&] {
            rows.refresh();
            return visualCpp.facts() && dotNet.facts();
        }));
        QVERIFY(!visualCpp.facts()->initialized);
        QVERIFY(!visualCpp.installButton()->isEnabled());
        QVERIFY(!dotNet.installButton()->isEnabled());

        // The run's prefix, which wineboot initialised, in place of the empty folder.
        fs::remove_all(environment.path);
        const std::string copy =
            "cp -a '" + (test::wineFixtureDir() / "prefix").string() + "' '" + environment.path.string() + "'";
        QCOMPARE(std::system(copy.c_str()), 0);
        QVERIFY(waitFor([&] {
            rows.refresh();
            return visualCpp.facts()->initialized && dotNet.facts()->initialized;
        }));
        QVERIFY(visualCpp.installButton()->isEnabled());
        QVERIFY(visualCpp.installButton()->isVisible());
        // A fresh Wine environment holds neither Microsoft's runtime nor, here, Wine Mono.
        QCOMPARE(visualCpp.look().trailing, RowTrailing::button);
        if (!dotNet.facts()->dotNetInstalled)
            QVERIFY(dotNet.installButton()->isEnabled());
    }
};

QTEST_MAIN(ComponentRowsWineTests)
#include "ComponentRowsWineTests.moc"
