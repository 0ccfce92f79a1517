// The game stores card: the confirmation of all six stores, the status and warning rules by table,
// each row following the model (engine, launchers, installs under way, network results), the network
// check on appearance and by the button, and pictures of the card.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtTest>

#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Setup/GameStoresCard.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using Status = StoreConnectivity::Status;

namespace {

// The game engine (DXMT) is offered only on an Apple silicon host.
struct AppleSiliconHost {
    // The override lasts as long as the object. The destructor clears it rather than restoring an
    // earlier value, so instances should not be nested.
    AppleSiliconHost() { HostInfo::setAppleSiliconOverride(true); }
    ~AppleSiliconHost() { HostInfo::setAppleSiliconOverride(std::nullopt); }
};

// A stand-alone description of an engine for the model's runtime list. hasDXMT is the flag that
// marks it as the game engine rather than a plain Wine.
WineRuntime engineRuntime() {
    WineRuntime runtime;
    runtime.wineBinary = "/engine/bin/wine";
    runtime.root = "/engine";
    runtime.hasDXMT = true;
    return runtime;
}

// Wrapped notes make the card's height depend on its width: a column lays it out as the page does.
void fitTo(QWidget& card, int width) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    // addWidget() makes the card a child of the column. The old parent is kept so that the card
    // can be handed back before the column is destroyed.
    QWidget* parent = card.parentWidget();
    layout->addWidget(&card);
    // The stretch takes the spare part of the 1200 pixels; without it the card would be pulled to
    // the full height.
    layout->addStretch(1);
    column.resize(width, 1200);
    // Showing the column and processing events makes the layout run, so the size read next is the
    // final one.
    column.show();
    QCoreApplication::processEvents();
    const QSize size = card.size();
    layout->removeWidget(&card);
    // Without this the column's destructor would delete the card, which the callers keep on the
    // stack. Changing the parent also hides the card, and the measured size is applied again
    // afterwards.
    card.setParent(parent);
    card.resize(size);
}

// Member order matters. The host override comes first, so it is in force before the model is built
// and until after it is gone; the two references point into base and must follow it.
struct Fixture {
    AppleSiliconHost host;
    ModelFixture base;
    AppModel& model = *base.model;
    TestServices& services = base.services;

    Fixture() {
        // The start-up discovery publishes its runtimes first, so a test's own ones stay.
        QThreadPool::globalInstance()->waitForDone();
        // The pool being idle does not mean its results have arrived: those queued for this thread
        // are delivered by settle().
        settle();
    }
    // A launcher entry as the store's install leaves it.
    void addLauncher(GameStore store, const std::string& executable) {
        // The executable is used twice: "steam.exe" is passed as such and also gives the path
        // "/stores/steam.exe". The store's environment name ties the entry to its store.
        model.addGame(Game(Uuid::random(), std::string(environmentName(store)), "/stores/" + executable, executable,
                           std::nullopt));
    }
    void settle() {
        // Handling one event can queue another, so a few rounds are run. This does not wait for
        // pool threads; a test that needs them has to wait separately.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

class GameStoresCardTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void theConfirmationSaysWhatIsDownloadedForEveryStore() {
        const QString tail = QStringLiteral(" Games you install there appear in your library.");
        // There are two endings. Steam, Epic and Ubisoft are installed without further steps,
        // while EA, GOG and Battle.net run an installer that the user has to follow.
        const QString installs =
            QStringLiteral("installs it there. On first start it may download an update, then asks you to sign in.");
        const QString runs = QStringLiteral("runs it there; follow its steps, then sign in.");
        const struct {
            GameStore store;
            QString title;
            QString message;
        } cases[] = {
            {GameStore::steam, "Install Steam?",
             "Nuvik downloads SteamSetup.exe (about 2 MB) from Valve, makes a \u201cSteam\u201d environment on the "
             "game engine and " +
                 installs + tail},
            {GameStore::epic, "Install Epic Games Launcher?",
             "Nuvik downloads EpicGamesLauncherInstaller.msi from Epic Games, makes a \u201cEpic Games\u201d "
             "environment on the game engine and " +
                 installs + tail},
            {GameStore::ea, "Install EA app?",
             "Nuvik downloads EAappInstaller.exe (about 2 MB) from EA, makes a \u201cEA app\u201d environment on the "
             "game engine and " +
                 runs + tail},
            {GameStore::ubisoft, "Install Ubisoft Connect?",
             "Nuvik downloads UbisoftConnectInstaller.exe from Ubisoft, makes a \u201cUbisoft Connect\u201d "
             "environment on the game engine and " +
                 installs + tail},
            {GameStore::gog, "Install GOG Galaxy?",
             "Nuvik downloads GOG_Galaxy_2.0.exe from GOG, makes a \u201cGOG Galaxy\u201d environment on the game "
             "engine and " +
                 runs + tail},
            {GameStore::battlenet, "Install Battle.net?",
             "Nuvik downloads Battle.net-Setup.exe from Blizzard, makes a \u201cBattle.net\u201d environment on the "
             "game engine and " +
                 runs + tail},
        };
        // A store added to the enum without a row here fails at this point instead of going
        // untested.
        QCOMPARE(std::size(cases), allCases<GameStore>().size());
        for (const auto& c : cases) {
            const ConfirmationRequest request = storeConfirmation(c.store);
            QCOMPARE(request.title, c.title);
            QCOMPARE(request.message, c.message);
            // The message is also available by itself, and both ways must give the same text.
            QCOMPARE(storeInstallMessage(c.store), c.message);
            QCOMPARE(request.buttons, (QStringList{"Install", "Cancel"}));
            // Index 1 is "Cancel" in the list above; -1 means that no button is marked as
            // destructive.
            QCOMPARE(request.cancelIndex, 1);
            QCOMPARE(request.destructiveIndex, -1);
        }
    }

    void statusAndWarningRules() {
        const struct {
            int installed;
            // Zero has its own wording instead of "0 installed"; other counts use the number.
            QString status;
        } counts[] = {{0, "None installed"}, {1, "1 installed"}, {6, "6 installed"}};
        for (const auto& c : counts)
            QCOMPARE(storesStatus(c.installed), c.status);

        const struct {
            // No value means that the store has not been checked. That is treated like a reachable
            // store, so the user is not warned about something unknown.
            std::optional<Status> status;
            std::optional<QString> warning;
        } warnings[] = {
            {std::nullopt, std::nullopt},
            {Status::reachable, std::nullopt},
            {Status::offline, QStringLiteral("No internet connection")},
            {Status::blockedByNetwork, QStringLiteral("Blocked by this network: sign-in will fail")},
        };
        for (const auto& c : warnings)
            QCOMPARE(storeWarning(c.status), c.warning);
    }

    void withoutAnEngineNothingCanBeInstalled() {
        Fixture f;
        // The engine is removed but a launcher is added, which separates the two: the capsule
        // counts launchers and is ready with one of them, engine or not.
        f.model.setRuntimes({});
        f.addLauncher(GameStore::epic, "EpicGamesLauncher.exe");
        GameStoresCard card(f.model);
        QCOMPARE(card.statusCapsule()->text(), QStringLiteral("1 installed"));
        QVERIFY(card.statusCapsule()->ready());
        QVERIFY(card.showsInLibrary(GameStore::epic));
        // The card is not on screen, so visibility is asked relative to it: would the button be
        // seen if the card were shown? For an installed store it would not.
        QVERIFY(!card.installButton(GameStore::epic)->isVisibleTo(&card));
        for (GameStore store : allCases<GameStore>()) {
            if (store == GameStore::epic)
                continue;
            QVERIFY(!card.showsInLibrary(store));
            // The five stores without a launcher have their buttons disabled, since an install
            // needs the engine.
            QVERIFY(!card.installButton(store)->isEnabled());
        }
    }

    void eachRowFollowsTheModel() {
        Fixture f;
        // With an engine and no launchers, all buttons are enabled. This is the baseline for the
        // changes below.
        f.model.setRuntimes({engineRuntime()});
        GameStoresCard card(f.model);
        fitTo(card, 760);
        QCOMPARE(card.statusCapsule()->text(), QStringLiteral("None installed"));
        QVERIFY(!card.statusCapsule()->ready());
        for (GameStore store : allCases<GameStore>()) {
            QVERIFY(card.installButton(store)->isEnabled());
            QCOMPARE(card.warningText(store), QString());
            QCOMPARE(card.statusText(store), QString());
        }
        grabToSnapshot(card, "Setup-GameStoresCard-none");

        // Two setups at once, network results, a launcher in the library, a check under way.
        f.model.setStoreInstallStatus({{GameStore::ea, QStringLiteral("Downloading EA app from EA\u2026")},
                                       {GameStore::gog, QStringLiteral("Follow the GOG Galaxy installer\u2019s "
                                                                       "steps\u2026")}});
        // Epic, EA and GOG get no result, so their rows also cover a store whose status is unknown
        // while others are known.
        f.model.setStoreConnectivity({{GameStore::steam, Status::reachable},
                                      {GameStore::ubisoft, Status::offline},
                                      {GameStore::battlenet, Status::blockedByNetwork}});
        f.addLauncher(GameStore::steam, "steam.exe");
        f.model.setCheckingStores(true);
        // All the changes are applied in one refresh. The card is fitted again because new notes
        // can wrap and change its height.
        card.refresh();
        fitTo(card, 760);

        const struct {
            GameStore store;
            QString warning;
            QString status;
            bool inLibrary;
            // Not compared for a store that is in the library, so the value in Steam's row has no
            // effect.
            bool installEnabled;
        } rows[] = {
            {GameStore::steam, {}, {}, true, false},
            {GameStore::epic, {}, {}, false, true},
            {GameStore::ea, {}, QStringLiteral("Downloading EA app from EA\u2026"), false, false},
            {GameStore::ubisoft, QStringLiteral("No internet connection"), {}, false, true},
            {GameStore::gog, {}, QStringLiteral("Follow the GOG Galaxy installer\u2019s steps\u2026"), false, false},
            {GameStore::battlenet, QStringLiteral("Blocked by this network: sign-in will fail"), {}, false, true},
        };
        for (const auto& row : rows) {
            // QVERIFY2 takes a C string, while the id is given as data and size. The byte array
            // copies it and adds the terminating zero.
            const QByteArray name(id(row.store).data(), static_cast<qsizetype>(id(row.store).size()));
            QVERIFY2(card.warningText(row.store) == row.warning, name);
            QVERIFY2(card.statusText(row.store) == row.status, name);
            QVERIFY2(card.showsInLibrary(row.store) == row.inLibrary, name);
            // A warning does not block an install: Ubisoft and Battle.net keep an enabled button.
            // A setup under way does, as for EA and GOG.
            if (!row.inLibrary)
                QVERIFY2(card.installButton(row.store)->isEnabled() == row.installEnabled, name);
        }
        // The short warning has the full explanation as its tool tip. The dereference relies on an
        // explanation existing for a blocked store.
        QCOMPARE(card.warningToolTip(GameStore::battlenet), QString::fromStdString(*StoreConnectivity::explanation(
                                                                Status::blockedByNetwork, GameStore::battlenet)));
        // Only Steam's library entry counts. The two setups under way are not added, so the
        // capsule says 1 and not 3.
        QCOMPARE(card.statusCapsule()->text(), QStringLiteral("1 installed"));
        QVERIFY(card.statusCapsule()->ready());
        QVERIFY(card.showsChecking());
        // While a check is running, another one cannot be started from the card.
        QVERIFY(!card.checkNetworkButton()->isEnabled());
        grabToSnapshot(card, "Setup-GameStoresCard-busy");

        // A finished setup offers Install… again; the check's end gives the button back.
        f.model.setStoreInstallStatus({});
        // Both states are cleared in the model before the refresh, so EA's row and the network
        // button can be checked together.
        f.model.setCheckingStores(false);
        card.refresh();
        QVERIFY(card.installButton(GameStore::ea)->isEnabled());
        QCOMPARE(card.statusText(GameStore::ea), QString());
        QVERIFY(!card.showsChecking());
        QVERIFY(card.checkNetworkButton()->isEnabled());

        std::vector<GameStore> requested;
        // The card only announces the request. Whoever is connected has to confirm and start the
        // install, which is why the model's install status is still empty after the click.
        connect(&card, &GameStoresCard::installRequested, this, [&](GameStore store) { requested.push_back(store); });
        card.installButton(GameStore::gog)->click();
        QCOMPARE(requested, std::vector<GameStore>{GameStore::gog});
        QVERIFY(f.model.storeInstallStatus().empty());
    }

    void theFirstAppearanceChecksTheNetworkAndCheckNetworkAlways() {
        Fixture f;
        GameStoresCard card(f.model);
        card.show();
        // Both conditions are needed: the checking flag is also false before the check starts, so
        // only the six results prove that it ran and ended.
        QVERIFY(waitFor([&] { return !f.model.checkingStores() && f.model.storeConnectivity().size() == 6; }));
        // The probes record each question, which makes one round six entries, one per store.
        QCOMPARE(f.services.storeProbes->asked().size(), std::size_t(6));

        // Shown again with results known: no new check.
        card.hide();
        card.show();
        // Gives a check wrongly started by the second show() the chance to appear before the count
        // is compared.
        f.settle();
        QVERIFY(!f.model.checkingStores());
        QCOMPARE(f.services.storeProbes->asked().size(), std::size_t(6));

        // Changing the answer after the first round means that the offline warning below can only
        // come from a new probe, not from the stored results.
        f.services.storeProbes->answer(GameStore::gog, Status::offline);
        card.checkNetworkButton()->click();
        // The wait relies on click() raising the checking flag before it returns, as an unset flag
        // would end it at once.
        QVERIFY(waitFor([&] { return !f.model.checkingStores(); }));
        // Six probes from the first appearance and six from the button make 12: the button asks
        // every store again, even with results known.
        QCOMPARE(f.services.storeProbes->asked().size(), std::size_t(12));
        f.settle();
        // The events are delivered first and the card is refreshed after them, so the text read
        // next reflects the second round.
        card.refresh();
        QCOMPARE(card.warningText(GameStore::gog), QStringLiteral("No internet connection"));
    }
};

QTEST_MAIN(GameStoresCardTests)
#include "GameStoresCardTests.moc"
