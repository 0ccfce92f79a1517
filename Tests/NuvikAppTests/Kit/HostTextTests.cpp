// The pages' texts that name Mac-only places, keys and machines, each where it shows, on this machine
// and on a simulated Mac; and the Metal-only offers, which only a Mac shows.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QThreadPool>
#include <QtTest>

#include "NuvikApp/Advanced/EnvironmentsView.h"
#include "NuvikApp/Advanced/PrefixRow.h"
#include "NuvikApp/Advanced/SettingsView.h"
#include "NuvikApp/Documents/DocumentSheets.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/ComponentRows.h"
#include "NuvikApp/Library/GameDetailView.h"
#include "NuvikApp/Library/GameEditor.h"
#include "NuvikApp/Library/GameNotices.h"
#include "NuvikApp/Library/GraphicsCard.h"
#include "NuvikApp/Setup/SetupCard.h"
#include "NuvikApp/Setup/SetupStepRow.h"
#include "NuvikApp/Setup/SetupView.h"
#include "NuvikApp/Setup/SetupWizardPanel.h"
#include "NuvikApp/Shell/SoftwareUpdateWindow.h"
#include "Support/HostInfoScope.h"

#include <functional>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// This machine as it is, or a Mac (its system named macOS) that leaves the processor reading alone.
void simulateMac(test::HostInfoScope& scope, bool mac) {
    // With mac false the scope is left as constructed, so the texts of the real host are read. On
    // the Mac side just the system's name and version change, so the expected texts can't depend
    // on which processor is reported.
    if (mac)
        scope.system("macOS", 14, 6, 0);
}

// Only the minimum system version differs between the cases. release({}) passes an empty optional,
// which stands for a release that states no minimum. The address is a fixed, well-formed literal,
// so the parse result is dereferenced without a check.
AppRelease release(std::optional<std::string> minimum) {
    return {"2.0", {}, *URL::parse("https://x.example/Nuvik-2.0.zip"), "ab", {}, {}, std::move(minimum)};
}

// Every label and button text inside the widget that is not hidden.
QStringList shownTexts(const QWidget& widget) {
    // Holds the labels first and then the buttons, not the order on screen, so callers look for a
    // text anywhere in the list. The strings are copies, which lets a caller pass a temporary
    // widget and keep the result after it is gone.
    QStringList texts;
    for (const auto* label : widget.findChildren<QLabel*>()) {
        // Asks whether the label would be visible if the widget were shown. The pages are not
        // shown in these tests, so isVisible() would be false for the labels and the list would
        // stay empty.
        if (label->isVisibleTo(&widget))
            texts << label->text();
    }
    // The base class takes in push buttons, check boxes and other button kinds, so the caption of
    // a switch or a menu button is found too, at any depth below the widget.
    for (const auto* button : widget.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&widget))
            texts << button->text();
    }
    return texts;
}

// An AppModel that has settled: work started while it was built is finished before a test reads
// pages made from it.
struct Fixture {
    ModelFixture base;
    // Bound to the object that base holds, so base has to be declared first; members are
    // initialised in the order of their declaration.
    AppModel& model = *base.model;
    Fixture() {
        // The pool comes first: its tasks may post events when they end, and those are delivered
        // by the loop below. The other way round, late results could arrive in the middle of a
        // test.
        QThreadPool::globalInstance()->waitForDone();
        // Several passes, because handling one event may post another that a single pass would
        // leave waiting.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

class HostTextTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests. qApp is the application object that QTEST_MAIN creates, so it
    // exists by the time this is called.
    void initTestCase() { Theme::applyTheme(*qApp); }

    // Texts made by the pages' rules: the Mac's words on a Mac, the counterpart here.
    void ruleTextsInTheirContexts() {
        struct Case {
            const char* where;
            // A function and not a finished string: the text has to be made while the simulated
            // host is in force. A string stored in the table would be made once, on this machine,
            // before any scope exists.
            std::function<QString()> read;
            QString mac;
            QString here;
        };
        // Default inputs are enough for the titles. at() throws if the menu is shorter than
        // expected, and the fixed indexes 0 and 2 tie the test to the order of the menu's entries.
        const auto menuTitle = [](int index) {
            const PrefixRowContent content = prefixRowContent(PrefixRowInputs{});
            return content.menu.at(static_cast<std::size_t>(index)).title;
        };
        // Rows with the same text on both sides are deliberate: they check that a text without
        // host words stays the same on either system.
        const Case cases[] = {
            {"environment menu, reveal", [&] { return menuTitle(0); }, "Reveal in Finder", "Reveal in File Manager"},
            {"environment menu, DXVK", [&] { return menuTitle(2); }, "Install DXVK-macOS DLLs\u2026",
             "Install DXVK DLLs\u2026"},
            {"anti-cheat note", [] { return antiCheatText({"EasyAntiCheat"})->text; },
             "Online modes protected by anti-cheat may refuse to run on a Mac; offline and single-player modes "
             "usually still work.",
             "Online modes protected by anti-cheat may refuse to run on Linux; offline and single-player modes "
             "usually still work."},
            {"DirectX 12 note", [] { return directX12Text().text; },
             "To play it, add Apple's D3DMetal. It comes with Apple's Game Porting Toolkit, which Nuvik isn't "
             "allowed to include: download the toolkit from Apple, open its \u201C"
             "Evaluation environment\u201D disk image, accept Apple's licence, then choose the mounted volume.",
             "Nuvik plays DirectX 12 games through Apple's D3DMetal, which needs a Mac with Apple silicon."},
            {"metrics caption", [] { return metricsCaption(true); },
             "Metrics show FPS, frame time and memory. Press \u2325\u2318M while playing to show or hide them.",
             "Metrics show FPS, frame time and memory. Press Ctrl+Alt+M while playing to show or hide them."},
            {"metrics caption, shortcut off", [] { return metricsCaption(false); },
             "Metrics show FPS, frame time and memory. Turn on the metrics shortcut in Settings to show them while "
             "playing.",
             "Metrics show FPS, frame time and memory. Turn on the metrics shortcut in Settings to show them while "
             "playing."},
            {"compatibility mode", [] { return compatibilityHelp(false); },
             "Turn on if the game won't start or draws incorrectly. Slower than the default Metal graphics.",
             "Turn on if the game won't start or draws incorrectly. It draws through WineD3D with OpenGL, the most "
             "tolerant path."},
            {"compatibility mode, app", [] { return compatibilityHelp(true); },
             "Turn on if the app's window is blank or draws incorrectly.",
             "Turn on if the app's window is blank or draws incorrectly."},
            {"setup step",
             [] { return setupStepRowContent(SetupRunner::Step::mac, SetupRunner::State::waiting()).title; },
             "This Mac", "This computer"},
            {"setup header", [] { return setupHeader(true, true).subtitle; }, "Your Mac is ready for Windows games.",
             "This computer is ready for Windows games."},
            {"setup header, no engine", [] { return setupHeader(false, true).subtitle; },
             "One download, then add your games.", "One download, then add your games."},
            {"wizard, system step", [] { return SetupWizardPanel::detail(SetupRunner::Step::mac, std::nullopt); },
             "Apple silicon, macOS 14 or later and 3.0 GB free.", "An x86-64 processor and 3.0 GB free."},
            {"wizard, Rosetta step", [] { return SetupWizardPanel::detail(SetupRunner::Step::rosetta, std::nullopt); },
             "Apple's free translator. The game engine is built for Intel processors and runs through it.",
             "Apple's translator for Macs with Apple silicon. This computer runs the game engine itself."},
            {"update window, newer system",
             [] {
                 // The title is built from the release's version, 2.0, while 1.2 is the version
                 // that is running. Only the wording for the system changes with the host.
                 return updateViewContent(Updater::State::needsNewerMacOS(release("15.0")), "1.2", true, true).title;
             },
             "Nuvik 2.0 needs a newer macOS", "Nuvik 2.0 needs a newer system"},
            {"update window, the minimum",
             [] {
                 // The minimum of 15.0 shows up in the Mac text alone. The text for this host
                 // speaks of a newer system and gives no number, so it reads the same in the next
                 // row, where the release has no minimum.
                 return updateViewContent(Updater::State::needsNewerMacOS(release("15.0")), "1.2", true, true)
                     .secondary;
             },
             "It needs macOS 15.0 or later. This version of Nuvik keeps working.",
             "It needs a newer system than this computer runs. This version of Nuvik keeps working."},
            {"update window, no minimum",
             [] {
                 return updateViewContent(Updater::State::needsNewerMacOS(release({})), "1.2", true, true).secondary;
             },
             "It needs macOS  or later. This version of Nuvik keeps working.",
             "It needs a newer system than this computer runs. This version of Nuvik keeps working."},
            {"update window, a place it can't replace",
             [] {
                 // The fifth argument, left at its default in the rows above, is false here and
                 // selects the caption for a copy that can't be replaced in place.
                 return updateViewContent(Updater::State::available(release({})), "1.2", false, true, false).caption;
             },
             "Nuvik can't replace itself from where it is. Download the new version and drag it into Applications.",
             "Nuvik can't replace itself from where it is. Download the new version and install it the way you "
             "installed this copy of Nuvik."},
            {"Visual C++ in a 64-bit-only environment",
             [] {
                 // An environment that is initialised but can't run 32-bit programs gets the
                 // message that explains the obstacle. The name given to the prefix, Steam, opens
                 // the sentence.
                 ComponentFacts facts;
                 facts.initialized = true;
                 facts.runs32BitPrograms = false;
                 const WinePrefix prefix(Uuid::random(), "Steam", "/envs/e", std::nullopt, "win64", Date::now(),
                                         PrefixOrigin::nuvik);
                 return visualCppConfirmMessage(prefix, facts);
             },
             "Steam cannot run 32-bit programs, which Microsoft's installer needs. Use a new environment for this "
             "game, then install Visual C++ there.",
             "Steam cannot run 32-bit programs, which Microsoft's installer needs. Install a Wine that runs 32-bit "
             "programs, such as Debian's wine32 package, then use a new environment for this game and install Visual "
             "C++ there."},
            {"D3DMetal runtime row", [] { return d3dMetalRowCaption(); },
             "Best DirectX 11/12 performance. Download the Toolkit from developer.apple.com, open its \u201C"
             "Evaluation environment\u201D image and accept Apple's licence, then select the mounted volume. Nuvik "
             "builds a separate runtime copy; nothing else is modified.",
             "DirectX 12 games run through Wine's vkd3d over Vulkan, where the Wine runtime has it: each runtime "
             "above shows whether it does. It is experimental."},
        };
        // Runs the whole table on this host first and then on the simulated Mac, so one build of
        // the program has to give both sets of texts.
        for (bool mac : {false, true}) {
            for (const auto& c : cases) {
                // Made afresh for each case and alive until the end of the loop body, so it covers
                // each call of c.read(), including the one that builds the failure message.
                test::HostInfoScope scope;
                simulateMac(scope, mac);
                // The whole text is compared, so a changed comma or quotation mark fails as well.
                // The message gives the row, the host and the text that was read.
                QVERIFY2(
                    c.read() == (mac ? c.mac : c.here),
                    qPrintable(QStringLiteral("%1 on %2: %3").arg(c.where, mac ? "a Mac" : "this host", c.read())));
            }
        }
    }

    // Texts the pages lay out themselves, found among what each page shows.
    void pageTextsInTheirContexts() {
        struct Case {
            const char* page;
            // Builds the page and returns what it shows. As in the table above, it is called
            // inside the scope, so the page is constructed under the host being tested.
            std::function<QStringList(AppModel&)> shown;
            QString mac;
            QString here;
        };
        // A new page is built on each call and destroyed once its texts are copied. Reusing one
        // page would keep the labels of the host it was first built under.
        const auto settings = [](AppModel& model) { return shownTexts(SettingsView(model)); };
        const auto setup = [](AppModel& model) { return shownTexts(SetupView(model)); };
        // Pages such as Settings take several rows, one for each text that differs. The two texts
        // of a row must be different here, unlike in the table above, because the test also
        // demands that the other host's text is absent.
        const Case cases[] = {
            {"Settings", settings, "Show or hide game metrics with \u2325\u2318M",
             "Show or hide game metrics with Ctrl+Alt+M"},
            {"Settings", settings,
             "Metrics (FPS, frame time, memory) start hidden. While a game runs, \u2325\u2318M works even when the "
             "game is in front. With this off, games start without the metrics overlay loaded.",
             "Metrics (FPS, frame time, memory) start hidden. While a game runs, Ctrl+Alt+M works even when the game "
             "is in front. With this off, games start without the metrics overlay loaded."},
            {"Settings", settings, "DXVK-macOS build (optional)", "DXVK build (optional)"},
            {"Settings", settings,
             "Use this for a Game Porting Toolkit build you obtained from Apple yourself, or any other Wine install.",
             "Use this for any Wine install in a folder of its own, such as a build unpacked under /opt."},
            {"Settings", settings,
             "The shader cache location is configurable per game only for DXVK (DXVK_STATE_CACHE_PATH). For D3DMetal "
             "and WineD3D, macOS manages Metal shader caches itself, and there is no supported setting.",
             "The shader cache location is configurable per game only for DXVK (DXVK_STATE_CACHE_PATH). For "
             "WineD3D, the graphics driver manages its shader caches itself, and there is no supported setting."},
            {"Setup", setup,
             "DirectX 12 games need Apple's D3DMetal, part of Apple's Game Porting Toolkit. Apple doesn't allow it to "
             "be redistributed, so you add it yourself: download the toolkit from developer.apple.com, open its "
             "\u201C"
             "Evaluation environment\u201D disk image, accept Apple's licence, then choose the mounted volume here.",
             "DirectX 12 games run through Wine's vkd3d over Vulkan, where the Wine runtime has it. It is "
             "experimental: pick it as the game's graphics backend under Advanced settings."},
            {"Environments", [](AppModel& model) { return shownTexts(EnvironmentsView(model)); },
             "D3DMetal (Apple Game Porting Toolkit)", "DirectX 12 (Wine vkd3d)"},
            {"wizard", [](AppModel& model) { return shownTexts(SetupWizardPanel(model, WizardPage::welcome)); },
             "Nuvik runs Windows games on your Mac. Setup takes a few minutes: read the terms, then one button "
             "installs the game engine and the Windows parts games need.",
             "Nuvik runs Windows games on your computer. Setup takes a few minutes: read the terms, then one button "
             "installs the game engine and the Windows parts games need."},
            {"game page",
             [](AppModel& model) { return QStringList{moreMenuChoices(model, makeGame("G"), {}).front().title}; },
             "Show Game Files in Finder", "Show Game Files in File Manager"},
            {"game editor", [](AppModel& model) { return shownTexts(GameEditor(model, makeGame("G"), std::nullopt)); },
             "Advanced: wrong values can stop a game from starting. DYLD_* and Nuvik-managed variables are blocked.",
             "Advanced: wrong values can stop a game from starting. LD_* (such as LD_PRELOAD), DYLD_* and "
             "Nuvik-managed variables are blocked."},
            {"licences", [](AppModel&) { return shownTexts(LicencesSheet()); },
             "Nuvik's own app uses only Apple's system frameworks. It runs the game engine as a separate program and "
             "links none of its code.",
             "Nuvik's own app is built on the open-source libraries and fonts listed first, which it links and ships "
             "with. It runs the game engine as a separate program and links none of its code."},
            {"licences", [](AppModel&) { return shownTexts(LicencesSheet()); },
             "Full licence texts are in the engine's licences folder.",
             "Full licence texts are in each package's documentation, under /usr/share/doc."},
            {"licences", [](AppModel&) { return shownTexts(LicencesSheet()); }, "Vulkan on Metal.",
             "Vulkan for WineD3D, vkd3d and DXVK, through the system's graphics driver."},
            {"licences", [](AppModel&) { return shownTexts(LicencesSheet()); },
             "Video playback in games. Video is decoded by macOS itself.",
             "Video playback in games, decoded by the system's GStreamer plug-ins."},
            {"graphics guide", [](AppModel&) { return shownTexts(GraphicsGuideSheet(nullptr, [] { return 120; })); },
             "Still slow? Lower the resolution and choose Sharp", "Still slow? Lower the resolution"},
            {"game page",
             [](AppModel&) {
                 MacConditionsNotice notice;
                 // The notice is given a sample condition before its texts are read. The row looks
                 // for the notice's own heading, which names the machine, and not for this sample.
                 notice.setConditions(QStringLiteral("Warm."));
                 return shownTexts(notice);
             },
             "Your Mac is running slower", "Your computer is running slower"},
        };
        // One model serves both hosts and is built before any scope, so the differing texts have
        // to come from the pages as they are constructed, not from something the model stored at
        // the start.
        Fixture f;
        for (bool mac : {false, true}) {
            for (const auto& c : cases) {
                test::HostInfoScope scope;
                simulateMac(scope, mac);
                const QStringList shown = c.shown(f.model);
                const QString wanted = mac ? c.mac : c.here;
                const QString other = mac ? c.here : c.mac;
                // contains() on a string list looks for an entry equal to the whole text, not for
                // a part of one. The message names the page, the host and the text that was
                // missing.
                QVERIFY2(
                    shown.contains(wanted),
                    qPrintable(QStringLiteral("%1 on %2 lacks: %3").arg(c.page, mac ? "a Mac" : "this host", wanted)));
                // Catches a page that shows both versions. Whole-entry matching matters here:
                // "Still slow? Lower the resolution" is the beginning of the Mac's longer text, so
                // a search for parts would find it on the Mac and fail.
                QVERIFY2(!shown.contains(other), qPrintable(QStringLiteral("%1 shows: %2").arg(c.page, other)));
            }
        }
        // The update check's caption is made of the host name and a sentence from the table.
        const QString updates = QStringLiteral(" for the latest version number and sends nothing about you or this "
                                               "computer. Nuvik never installs an update itself.");
        // The scopes of the loop are gone by now, so this reads the Settings page on the machine
        // as it is.
        const QStringList shown = shownTexts(SettingsView(f.model));
        // Compares the end of each text, since the beginning holds a host name that the test
        // leaves open.
        QVERIFY(std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.endsWith(updates); }));
    }

    // Any Mac, Intel or Apple silicon, offers D3DMetal where it is missing, as its pages always did;
    // here nothing offers it, and the DirectX 12 card shows no pill for what can never be installed.
    void metalOnlyOffersShowOnAnyMacAndNeverHere() {
        using C = FrameGenerationControl;
        using Host = test::HostKind;
        // Shared by the three hosts, so whatever a round changes in the model is still there in
        // the next one unless it is put back.
        Fixture f;
        for (Host kind : {Host::thisHost, Host::intelMac, Host::appleSilicon}) {
            test::HostInfoScope scope;
            scope.simulate(kind);
            // A Vulkan loader, so that this host's runtime offers vkd3d; a Mac would need MoltenVK.
            scope.vulkanLoader(true);
            // Both kinds of Mac are held to the same expectations below, so an offer tied to Apple
            // silicon alone would fail in the Intel round.
            const bool mac = kind != Host::thisHost;
            const QString host = QString::fromLatin1(test::name(kind));
            // The same state of frame generation leads to different controls: on a Mac a button
            // that adds what is missing, and here a minus icon with nothing to press.
            QCOMPARE(frameGenerationControl(FrameGeneration::needsD3DMetal4, false),
                     mac ? C::addD3DMetalButton : C::minusIcon);
            QCOMPARE(frameGenerationControl(FrameGeneration::switchAvailable, true),
                     mac ? C::switchButton : C::minusIcon);
            // Frame generation that is already available gets the same icon on the three hosts, so
            // the host matters just for the offers.
            QCOMPARE(frameGenerationControl(FrameGeneration::available, false), C::onIcon);

            DirectX12Note note(f.model);
            // Checked through the button itself and then through the list of shown texts.
            // shownTexts leaves out hidden widgets, so on this host the caption has to be missing
            // from the list too.
            QVERIFY2(note.addButton()->isVisibleTo(&note) == mac, qPrintable(host));
            QVERIFY2(shownTexts(note).contains(QStringLiteral("Add D3DMetal\u2026")) == mac, qPrintable(host));

            // The state without runtimes has to be set before the page is built and refreshed: on
            // this host the missing pill is expected just for a model in which no runtime offers
            // vkd3d.
            f.model.setRuntimes({});
            SetupView setup(f.model);
            setup.refresh();
            QVERIFY2(setup.d3dMetalButton()->isVisibleTo(&setup) == mac, qPrintable(host));
            // The pointer is used again after the second refresh below, so the card has to keep
            // this capsule and update it; a card that replaced it would leave the pointer
            // dangling.
            const StatusCapsule* pill = setup.directX12Card()->statusCapsule();
            // A Mac: the amber "Not installed"; here no pill while no runtime offers vkd3d.
            QVERIFY2(pill->isVisibleTo(&setup) == mac, qPrintable(host + ": " + pill->text()));
            if (mac) {
                QCOMPARE(pill->text(), QStringLiteral("Not installed"));
                QVERIFY(!pill->ready());
            }
            // A plain system Wine. Together with the Vulkan loader set above, it makes this host
            // offer vkd3d, while on a Mac it changes nothing because D3DMetal is still absent.
            WineRuntime wine;
            wine.wineBinary = "/usr/bin/wine";
            wine.root = "/usr";
            f.model.setRuntimes({wine});
            // The page is refreshed by hand after the model changes, so the checks below don't
            // depend on a change signal having been delivered.
            setup.refresh();
            QVERIFY2(pill->isVisibleTo(&setup), qPrintable(host));
            // Adding the same runtime leads to two results: a Mac still reports D3DMetal as not
            // installed, and this host moves from no pill to an experimental one that counts as
            // ready.
            QCOMPARE(pill->text(), mac ? QStringLiteral("Not installed") : QStringLiteral("Experimental"));
            QCOMPARE(pill->ready(), !mac);
            if (!mac) {
                // The size is set before the picture is taken, since the page is not in a window
                // that would lay it out. Pictures are taken in the round for this host alone,
                // which is why their names end in linux.
                setup.resize(900, 2400);
                grabToSnapshot(setup, QStringLiteral("Setup-DirectX12-linux"));
            }

            // Built while the Wine runtime is still in the model, so on this host the button has
            // to stay hidden even when a runtime is there to use.
            EnvironmentsView environments(f.model);
            environments.refresh();
            QVERIFY2(environments.d3dMetalButton()->isVisibleTo(&environments) == mac, qPrintable(host));
            if (!mac) {
                environments.resize(900, 1200);
                grabToSnapshot(environments, QStringLiteral("Advanced-Environments-DirectX12-linux"));
            }
            // Puts the model back for the next host. The DirectX 12 note of the next round is
            // built before that round clears the runtimes itself, so without this it would see the
            // Wine added here.
            f.model.setRuntimes({});
        }
    }
};

QTEST_MAIN(HostTextTests)
#include "HostTextTests.moc"
