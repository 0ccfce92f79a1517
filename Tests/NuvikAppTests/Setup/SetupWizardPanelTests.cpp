// The first-run wizard: the page transitions and footers by table, the step rows and details, the
// terms acceptance written to settings.json, and a picture of every page.
#include "Support/AppTestSupport.h"
#include "Support/HostInfoScope.h"
#include "Support/ModelTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <fstream>

#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Setup/SetupStepRow.h"
#include "NuvikApp/Setup/SetupWizardPanel.h"
#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/HostInfoScope.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using Step = SetupRunner::Step;
using State = SetupRunner::State;
using Action = WizardFooterItem::Action;

namespace {

// Members are destroyed in reverse order, so the model goes before the services and the temporary
// home it was built with. The model is a pointer made in the constructor body, which lets the
// terms override be set before it exists.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    Fixture() {
        // Set before the model is made, so that acceptance of the terms comes from the settings a
        // test writes and not from a record on this machine.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
    }
};

// Flattens a footer into strings a table row can hold. A space becomes "|", a note becomes "note"
// whatever its words, and a button becomes its title with "*" if it is the default and then
// "(off)" if it is disabled, as in "Agree and Install Everything*(off)".
QStringList footerText(const std::vector<WizardFooterItem>& items) {
    QStringList out;
    for (const auto& item : items) {
        switch (item.kind) {
        case WizardFooterItem::Kind::space:
            out << "|";
            break;
        case WizardFooterItem::Kind::note:
            out << "note";
            break;
        case WizardFooterItem::Kind::button:
            out << item.title + (item.isDefault ? "*" : "") + (item.enabled ? "" : "(off)");
            break;
        }
    }
    return out;
}

// Rosetta is skipped here and not done, so this map also shows that a skipped step counts as
// finished. Tests take a copy and spoil one step.
SetupStates allDone() {
    return {{Step::mac, State::done("Ready")},
            {Step::rosetta, State::skipped("Not needed")},
            {Step::engine, State::done("Installed")},
            {Step::components, State::done("Downloaded")}};
}

} // namespace

class SetupWizardPanelTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    // Checks the small predicates the wizard's pages are built on, without a panel or a model.
    void stateRules() {
        // An empty map means that nothing has been surveyed, which must not read as finished.
        QVERIFY(!allStepsFinished({}));
        QVERIFY(allStepsFinished(allDone()));
        SetupStates failed = allDone();
        failed[Step::components] = State::failed("No network");
        QVERIFY(!allStepsFinished(failed));
        SetupStates missing = allDone();
        // A step absent from the map counts as unfinished, even when all the others are done or
        // skipped.
        missing.erase(Step::engine);
        QVERIFY(!allStepsFinished(missing));
        QVERIFY(rosettaFinished(allDone()));
        QVERIFY(!rosettaFinished({{Step::rosetta, State::working("Installing")}}));
        // Only a reported failure counts: a Mac step that is absent or done does not block the
        // install.
        QVERIFY(!macCheckFailed({}));
        QVERIFY(macCheckFailed({{Step::mac, State::failed("Too little space")}}));
        QVERIFY(!macCheckFailed({{Step::mac, State::done("Ready")}}));

        AppSettings settings(AppSettings::supportDirectory());
        QVERIFY(!termsAccepted(settings));
        // An unset version and the older version 2 are both refused; 3 is accepted. A change of
        // the accepted version has to be followed here and in the tests that write 3 into the
        // settings.
        settings.acceptedTermsVersion = 2;
        QVERIFY(!termsAccepted(settings));
        settings.acceptedTermsVersion = 3;
        QVERIFY(termsAccepted(settings));
        QCOMPARE(pageAfterWelcome(false), WizardPage::terms);
        QCOMPARE(pageAfterWelcome(true), WizardPage::install);
    }

    // WizardState is filled by position. The rows show the order of its flags: terms accepted,
    // running, all finished, Rosetta finished, Mac check failed, Check Again offered. Flags left
    // out take their defaults. A new flag put between these would shift the rows without a compile
    // error, since they are plain bools.
    void footersByPageAndState() {
        const struct {
            const char* name;
            WizardPage page;
            WizardState state;
            QStringList footer;
        } cases[] = {
            {"welcome, not accepted", WizardPage::welcome, {}, {"Quit", "|", "Continue*"}},
            {"welcome, accepted", WizardPage::welcome, {true}, {"|", "Continue*"}},
            {"terms", WizardPage::terms, {}, {"Back", "note", "|", "Quit", "Agree*"}},
            {"install, running", WizardPage::install, {true, true}, {"note", "|", "Hide"}},
            {"install, all finished", WizardPage::install, {true, false, true, true}, {"|", "Continue*"}},
            {"install, Rosetta missing", WizardPage::install, {true}, {"|", "Later", "Agree and Install Everything*"}},
            {"install, Rosetta finished",
             WizardPage::install,
             {true, false, false, true},
             {"|", "Later", "Install Everything*"}},
            {"install, Mac check failed",
             WizardPage::install,
             {true, false, false, false, true},
             {"|", "Later", "Agree and Install Everything*(off)"}},
            {"install, no Wine found here",
             WizardPage::install,
             {true, false, false, true, false, true},
             {"|", "Check Again", "Later", "Install Everything*"}},
            {"done", WizardPage::done, {}, {"|", "Graphics Guide", "Start Playing*"}},
        };
        for (const auto& c : cases) {
            // Compared with QVERIFY2 so that a failure prints the row's name and the footer
            // actually built.
            const QStringList footer = footerText(wizardFooter(c.page, c.state));
            QVERIFY2(footer == c.footer, qPrintable(QString(c.name) + ": " + footer.join(",")));
        }
    }

    // Three conditions must hold together: the host is not a Mac, no run is under way, and the
    // engine step is not done. An engine step that is absent, waiting or failed is treated alike.
    void checkAgainIsOfferedOffTheMacUntilTheEngineIsFound() {
        const struct {
            const char* name;
            bool mac;
            SetupStates states;
            bool running;
            bool offered;
        } cases[] = {
            {"nothing surveyed yet", false, {}, false, true},
            {"engine waiting", false, {{Step::engine, State::waiting()}}, false, true},
            {"engine failed", false, {{Step::engine, State::failed("No Wine")}}, false, true},
            {"engine found", false, {{Step::engine, State::done("Installed: Wine")}}, false, false},
            {"a run is under way", false, {{Step::engine, State::waiting()}}, true, false},
            {"a Mac installs its engine instead", true, {{Step::engine, State::waiting()}}, false, false},
        };
        for (const auto& c : cases)
            QVERIFY2(offersCheckAgain(c.mac, c.states, c.running) == c.offered, c.name);
    }

    // This host as it is: the engine step reads the distribution's Wine, and without one the page says
    // where to get it and offers "Check Again", which finds it again.
    void theInstallPageOnThisHost() {
        // The rest depends on the real machine: it must not be a Mac, and it must have the Wine
        // package named further down.
        QVERIFY(!HostInfo::isMac());
        Fixture f;
        AppSettings settings = f.model->settings();
        // Version 3 is the accepted one, so the install page is shown as it is after the terms.
        settings.acceptedTermsVersion = 3;
        f.model->setSettings(settings);
        SetupWizardPanel panel(*f.model, WizardPage::install);
        QVERIFY(SetupWizardPanel::detail(Step::engine, std::nullopt).contains(QStringLiteral("wine package")));
        // The failure is put in by hand, so the page without Wine can be checked on a host that
        // does have it.
        f.model->setSetupStates({{Step::mac, State::done("Intel, Linux 6.1, 200.0 GB free")},
                                 {Step::rosetta, State::done("Not needed")},
                                 {Step::engine, State::failed(std::string(SetupRunner::noWineFound))},
                                 {Step::components, State::skipped("Needs the game engine.")}});
        // Lets the panel take up the new states before its buttons are looked up.
        QCoreApplication::processEvents();
        // button() finds a button by its title and gives null when the page has none, so the
        // lookup itself is the check.
        QVERIFY(panel.button("Check Again"));
        QVERIFY(panel.button("Later"));
        QCOMPARE(clippedTexts(panel), QStringList());
        grabToSnapshot(panel, "SetupWizard-linux-no-wine");

        // Emptied first, so an engine entry seen by the wait below comes from the new check and
        // not from the failure set above.
        f.model->setSetupStates({});
        panel.button("Check Again")->click();
        QVERIFY(waitFor([&] { return f.model->setupStates().contains(Step::engine); }, 30));
        const State engine = f.model->setupStates().at(Step::engine);
        QCOMPARE(engine.kind, State::Kind::done);
        // Tied to Debian's Wine 8.0 package. On a host with another Wine this line fails although
        // the check worked, and the message then shows the text found.
        QVERIFY2(engine.text.starts_with("Installed: Wine 8.0 (Debian "), engine.text.c_str());
        QCoreApplication::processEvents();
        // With the engine found the offer is withdrawn, while Later stays.
        QVERIFY(!panel.button("Check Again"));
        QVERIFY(panel.button("Later"));
        QCOMPARE(clippedTexts(panel), QStringList());
        grabToSnapshot(panel, "SetupWizard-linux-wine");
        // Background jobs must end before the fixture takes the model and the temporary home away.
        QThreadPool::globalInstance()->waitForDone();
    }

    void detailsAndRows() {
        // The Part's details describe the Mac's own engine, in the Mac's words.
        test::HostInfoScope host;
        host.appleSilicon(true).system("macOS", 14, 6, 0);
        QCOMPARE(SetupWizardPanel::detail(Step::mac, std::nullopt),
                 QStringLiteral("Apple silicon, macOS 14 or later and 3.0 GB free."));
        const QString engine =
            QStringLiteral("Wine with DXMT for DirectX 10 and 11 games, video playback and MetalFX upscaling.");
        QCOMPARE(SetupWizardPanel::detail(Step::engine, std::nullopt), engine);
        // A manifest that lists no runtime gives the same text as no manifest, with no download
        // size added.
        QCOMPARE(SetupWizardPanel::detail(Step::engine, ComponentManifest{}), engine);
        ComponentManifest manifest;
        manifest.runtimes.push_back(
            RuntimePackage{"", "", "", *URL::parse("https://example.com/e"), std::string(64, 'a'), 0, 0, std::nullopt});
        // Sizes are in decimal units. 412,345,678 bytes are 412.3 million and show as "412 MB";
        // 1,260,000,000 bytes are 1.26 thousand million and show as "1.3 GB", with one decimal.
        manifest.runtimes[0].downloadBytes = 412'345'678;
        QCOMPARE(SetupWizardPanel::detail(Step::engine, manifest), engine + " 412 MB download.");
        manifest.runtimes[0].downloadBytes = 1'260'000'000;
        QCOMPARE(SetupWizardPanel::detail(Step::engine, manifest), engine + " 1.3 GB download.");
        QCOMPARE(SetupWizardPanel::detail(Step::components, std::nullopt),
                 QStringLiteral("Visual C++ from Microsoft and .NET support from WineHQ, about 126 MB. Downloaded now "
                                "and added to each game when it first starts."));

        // One row for each kind of state, with working given twice. While a step works the spinner
        // stands in place of the status word, so the status is empty. The message is the state's
        // own text, and waiting has none. A fraction appears only when the working state carries
        // one.
        const struct {
            State state;
            bool spinner;
            QString status;
            std::optional<QString> message;
            std::optional<double> fraction;
        } rows[] = {
            {State::waiting(), false, "To install", std::nullopt, std::nullopt},
            {State::working("Checking"), true, "", QStringLiteral("Checking"), std::nullopt},
            {State::working("Downloading", 0.25), true, "", QStringLiteral("Downloading"), 0.25},
            {State::done("Installed"), false, "Ready", QStringLiteral("Installed"), std::nullopt},
            {State::failed("No network"), false, "Problem", QStringLiteral("No network"), std::nullopt},
            {State::skipped("Not needed"), false, "Skipped", QStringLiteral("Not needed"), std::nullopt},
        };
        for (const auto& r : rows) {
            const SetupStepRowContent c = setupStepRowContent(Step::engine, r.state);
            QCOMPARE(c.title, QStringLiteral("Game engine"));
            QCOMPARE(c.spinner, r.spinner);
            QCOMPARE(c.status, r.status);
            QCOMPARE(c.message, r.message);
            QCOMPARE(c.fraction, r.fraction);
        }
        // A failure is shown in the caution colour, here on a different step from the one in the
        // table.
        QCOMPARE(setupStepRowContent(Step::mac, State::failed("x")).statusColour, Color::caution);
    }

    // Walks one panel from the welcome page to the last one, so each block depends on the page the
    // previous click left open.
    void walkingThePagesAndAgreeing() {
        Fixture f;
        SetupWizardPanel panel(*f.model, WizardPage::welcome);
        int quits = 0;
        // The action only counts, so pressing Quit leaves the test running and the panel on its
        // welcome page for the next click.
        panel.setQuitAction([&] { ++quits; });
        QCOMPARE(panel.size(), QSize(680, 620));
        grabToSnapshot(panel, "SetupWizard-welcome");
        panel.button("Quit")->click();
        QCOMPARE(quits, 1);
        panel.button("Continue")->click();
        QCOMPARE(panel.page(), WizardPage::terms);
        grabToSnapshot(panel, "SetupWizard-terms");
        panel.button("Back")->click();
        QCOMPARE(panel.page(), WizardPage::welcome);
        panel.button("Continue")->click();
        // Agree does two things in one click: it stores the accepted version and moves on to the
        // install page.
        panel.button("Agree")->click();
        QCOMPARE(panel.page(), WizardPage::install);
        QCOMPARE(f.model->settings().acceptedTermsVersion, std::optional<long long>(3));
        // Read straight from the disk and not through the model, to show that the acceptance was
        // already written when the click returned.
        std::ifstream file(AppSettings::supportDirectory() / AppSettings::fileName);
        const Json stored = Json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
        QCOMPARE(stored.at("acceptedTermsVersion").get<long long>(), 3LL);

        // One picture covers a finished step, a working step without a fraction, one at 40
        // percent, and a failure long enough to wrap.
        f.model->setSetupStates({{Step::mac, State::done("Ready")},
                                 {Step::rosetta, State::working("Installing Rosetta 2")},
                                 {Step::engine, State::working("Downloading the game engine", 0.4)},
                                 {Step::components, State::failed("The Visual C++ download was interrupted. Check the "
                                                                  "network connection and try again.")}});
        QCoreApplication::processEvents();
        grabToSnapshot(panel, "SetupWizard-install-progress");
        // Running is a separate flag from the step states, and it alone brings the footer with
        // Hide.
        f.model->setRunningSetup(true);
        QCoreApplication::processEvents();
        QVERIFY(panel.button("Hide"));
        // The running footer offers no Continue, so the run has to end before the finished page
        // can be left.
        f.model->setRunningSetup(false);
        f.model->setSetupStates(allDone());
        QCoreApplication::processEvents();
        QCOMPARE(panel.installTitle()->text(), QStringLiteral("Everything is installed"));
        // Nothing is left to install, so the licence line is hidden.
        QVERIFY(panel.licenceLine()->isHidden());
        grabToSnapshot(panel, "SetupWizard-install-done");
        panel.button("Continue")->click();
        QCOMPARE(panel.page(), WizardPage::done);
        grabToSnapshot(panel, "SetupWizard-ready");
        // Every wrapped text of the page has the height it needs at its width.
        QCOMPARE(clippedTexts(panel), QStringList());
        // The panel was built directly and not by opening a sheet. The sheet is set by hand so
        // that Start Playing has one to close.
        f.model->setSheet(AppSheet::wizard(WizardPage::done));
        panel.button("Start Playing")->click();
        QVERIFY(!f.model->sheet());
        QCOMPARE(f.model->selection(), std::optional<SidebarItem>(SidebarItem::library));
    }

    // The other route through the wizard: with version 3 already in the settings, Continue goes
    // from the welcome page straight to the install page.
    void anAcceptedWelcomeSkipsTheTermsAndLaterCloses() {
        Fixture f;
        AppSettings settings = f.model->settings();
        settings.acceptedTermsVersion = 3;
        f.model->setSettings(settings);
        SetupWizardPanel panel(*f.model, WizardPage::welcome);
        // Quit belongs to the welcome page only while the terms are not accepted.
        QVERIFY(!panel.button("Quit"));
        panel.button("Continue")->click();
        QCOMPARE(panel.page(), WizardPage::install);
        // An empty map draws the page as it is before any survey.
        f.model->setSetupStates({});
        QCoreApplication::processEvents();
        grabToSnapshot(panel, "SetupWizard-install-empty");
        QVERIFY(!panel.licenceLine()->isHidden());
        // Set by hand, as this panel was not opened as a sheet; otherwise Later would have nothing
        // to close.
        f.model->setSheet(AppSheet::wizard(WizardPage::install));
        panel.button("Later")->click();
        QVERIFY(!f.model->sheet());
        // Guide replaces the wizard.
        panel.run(Action::guide);
        QCOMPARE(f.model->sheet(), std::optional<AppSheet>(AppSheet::guide()));
        // A failed Mac check: the licence line goes and the install button is off.
        f.model->setSetupStates({{Step::mac, State::failed("This Mac has too little free space.")}});
        QCoreApplication::processEvents();
        QVERIFY(panel.licenceLine()->isHidden());
        // The button stays in place but disabled. Its title still starts with "Agree" because the
        // map holds no finished Rosetta step.
        QVERIFY(!panel.button("Agree and Install Everything")->isEnabled());
    }
};

// Makes main() with a QApplication. The moc output is included after it because the class with
// Q_OBJECT is declared in this source file.
QTEST_MAIN(SetupWizardPanelTests)
#include "SetupWizardPanelTests.moc"
