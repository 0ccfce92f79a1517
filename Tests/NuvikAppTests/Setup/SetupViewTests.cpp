// The Setup page: the header rules by table, the Rosetta and store confirmations through the page,
// the components switch that saves and fetches the engine offer again, and pictures of the page
// without and with an engine.
#include "Support/AppTestSupport.h"
#include "Support/HostInfoScope.h"
#include "Support/ModelTestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Setup/EngineCard.h"
#include "NuvikApp/Setup/GameStoresCard.h"
#include "NuvikApp/Setup/SetupView.h"
#include "NuvikCore/Platform/HostInfo.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// The game engine (DXMT) is offered only on an Apple silicon host.
struct AppleSiliconHost {
    AppleSiliconHost() { HostInfo::setAppleSiliconOverride(true); }
    ~AppleSiliconHost() { HostInfo::setAppleSiliconOverride(std::nullopt); }
};

struct Fixture {
    AppleSiliconHost host;
    ModelFixture base;
    AppModel& model = *base.model;
    std::vector<ConfirmationRequest> asked;
    int answer = 1;

    Fixture() {
        // The start-up discovery publishes its runtimes first, so a test's own ones stay.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        setConfirmationHook([this](const ConfirmationRequest& request) {
            asked.push_back(request);
            return answer;
        });
    }
    ~Fixture() { setConfirmationHook({}); }
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

WineRuntime engineRuntime() {
    WineRuntime runtime;
    runtime.wineBinary = "/engine/bin/wine";
    runtime.root = "/engine";
    runtime.hasDXMT = true;
    return runtime;
}

} // namespace

class SetupViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void headerRules() {
        nuvik::test::HostInfoScope host;
        host.system("macOS", 14, 6, 0); // the Mac's words
        const struct {
            bool engine;
            bool rosetta;
            SetupHeader header;
        } cases[] = {
            {false, true, {"One download, then add your games.", "Install Everything…", true}},
            {true, true, {"Your Mac is ready for Windows games.", "Check Everything…", false}},
            {true, false, {"Your Mac is ready for Windows games.", "Install Everything…", true}},
            {false, false, {"One download, then add your games.", "Install Everything…", true}},
        };
        for (const auto& c : cases)
            QCOMPARE(setupHeader(c.engine, c.rosetta), c.header);
        const ConfirmationRequest rosetta = rosettaConfirmation();
        QCOMPARE(rosetta.title, QStringLiteral("Install Rosetta 2?"));
        QCOMPARE(rosetta.buttons, (QStringList{"Agree and Install", "Read the Licence", "Cancel"}));
        QCOMPARE(rosetta.cancelIndex, 2);
    }

    void thePageFollowsTheModel() {
        Fixture f;
        SetupView view(f.model);
        view.resize(900, 2400);
        view.show();
        // No engine: every store's Install… is off; the header offers the one-click setup.
        QCOMPARE(view.page()->findChildren<GameStoresCard*>().size(), 1);
        for (GameStore store : allCases<GameStore>())
            QVERIFY(!view.storesCard()->installButton(store)->isEnabled());
        QCOMPARE(view.header().button, QStringLiteral("Install Everything…"));
        view.headerButton()->click();
        QCOMPARE(f.model.sheet(), std::optional<AppSheet>(AppSheet::wizard(WizardPage::install)));
        f.model.setSheet(std::nullopt);
        // The stores card checked the network by itself on the page's first showing.
        QVERIFY(waitFor([&] { return f.model.storeConnectivity().size() == allCases<GameStore>().size(); }));
        Fixture::settle();
        grabToSnapshot(view, "Setup-no-engine");

        // The components switch saves at once and fetches the engine offer again.
        QVERIFY(view.componentsToggle()->isChecked());
        view.componentsToggle()->setChecked(false);
        Fixture::settle();
        QCOMPARE(view.componentsCard()->statusCapsule()->text(), QStringLiteral("Manual"));
        QVERIFY(!view.componentsCard()->statusCapsule()->ready());
        QVERIFY(!JSONFileStore<AppSettings>(AppSettings::supportDirectory() / AppSettings::fileName)
                     .load(AppSettings(AppSettings::supportDirectory()))
                     .autoInstallComponents);
        QVERIFY(f.model.manifest() || f.model.manifestError());
        QVERIFY(view.guideCard()->statusCapsule()->ready());

        // With the engine: the store rows can be installed, after the page's confirmation. Saving the
        // settings discovered the runtimes again; that result comes first.
        QThreadPool::globalInstance()->waitForDone();
        Fixture::settle();
        f.model.setRuntimes({engineRuntime()});
        Fixture::settle();
        QCOMPARE(view.header().subtitle, QStringLiteral("Your Mac is ready for Windows games."));
        QVERIFY(view.storesCard()->installButton(GameStore::ubisoft)->isEnabled());
        f.answer = 1;
        view.storesCard()->installButton(GameStore::ubisoft)->click();
        QCOMPARE(f.asked.size(), std::size_t(1));
        QCOMPARE(f.asked.back().title, QStringLiteral("Install Ubisoft Connect?"));
        QCOMPARE(f.asked.back().message, storeInstallMessage(GameStore::ubisoft));
        QVERIFY(f.model.storeInstallStatus().empty());
        QVERIFY(f.model.ownPrefixes().empty());
        grabToSnapshot(view, "Setup-engine");
    }

    void installingAfterTheConfirmationStartsTheStoresSetup() {
        Fixture f;
        SetupView view(f.model);
        f.model.setRuntimes({});
        f.answer = 0;
        view.confirmStore(GameStore::battlenet);
        QCOMPARE(f.asked.back().title, QStringLiteral("Install Battle.net?"));
        // The model took it: with no runtime it says so.
        QVERIFY(f.model.alert());
        QCOMPARE(f.model.alert()->title, QStringLiteral("No Wine runtime"));

        // Cancelling the Rosetta 2 confirmation installs nothing.
        f.answer = 2;
        view.confirmRosetta();
        QCOMPARE(f.asked.back().title, QStringLiteral("Install Rosetta 2?"));
        QVERIFY(!f.model.installingRosetta());
    }
};

QTEST_MAIN(SetupViewTests)
#include "SetupViewTests.moc"
