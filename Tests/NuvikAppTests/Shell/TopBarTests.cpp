// The top bar: tab labels and which tab is drawn selected, Ctrl+1… shortcuts, the wordmark, the
// Setup badge and the engine pill as Rosetta 2 and the engine come and go, and the update pill.
#include "Kit/KitTestSupport.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include "NuvikApp/Model/Updater.h"
#include "NuvikApp/Shell/TopBar.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Forces the processor answer for as long as the object lives. The destructor passes nullopt
// whatever was set before, so a nested object would end the outer one's override too.
struct AppleSilicon {
    explicit AppleSilicon(bool value) { HostInfo::setAppleSiliconOverride(value); }
    ~AppleSilicon() { HostInfo::setAppleSiliconOverride(std::nullopt); }
};

// Stands for an installed engine when handed to the model. The paths are only strings, and nothing
// here creates them.
WineRuntime engineRuntime() {
    WineRuntime runtime;
    runtime.wineBinary = "/engine/bin/wine";
    runtime.root = "/engine";
    runtime.hasDXMT = true;
    return runtime;
}

// The order matters, because the shortcut test expects Ctrl+1 to Ctrl+3 to pick tabs by position.
// The dovek item is left out on purpose: the tests use it as a selection without a tab.
const std::vector<SidebarItem> mainTabs = {SidebarItem::library, SidebarItem::setup, SidebarItem::advanced};

// Only the version varies, as the pill's text is built from it. The parsed URL is dereferenced
// unchecked, so the literal has to stay a valid one.
AppRelease releaseOf(const std::string& version) {
    return {version, {}, *URL::parse("https://x.example/Nuvik.zip"), "ab", {}, {}, {}};
}

// Keeps the ids of the windows the bar opens.
std::function<void(const QString&)> recorder(std::vector<QString>* opened) {
    // The pointer is captured by value, so the vector must outlive the bar. With a null pointer
    // the ids are dropped.
    return [opened](const QString& id) {
        if (opened)
            opened->push_back(id);
    };
}

// A bar in a shown window, sized like the main window's.
struct ShownBar {
    explicit ShownBar(AppModel& model, std::vector<QString>* opened = nullptr)
        : updater(Updater::Services::standard()), bar(model, mainTabs, recorder(opened), updater) {
        bar.resize(1200, bar.sizeHint().height());
        bar.show();
        bar.activateWindow();
        // Qt matches window shortcuts against the active window, so the key clicks in the tests
        // depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&bar));
    }
    // Gives null for an item without a tab, such as dovek. Callers dereference the result at once,
    // so they may ask only for items in mainTabs.
    TopBarTab* tab(SidebarItem item) const {
        for (TopBarTab* tab : bar.tabs()) {
            if (tab->item() == item)
                return tab;
        }
        return nullptr;
    }
    // Collects every selected tab in bar order instead of stopping at the first, so comparing with
    // a one-element list also fails when a second tab is drawn selected.
    std::vector<SidebarItem> selectedTabs() const {
        std::vector<SidebarItem> selected;
        for (TopBarTab* tab : bar.tabs()) {
            if (tab->isSelected())
                selected.push_back(tab->item());
        }
        return selected;
    }
    // Declared before the bar because the bar's constructor takes it. Members are destroyed in
    // reverse, so the updater also outlives the bar.
    Updater updater;
    TopBar bar;
};

} // namespace

// Each test that shows a bar builds its own home, services, model and bar, so no selection or
// update state carries over to the next.
class TopBarTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        useApplicationTheme();
        // This override is never reset, so it holds for the whole run and keeps the tests from
        // depending on a record of the machine's own.
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
    }
    // Runs after each test, when its locals are already gone. Pool tasks can outlive the model
    // that started them, so they are finished here before the next test begins.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    void labelsBadgeAndPillTexts() {
        QCOMPARE(tabLabel(SidebarItem::library), QStringLiteral("Games"));
        QCOMPARE(tabLabel(SidebarItem::setup), QStringLiteral("Setup"));
        QCOMPARE(tabLabel(SidebarItem::advanced), QStringLiteral("Advanced"));
        QCOMPARE(tabLabel(SidebarItem::dovek), QStringLiteral("Dovek"));
        // All four combinations. The badge counts the missing pieces while the pill names just
        // one, Rosetta first: with both missing the badge is 2 and the text is still "Rosetta
        // needed".
        const struct {
            bool engine;
            bool rosetta;
            int badge;
            const char* pill;
            const char* help;
        } cases[] = {
            {false, false, 2, "Rosetta needed", "Open Setup to finish installing"},
            {true, false, 1, "Rosetta needed", "Open Setup to finish installing"},
            {false, true, 1, "Engine needed", "Open Setup to finish installing"},
            {true, true, 0, "Ready", "The game engine is installed"},
        };
        for (const auto& c : cases) {
            QCOMPARE(setupBadgeCount(c.engine, c.rosetta), c.badge);
            QCOMPARE(enginePillText(c.engine, c.rosetta), QString::fromUtf8(c.pill));
            QCOMPARE(enginePillHelp(c.engine, c.rosetta), QString::fromUtf8(c.help));
        }
        QCOMPARE(updatePillText(QStringLiteral("1.4.2")), QStringLiteral("Update to 1.4.2"));
    }

    void theSelectedTabFollowsTheSelection() {
        // Declared first so that the environment is changed before the model exists and put back
        // only after the model and the bar are destroyed.
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        ShownBar shown(model);
        QCOMPARE(shown.bar.tabs().size(), std::size_t(3));
        // No selection draws the Games tab as selected, with its underline under it.
        model.setSelection(std::nullopt);
        QCoreApplication::processEvents();
        QCOMPARE(shown.selectedTabs(), std::vector<SidebarItem>{SidebarItem::library});
        QVERIFY(!shown.bar.underline().isEmpty());
        model.setSelection(SidebarItem::advanced);
        QCoreApplication::processEvents();
        QCOMPARE(shown.selectedTabs(), std::vector<SidebarItem>{SidebarItem::advanced});
        // The underline need not be in place after one round of events, so its position is polled
        // until it matches the tab within half a pixel.
        QVERIFY(waitFor([&] {
            const QRectF line = shown.bar.underline();
            const QRect tab = shown.tab(SidebarItem::advanced)->geometry();
            return qAbs(line.left() - tab.left()) < 0.5 && qAbs(line.width() - tab.width()) < 0.5;
        }));
        // A QRectF's bottom is its top plus its height, so a line flush with the edge gives
        // exactly the bar's height. A QRect would give one less.
        QCOMPARE(shown.bar.underline().bottom(), double(shown.bar.height()));
        // The maker's page has no tab: nothing is selected and no underline is drawn.
        model.setSelection(SidebarItem::dovek);
        QCoreApplication::processEvents();
        QVERIFY(shown.selectedTabs().empty());
        QVERIFY(shown.bar.underline().isEmpty());
        // Compares two pixels of one column, one just above the bottom edge, where an underline
        // would run, and one near the top. Equal greys mean the plain bar shows in both.
        const QImage picture = renderOver(shown.bar);
        QCOMPARE(grey(picture, 10, picture.height() - 2), grey(picture, 10, 5));
    }

    void shortcutsTabsWordmarkAndPillsWriteTheSelection() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        std::vector<QString> opened;
        ShownBar shown(model, &opened);
        QSignalSpy changes(&model, &AppModel::selectionChanged);
        // Ends on Ctrl+1 so that the repeated press below meets a tab that is already selected.
        // Each of the three presses must move the selection for the signal count to reach 3.
        const struct {
            Qt::Key key;
            SidebarItem expected;
        } keys[] = {
            {Qt::Key_2, SidebarItem::setup}, {Qt::Key_3, SidebarItem::advanced}, {Qt::Key_1, SidebarItem::library}};
        for (const auto& k : keys) {
            QTest::keyClick(&shown.bar, k.key, Qt::ControlModifier);
            QCOMPARE(model.selection(), std::optional<SidebarItem>(k.expected));
        }
        QCOMPARE(changes.count(), 3);
        // The shortcut of the tab already selected changes nothing.
        QTest::keyClick(&shown.bar, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(changes.count(), 3);
        // There is no fourth tab on the bar.
        QTest::keyClick(&shown.bar, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::library));

        QTest::mouseClick(shown.tab(SidebarItem::setup), Qt::LeftButton);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::setup));
        QTest::mouseClick(shown.bar.wordmark(), Qt::LeftButton);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::dovek));
        QCOMPARE(shown.bar.wordmark()->toolTip(), QStringLiteral("About Dovek"));
        // The wordmark click has just moved the selection to dovek. Without that step Setup would
        // still be selected, and a pill that did nothing would pass.
        QTest::mouseClick(shown.bar.enginePill(), Qt::LeftButton);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::setup));

        // While disabled (the wizard shows) the shortcuts do nothing.
        shown.bar.setEnabled(false);
        QTest::keyClick(&shown.bar, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(model.selection(), std::optional<SidebarItem>(SidebarItem::setup));
        shown.bar.setEnabled(true);

        QVERIFY(!shown.bar.updatePill()->isVisible());
        const AppRelease release = releaseOf("2.0");
        shown.updater.present(Updater::State::available(release));
        // No events are processed after present(), so the pill has to appear within that call.
        QVERIFY(shown.bar.updatePill()->isVisible());
        QCOMPARE(shown.bar.updatePill()->text(), QStringLiteral("Update to 2.0"));
        QTest::mouseClick(shown.bar.updatePill(), Qt::LeftButton);
        // Comparing the whole list also proves that none of the earlier clicks and keys opened a
        // window.
        QCOMPARE(opened, std::vector<QString>{QStringLiteral("updates")});
    }

    void theUpdatePillShowsWhileAReleaseIsPending() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        ShownBar shown(model);
        const AppRelease release = releaseOf("3.1");
        // Carrying a release is not enough to show the pill: needsNewerMacOS has one and stays
        // hidden. A failure appears twice, hidden without a release and shown with one.
        const struct {
            Updater::State state;
            bool shows;
        } cases[] = {
            {Updater::State::idle(), false},
            {Updater::State::checking(), false},
            {Updater::State::upToDate("1.0"), false},
            {Updater::State::needsNewerMacOS(release), false},
            {Updater::State::failed(QStringLiteral("No network."), std::nullopt), false},
            {Updater::State::available(release), true},
            {Updater::State::downloading(release, 0.4), true},
            {Updater::State::installing(release), true},
            {Updater::State::failed(QStringLiteral("Quit your games first."), release), true},
        };
        // One bar goes through the rows in order, so the step from the failure without a release
        // to the available one also checks that a hidden pill comes back.
        for (const auto& c : cases) {
            shown.updater.present(c.state);
            QCOMPARE(shown.bar.updatePill()->isVisible(), c.shows);
            if (c.shows)
                QCOMPARE(shown.bar.updatePill()->text(), QStringLiteral("Update to 3.1"));
        }
        // It sits before the engine pill and takes no room while hidden.
        QVERIFY(shown.bar.updatePill()->geometry().right() < shown.bar.enginePill()->geometry().left());
        // The last row left a release pending, so the picture includes the pill. It has to be
        // taken before the idle state hides it.
        grabToSnapshot(shown.bar, QStringLiteral("top-bar-update"));
        shown.updater.present(Updater::State::idle());
        QCoreApplication::processEvents();
        QVERIFY(!shown.bar.updatePill()->isVisible());
    }

    void badgeAndEnginePillFollowRosettaAndTheEngine() {
        TemporaryHome home;
        TestServices services;
        AppModel model(services.make());
        // Rosetta matters only on Apple silicon, so the override lets the test expect the same
        // results on other hosts.
        AppleSilicon host(true);
        model.setRuntimes({});
        model.setRosettaInstalled(false);
        // Built after the model is set to lack both pieces, so the first checks cover the bar's
        // initial state and the later ones its updates.
        ShownBar shown(model);
        // The pointer is used through all the changes below, so the bar must update this tab in
        // place and not replace it.
        auto setup = shown.tab(SidebarItem::setup);
        QCoreApplication::processEvents();
        QCOMPARE(setup->badge(), 2);
        QCOMPARE(shown.bar.enginePill()->text(), QStringLiteral("Rosetta needed"));
        QVERIFY(!shown.bar.enginePill()->isReady());
        grabToSnapshot(shown.bar, QStringLiteral("top-bar-setup-due"));
        const QImage due = renderOver(shown.bar);
        // The pill's dot: amber while setup is due, green when ready.
        auto dotCentre = [&] {
            // Read afresh on each call, since the pill's text changes and its place may change
            // with it. For a pill whose left edge is at 1000, the sampled x is 1015.
            const QRect pill = shown.bar.enginePill()->geometry();
            return QPoint(pill.left() + 15, pill.center().y());
        };
        // Sampled before the model changes, while the pill's geometry still matches the picture.
        const QColor amber = due.pixelColor(dotCentre());

        model.setRosettaInstalled(true);
        QCoreApplication::processEvents();
        QCOMPARE(setup->badge(), 1);
        QCOMPARE(shown.bar.enginePill()->text(), QStringLiteral("Engine needed"));

        model.setRuntimes({engineRuntime()});
        QCoreApplication::processEvents();
        QCOMPARE(setup->badge(), 0);
        QCOMPARE(shown.bar.enginePill()->text(), QStringLiteral("Ready"));
        QVERIFY(shown.bar.enginePill()->isReady());
        QCOMPARE(shown.bar.enginePill()->toolTip(), QStringLiteral("The game engine is installed"));
        QCOMPARE(shown.tab(SidebarItem::library)->badge(), 0);
        grabToSnapshot(shown.bar, QStringLiteral("top-bar-ready"));
        const QColor green = renderOver(shown.bar).pixelColor(dotCentre());
        // Ranges leave room for shade changes, yet no single colour can pass both checks: amber
        // needs red above 200, green needs it below 150.
        QVERIFY2(amber.red() > 200 && amber.green() > 150 && amber.blue() < 100, qPrintable(amber.name()));
        QVERIFY2(green.green() > 180 && green.red() < 150, qPrintable(green.name()));
    }
};

// Supplies main() with an application object and runs the slots in the order declared. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TopBarTests)
#include "TopBarTests.moc"
