// The model's navigation types, look-ups, alerts and change announcements, and the plumbing that
// brings background results and progress back to it.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Model/ProgressRelay.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;

// Drives the application model from the outside and checks what it publishes. Tests that need a
// model build a fresh AppModel from TestServices, declared after a TemporaryHome so that the model
// is destroyed first. Synchronous calls are checked at once, while background results, relayed
// reports and the combined change signal need the event loop to run before they show. The checks
// made before and after that turn are therefore part of what is tested, and their order matters.
class AppModelStateTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function. The path does not exist, so an acceptance
    // recorded on the machine running the tests is not the one they see.
    void init() { SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record")); }

    void navigationTypesListTheirCasesAndIdentities() {
        // Vectors compare element by element, so this fixes the order of the cases as well as
        // their presence.
        QCOMPARE(allCases<SidebarItem>(), (std::vector<SidebarItem>{SidebarItem::library, SidebarItem::setup,
                                                                    SidebarItem::advanced, SidebarItem::dovek}));
        QCOMPARE(fromRaw<SidebarItem>("advanced"), std::optional<SidebarItem>(SidebarItem::advanced));
        // Raw values match by exact case: "advanced" is found above, while "Library" gives an
        // empty optional.
        QVERIFY(!fromRaw<SidebarItem>("Library"));
        QCOMPARE(allCases<AdvancedTab>().size(), std::size_t(4));
        QCOMPARE(rawValue(AdvancedTab::performance), std::string_view("performance"));
        QCOMPARE(wizardPage(2), std::optional<WizardPage>(WizardPage::install));
        // Page numbers start at 0, and a number past either end gives an empty optional, not the
        // nearest page.
        QVERIFY(!wizardPage(4));
        QVERIFY(!wizardPage(-1));

        const struct {
            // A wizard sheet's id ends in its page number, so welcome (0) and install (2) are
            // different sheets to whatever compares ids. The other sheets have one fixed id each.
            AppSheet sheet;
            const char* id;
        } cases[] = {
            {AppSheet::wizard(WizardPage::welcome), "wizard-0"},
            {AppSheet::wizard(WizardPage::install), "wizard-2"},
            {AppSheet::terms(), "terms"},
            {AppSheet::guide(), "guide"},
            {AppSheet::licences(), "licences"},
            {AppSheet::storeGame(), "store-game"},
        };
        for (const auto& c : cases)
            QCOMPARE(c.sheet.id(), QString::fromLatin1(c.id));
        // Equality takes in the wizard's page and not just the kind of sheet.
        QVERIFY(!(AppSheet::wizard(WizardPage::welcome) == AppSheet::wizard(WizardPage::install)));
        QVERIFY(AppSheet::wizard(WizardPage::done) == AppSheet::wizard(WizardPage::done));
        QVERIFY(!(AppSheet::terms() == AppSheet::guide()));
    }

    void initialStateFollowsTheDeclaredValues() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::library));
        QCOMPARE(model.advancedTab(), AdvancedTab::environments);
        QVERIFY(!model.selectedGameID());
        QVERIFY(model.games().empty() && model.runtimes().empty() && model.states().empty());
        QVERIFY(!model.alert() && !model.pendingLaunch());
        QCOMPARE(model.storePollTick(), std::int64_t(0));
        QVERIFY(!model.metricsHotKey().isEnabled);
        QVERIFY(!model.metricsHotKey().isRegistered());
        QVERIFY(model.rosettaInstalled()); // an x86-64 host needs no Rosetta 2
        QCOMPARE(model.launcher().logsDirectory(), std::filesystem::path(home.supportFolder().toStdString()) / "Logs");
    }

    void lookUpsFindTheFirstMatchAndNothingForNoID() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        Game first = makeGame("First");
        Game second = makeGame("Second");
        // The copy keeps the id, so the list holds two games with the same one. The look-up below
        // must return "Second", which comes earlier, and not "Twin".
        Game twin = second;
        twin.name = "Twin";
        model.setGames({first, second, twin});
        QVERIFY(!model.game(std::nullopt));
        QCOMPARE(model.game(second.id)->name, std::string("Second"));
        QVERIFY(!model.game(Uuid::random()));

        auto created = model.createEnvironment("Env", std::nullopt);
        QVERIFY(created);
        QCOMPARE(model.prefix(created->id)->name, std::string("Env"));
        model.removeEnvironment(created->id);
        QVERIFY(!model.prefix(created->id));
        QVERIFY(!model.prefix(std::nullopt));
    }

    void showErrorUsesTheErrorsOwnDescriptionAndReplacesTheAlert() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        model.showError(NuvikError::alreadyRunning(), QStringLiteral("First"));
        // Copied out because the next showError replaces the alert this id belongs to.
        const Uuid firstID = model.alert()->id;
        QCOMPARE(model.alert()->message, QStringLiteral("This game is already running."));

        model.showError(std::runtime_error("plain words"), QStringLiteral("Second"));
        QCOMPARE(model.alert()->title, QStringLiteral("Second"));
        QCOMPARE(model.alert()->message, QStringLiteral("plain words"));
        QVERIFY(!(model.alert()->id == firstID));

        // An error without a sentence of its own shows the system's description.
        model.showError(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::permission_denied))),
                        QStringLiteral("Third"));
        // The expected text is taken from the same error code at run time, so the test does not
        // depend on the platform's wording.
        QCOMPARE(model.alert()->message,
                 QString::fromStdString(std::make_error_code(std::errc::permission_denied).message()));
        // An int is not a std::exception and has no description to ask for, so the general
        // sentence stands in.
        model.showError(std::make_exception_ptr(42), QStringLiteral("Fourth"));
        QCOMPARE(model.alert()->message, QStringLiteral("The operation couldn’t be completed."));
    }

    void writesAnnounceTheirFieldAndOneChangePerTurn() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        // Delivers what building the model queued, so that the spies below count only this test's
        // writes.
        QCoreApplication::processEvents();
        QSignalSpy changed(&model, &AppModel::changed);
        QSignalSpy sheet(&model, &AppModel::sheetChanged);
        QSignalSpy tab(&model, &AppModel::advancedTabChanged);
        model.setSheet(AppSheet::guide());
        model.setSheet(AppSheet::terms());
        model.setAdvancedTab(AdvancedTab::settings);
        // Field signals are sent during the write itself, one for each of the two sheet writes.
        // The general signal waits for the event loop, where the three writes together give a
        // single one.
        QCOMPARE(sheet.count(), 2);
        QCOMPARE(tab.count(), 1);
        QCOMPARE(changed.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
        // A write in a later turn must announce again, which shows that combining the first three
        // did not leave the signal spent.
        model.setAddingApp(true);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 2);
    }

    void backgroundResultsArriveOnTheModelThreadOnlyWhileItExists() {
        TemporaryHome home;
        TestServices services;
        auto model = std::make_unique<AppModel>(services.make());
        std::optional<int> delivered;
        QString failure;
        Qt::HANDLE deliveredOn = nullptr;
        // The first function is the work and the second receives its outcome. Here get() yields 41
        // + 1 = 42.
        runInBackground(
            model->lifetime(), [] { return 41 + 1; },
            [&](Outcome<int>& outcome) {
                delivered = outcome.get();
                deliveredOn = QThread::currentThreadId();
            });
        // The exception does not escape from the work: it travels in the outcome, and error()
        // hands it to the receiver.
        runInBackground(
            model->lifetime(), []() -> int { throw NuvikError::prefixNotFound(); },
            [&](Outcome<int>& outcome) { failure = AppModel::errorMessage(outcome.error()); });
        QVERIFY(waitFor([&] { return delivered && !failure.isEmpty(); }));
        QCOMPARE(*delivered, 42);
        QCOMPARE(deliveredOn, QThread::currentThreadId());
        QCOMPARE(failure, QString::fromStdString(NuvikError::prefixNotFound().errorDescription()));

        // Work that ends after the model is gone delivers nothing.
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
        bool lateDelivery = false;
        // A copy of the handle outlives the model, so it can still be asked at the end whether the
        // model is alive.
        auto lifetime = model->lifetime();
        runInBackground(
            lifetime,
            [&] {
                // Keeps the work from ending until the model has been destroyed.
                while (!release)
                    std::this_thread::yield();
                finished = true;
            },
            [&](Outcome<Done>&) { lateDelivery = true; });
        // The model must go before the release. The other way round, the result could be delivered
        // while the model still exists, and the test would prove nothing.
        model.reset();
        release = true;
        QVERIFY(waitFor([&] { return finished.load(); }));
        // The flag is set inside the work, before its outcome has been dealt with. Waiting for the
        // pool and then running the event loop gives a wrong delivery its chance to appear.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!lateDelivery);
        QVERIFY(!lifetime->isAlive());
    }

    void relayAppliesReportsInOrderAndNothingAfterItCloses() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        std::vector<int> applied;
        ProgressRelay<int> relay(model.lifetime(), [&](const int& value) { applied.push_back(value); });
        // The thread owns its own poster and is the only writer until the join, so the order 0 to
        // 499 is fixed.
        std::thread writer([poster = relay.poster()] {
            for (int i = 0; i < 500; ++i)
                poster(i);
        });
        // Joining first makes 1000 the last report: 500 values from the thread and one from here,
        // 501 in all.
        writer.join();
        relay.post(1000);
        // Nothing is applied outside the model's event loop.
        QCOMPARE(applied.size(), std::size_t(0));
        QVERIFY(waitFor([&] { return applied.size() >= 500; }));
        QCoreApplication::processEvents();
        QCOMPARE(applied.size(), std::size_t(501));
        for (int i = 0; i < 500; ++i)
            QCOMPARE(applied[std::size_t(i)], i);

        // Queued before the close but not yet applied: dropped with everything after it.
        relay.post(2000);
        // 2000 is still queued at this point, and 3000 comes after the close. Neither may reach
        // the list, so its last value stays 1000.
        relay.close();
        relay.post(3000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(applied.back(), 1000);
        QVERIFY(!relay.isOpen());
    }
};

// Supplies main with an application object, which the queued deliveries rely on. The moc include
// below is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(AppModelStateTests)
#include "AppModelStateTests.moc"
