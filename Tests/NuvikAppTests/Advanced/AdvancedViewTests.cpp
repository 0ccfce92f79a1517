// The Advanced page: the segments follow the model's tab both ways, and a tab starts afresh each
// time it is chosen.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QtTest>

#include "NuvikApp/Advanced/AdvancedView.h"
#include "NuvikApp/Advanced/DiagnosticsView.h"
#include "NuvikApp/Advanced/EnvironmentsView.h"
#include "NuvikApp/Advanced/SettingsView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

class AdvancedViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the test slots, so the view below is built with the theme
    // already applied.
    void initTestCase() { Theme::applyTheme(*qApp); }

    void tabsFollowTheModelAndStartAfresh() {
        TemporaryHome home;
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        TestServices services;
        AppModel model(services.make());
        QStringList labels;
        for (const auto& [tab, label] : advancedTabLabels())
            labels << label;
        // Compared as a whole list, so a renamed, added or reordered tab fails here.
        QCOMPARE(labels, (QStringList{"Environments", "Diagnostics", "Performance", "Settings"}));

        AdvancedView view(model);
        view.resize(1000, 900);
        QVERIFY(qobject_cast<EnvironmentsView*>(view.tabView()));
        // The button group's ids are the AdvancedTab values cast to int, which is how a segment is
        // looked up throughout.
        QVERIFY(view.segments()->button(static_cast<int>(AdvancedTab::environments))->isChecked());
        grabToSnapshot(view, "Advanced-page");
        // Leaves a trace in the first Environments view; the last check looks for it after the tab
        // has been left and chosen again. The cast relies on the type check above.
        QTest::keyClicks(static_cast<EnvironmentsView*>(view.tabView())->nameField(), "Half typed");

        // From elsewhere: the tab and its segment.
        model.setAdvancedTab(AdvancedTab::diagnostics);
        // tabView() is asked again after every switch, since a pointer taken earlier may belong to
        // a view that has been replaced.
        QVERIFY(qobject_cast<DiagnosticsView*>(view.tabView()));
        QVERIFY(view.segments()->button(static_cast<int>(AdvancedTab::diagnostics))->isChecked());
        // From the segments: the model.
        view.segments()->button(static_cast<int>(AdvancedTab::settings))->click();
        QCOMPARE(model.advancedTab(), AdvancedTab::settings);
        QVERIFY(qobject_cast<SettingsView*>(view.tabView()));
        view.segments()->button(static_cast<int>(AdvancedTab::environments))->click();
        auto* environments = qobject_cast<EnvironmentsView*>(view.tabView());
        // Leaves the test when the cast gave null, before the pointer is used below.
        QVERIFY(environments);
        // Qt treats null and empty strings as equal, so this passes only when none of "Half typed"
        // is left.
        QCOMPARE(environments->nameField()->text(), QString());
    }
};

// Supplies the main() that creates the application object, which qApp and the widgets need.
QTEST_MAIN(AdvancedViewTests)
#include "AdvancedViewTests.moc"
