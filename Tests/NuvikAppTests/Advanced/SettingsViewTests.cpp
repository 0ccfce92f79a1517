// The Settings tab: the draft with Revert and Save, the WINEDEBUG caption per level, locations and
// custom installs, a draft that never overwrites what changed elsewhere, a failed save, and the
// components address field that keeps what is typed.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "NuvikApp/Advanced/SettingsView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/HostInfoScope.h"

#include <QCheckBox>

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// As members are destroyed in reverse order, the model goes first, then the services it was made
// from, and the temporary home last.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    Fixture() {
        // Has to come before the model is made, so that the model never runs with another record
        // path in force.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
    }
    fs::path dir() const { return fs::path(home.path().toStdString()); }
    // Reads the settings file through a new store on every call. Comparing this with
    // model->settings() tells a change that was written from one that is only in memory.
    AppSettings stored() const {
        return JSONFileStore<AppSettings>(AppSettings::supportDirectory() / AppSettings::fileName)
            .load(AppSettings(AppSettings::supportDirectory()));
    }
};

} // namespace

class SettingsViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void rules() {
        // The position of a row is also the picker index that the tests below use: 0 is errors, 1
        // is standard and 2 is verbose.
        const struct {
            LogLevel level;
            QString label;
            QString caption;
        } levels[] = {
            {LogLevel::errors, "Errors only",
             "Sets WINEDEBUG=-all,err+all. Verbose logging can reduce game performance."},
            {LogLevel::standard, "Standard", "Sets WINEDEBUG=fixme-all. Verbose logging can reduce game performance."},
            {LogLevel::verbose, "Verbose (slower)",
             "Sets WINEDEBUG=fixme-all,+loaddll,+seh. Verbose logging can reduce game performance."},
        };
        for (const auto& l : levels) {
            QCOMPARE(logLevelLabel(l.level), l.label);
            QCOMPARE(wineDebugCaption(l.level), l.caption);
        }
        // Anything that is not yet a usable address counts as no override. That covers the empty
        // field, a half-typed "htt" and an address with a leading space, which is not trimmed
        // away.
        QCOMPARE(componentsOverride(""), std::optional<std::string>());
        QCOMPARE(componentsOverride("htt"), std::optional<std::string>());
        QCOMPARE(componentsOverride("http://localhost:8000/components.json"),
                 std::optional<std::string>("http://localhost:8000/components.json"));
        QCOMPARE(componentsOverride(" http://x/y"), std::optional<std::string>());

        // Only the fields the draft changed go onto the current settings.
        AppSettings loaded(AppSettings::supportDirectory());
        // Three copies are compared: loaded is where the draft began, draft differs from it only
        // in the log level, and current has moved on in two other fields. The merge takes verbose
        // from the draft, and the terms version 3 and the switched-off installs from current.
        AppSettings draft = loaded;
        draft.logLevel = LogLevel::verbose;
        AppSettings current = loaded;
        current.acceptedTermsVersion = 3;
        current.autoInstallComponents = false;
        const AppSettings merged = applyDraft(current, loaded, draft);
        QCOMPARE(merged.logLevel, LogLevel::verbose);
        QCOMPARE(merged.acceptedTermsVersion, std::optional<long long>(3));
        QVERIFY(!merged.autoInstallComponents);
    }

    void draftRevertAndSave() {
        Fixture f;
        SettingsView view(*f.model);
        view.resize(900, 2200);
        QVERIFY(!view.hasChanges());
        QVERIFY(!view.saveButton()->isEnabled());
        QVERIFY(!view.revertButton()->isEnabled());
        // The path is shown relative to the home folder, which the fixture has made a temporary
        // one.
        QVERIFY(view.libraryValue()->toolTip().startsWith("~/"));
        QCOMPARE(view.dxvkValue()->text(), QStringLiteral("Not set"));
        grabToSnapshot(view, "Advanced-Settings-empty");

        // The documents open as sheets; "&" shows as itself, not as a shortcut mark.
        const struct {
            QString shown;
            AppSheet sheet;
        } documents[] = {{QStringLiteral("Graphics Guide"), AppSheet::guide()},
                         {QStringLiteral("Terms & Privacy"), AppSheet::terms()},
                         {QStringLiteral("Licences"), AppSheet::licences()}};
        const auto buttons = view.findChildren<QPushButton*>();
        for (const auto& document : documents) {
            // A doubled "&" is how a button shows one.
            const QString escaped = QString(document.shown).replace(QLatin1Char('&'), QStringLiteral("&&"));
            auto found = std::find_if(buttons.begin(), buttons.end(),
                                      [&](const QPushButton* b) { return b->text() == escaped; });
            // A failed QVERIFY2 returns from the test, so the iterator is only dereferenced below
            // when a button was found.
            QVERIFY2(found != buttons.end(), qPrintable(document.shown));
            (*found)->click();
            QCOMPARE(f.model->sheet(), std::optional<AppSheet>(document.sheet));
        }
        // Closes the last document so that no sheet stays open in the model during the rest of the
        // test.
        f.model->setSheet(std::nullopt);

        // The caption follows the picker before anything is saved.
        view.logLevelPicker()->setCurrentIndex(2);
        // Qt emits activated only when a user picks an entry, not from setCurrentIndex, so the
        // test sends the signal itself.
        Q_EMIT view.logLevelPicker()->activated(2);
        QCOMPARE(
            view.wineDebugLabel()->text(),
            QStringLiteral("Sets WINEDEBUG=fixme-all,+loaddll,+seh. Verbose logging can reduce game performance."));
        QVERIFY(view.saveButton()->isEnabled());
        // Back to the saved value: nothing to save.
        Q_EMIT view.logLevelPicker()->activated(1);
        // Save depends on whether the draft differs from the saved settings, not on whether
        // something was touched: going to verbose and back to standard leaves no difference.
        QVERIFY(!view.saveButton()->isEnabled());

        // Locations and custom installs through the folder panel.
        f.services.folderAnswer = f.dir() / "Libraries";
        view.chooseLibraryFolder();
        // The panel returns a folder, and the draft stores the path of library.json inside it.
        QCOMPARE(view.draft().libraryLocation, f.dir() / "Libraries" / "library.json");
        f.services.folderAnswer = f.dir() / "wine-root";
        view.addCustomRoot();
        // Adding the same folder twice keeps both entries; the draft does not merge duplicates.
        view.addCustomRoot();
        QCOMPARE(view.customRootTexts(), (QStringList{"~/wine-root", "~/wine-root"}));
        grabToSnapshot(view, "Advanced-Settings-full");
        // Removal goes by path, so one call takes out both equal entries.
        view.removeCustomRoot(f.dir() / "wine-root");
        QVERIFY(view.customRootTexts().isEmpty());
        view.addCustomRoot();
        // An empty answer stands for a cancelled panel, and the DXVK location must then stay
        // unset.
        f.services.folderAnswer.reset();
        view.chooseDXVKFolder();
        QVERIFY(!view.draft().dxvkLocation);

        // Drops the library folder as well as the custom root, so the save further down writes
        // neither of those earlier choices.
        view.revert();
        QVERIFY(view.draft().customRuntimeRoots.empty());
        // The folder answer is still empty here, so this call adds nothing. Only the next one
        // does, which is why the file ends up with a single root.
        view.addCustomRoot();
        f.services.folderAnswer = f.dir() / "wine-root";
        view.addCustomRoot();
        view.save();
        QVERIFY(!f.model->alert());
        QCOMPARE(f.stored().customRuntimeRoots, std::vector<fs::path>{f.dir() / "wine-root"});
        QVERIFY(!view.saveButton()->isEnabled());
    }

    void theMetricsSwitchSaysWhyItIsUnavailable() {
        Fixture f;
        // Must outlive the views in the loop, since they are built from the host facts it
        // replaces.
        test::HostInfoScope host;
        host.appleSilicon(false);
        const struct {
            const char* label;
            std::optional<fs::path> mangoHud;
            bool enabled;
        } cases[] = {{"MangoHud installed", fs::path("/opt/mangohud"), true}, {"no MangoHud", std::nullopt, false}};
        for (const auto& c : cases) {
            // Set before the view is constructed; each case builds a new view rather than
            // expecting an open one to notice the change.
            host.mangoHud(c.mangoHud);
            SettingsView view(*f.model);
            view.resize(900, 2200);
            // The label check below uses isVisible(), which is false for any child of a window
            // that was never shown.
            view.show();
            QVERIFY2(view.metricsSwitch()->isEnabled() == c.enabled, c.label);
            // The switch still shows the stored setting.
            QVERIFY2(view.metricsSwitch()->isChecked() == f.model->settings().metricsShortcut, c.label);
            QVERIFY2(view.metricsUnavailableLabel()->isVisible() == !c.enabled, c.label);
            QCOMPARE(view.metricsUnavailableLabel()->text(),
                     QStringLiteral("Metrics need MangoHud, which is not installed. Install the mangohud package to "
                                    "show them."));
            if (!c.enabled)
                grabToSnapshot(view, "Advanced-Settings-no-MangoHud");
        }
    }

    void aStaleDraftNeverOverwritesOtherChanges() {
        Fixture f;
        SettingsView view(*f.model);
        // The draft now differs from the settings it was loaded with in one field, the log level.
        // Everything after this happens behind the view's back.
        Q_EMIT view.logLevelPicker()->activated(0);
        // Elsewhere: the wizard's terms and the Setup page's toggle.
        AppSettings elsewhere = f.model->settings();
        elsewhere.acceptedTermsVersion = 3;
        elsewhere.autoInstallComponents = false;
        f.model->setSettings(elsewhere);
        // Written to disk as well as set in the model, so a save that used the draft's old copy
        // would undo both changes in the file.
        f.model->saveSettings();
        // A change from elsewhere must not discard the pending edit: the log level is still
        // waiting to be saved.
        QVERIFY(view.saveButton()->isEnabled());
        view.save();
        // Errors comes from the draft and the next two values from the other change, so the file
        // holds the merge of both.
        QCOMPARE(f.stored().logLevel, LogLevel::errors);
        QCOMPARE(f.stored().acceptedTermsVersion, std::optional<long long>(3));
        QVERIFY(!f.stored().autoInstallComponents);
        QCOMPARE(f.model->settings().acceptedTermsVersion, std::optional<long long>(3));
    }

    void aFailedSaveKeepsSaveOffered() {
        Fixture f;
        SettingsView view(*f.model);
        Q_EMIT view.logLevelPicker()->activated(2);
        {
            // Only the first save falls inside this scope; the second one, after the block, can
            // write again.
            NoFileWrites noWrites;
            view.save();
        }
        QCOMPARE(f.model->alert()->title, QStringLiteral("Could not save settings"));
        QVERIFY(view.saveButton()->isEnabled());
        // After the failure the model is back at the stored level while the draft keeps the
        // choice. That difference is what leaves Save enabled.
        QCOMPARE(f.model->settings().logLevel, LogLevel::standard);
        QCOMPARE(view.draft().logLevel, LogLevel::verbose);
        // The same draft is saved again without another edit, so the failure must not have marked
        // it as saved.
        view.save();
        QCOMPARE(f.stored().logLevel, LogLevel::verbose);
        QVERIFY(!view.saveButton()->isEnabled());
    }

    void theComponentsFieldKeepsWhatIsTyped() {
        Fixture f;
        SettingsView view(*f.model);
        QCOMPARE(view.componentsField()->placeholderText(), componentsPlaceholder());
        // keyClicks sends one key at a time. If the field were refilled from the draft after each
        // key, the text would vanish, because the draft has no override until the address is
        // usable.
        QTest::keyClicks(view.componentsField(), "htt");
        QCOMPARE(view.componentsField()->text(), QStringLiteral("htt"));
        QVERIFY(!view.draft().componentsURLOverride);
        // Typed on after "htt", this completes the address, and only then does the draft take it.
        QTest::keyClicks(view.componentsField(), "p://localhost:8000/components.json");
        QCOMPARE(view.componentsField()->text(), QStringLiteral("http://localhost:8000/components.json"));
        QCOMPARE(view.draft().componentsURLOverride,
                 std::optional<std::string>("http://localhost:8000/components.json"));
        // Here the field does follow the draft: with the override gone, the typed text is cleared
        // too.
        view.revert();
        QCOMPARE(view.componentsField()->text(), QString());

        // "Check Now" checks whatever the daily setting says.
        int checks = 0;
        // The replacement action only counts, so the click can be checked without a real check for
        // updates.
        view.setCheckNowAction([&] { ++checks; });
        view.checkNowButton()->click();
        QCOMPARE(checks, 1);
    }
};

// The macro supplies main() and the application, so this file builds into a test program of its
// own.
QTEST_MAIN(SettingsViewTests)
#include "SettingsViewTests.moc"
