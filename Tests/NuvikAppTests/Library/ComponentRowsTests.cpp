// The Visual C++ and .NET rows: what each shows for the environment's files, the model's records and
// a running install; the confirmation texts; the facts read from an environment; and the rows on
// screen following the files and the model.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtTest>

#include "../Kit/KitTestSupport.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikApp/Library/ComponentRows.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/SyntheticPE.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Builds an environment value in memory and creates nothing on disk, so the default path suits
// just those tests that pass ready-made facts to the row functions. Tests that read files pass a
// path inside a temporary home. The id is random, so two calls with the same name give two
// different environments.
WinePrefix prefixNamed(const std::string& name, const fs::path& path = "/envs/e") {
    return WinePrefix(Uuid::random(), name, path, std::nullopt, "win64", Date::now(), PrefixOrigin::nuvik);
}

// The DLL flag is or-ed into the characteristics, so the synthetic image keeps its default bits
// and is marked as a library as well.
std::string dll() {
    test::SyntheticPE pe;
    pe.characteristics |= test::SyntheticPE::dllFlag;
    pe.extra = 64;
    return pe.bytes();
}

// Makes an environment look as if Microsoft's runtime were installed: three DLLs in system32 and
// the registry key that names the version. The version is written as given, so callers include the
// leading "v", which the facts are later expected to return unchanged.
void putMicrosoftsDLLs(const WinePrefix& prefix, const std::string& version) {
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"})
        writeText(prefix.path / "drive_c/windows/system32" / name, dll());
    // Four backslashes in the C++ literal become two in the file, because system.reg escapes the
    // backslash between the parts of a key name.
    writeText(prefix.path / "system.reg", "[Software\\\\Microsoft\\\\VisualStudio\\\\14.0\\\\VC\\\\Runtimes\\\\X64] 1\n"
                                          "\"Installed\"=dword:00000001\n\"Version\"=\"" +
                                              version + "\"\n");
}

// A cached installer whose checksum file matches (or not).
void cacheInstaller(const fs::path& folder, VisualCppRuntime::Architecture architecture, bool matching) {
    const fs::path file = folder / VisualCppRuntime::fileName(architecture);
    // The installer has to be on disk before the next line, since the matching hash is computed
    // from the file itself.
    writeText(file, "installer bytes " + VisualCppRuntime::fileName(architecture));
    // The non-matching value still has the 64 characters of a SHA-256 hex digest, so the installer
    // is refused for its content and not for a malformed checksum.
    const std::string hash = matching ? *VisualCppRuntime::sha256Hex(file) : std::string(64, 'a');
    // The checksum file sits beside the installer and adds its suffix to the full file name, as in
    // VC_redist.x86.exe.sha256.
    writeText(folder / (VisualCppRuntime::fileName(architecture) + ".sha256"), hash + "\n");
}

// Holds a model with no runtimes on a temporary home. The order of the members matters: the home
// exists before the services and the model are made, and it is removed after both are gone.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    Fixture() {
        // The override is in place before the model is built, so a record on the computer running
        // the tests is not what the model is pointed at.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
        // Background work started while the model was built finishes first, and its queued results
        // are delivered by the next line. Clearing the runtimes earlier would let a late result
        // fill the list again.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // An empty list means that there is no game engine. The confirmation test relies on this:
        // an install request ends in an alert and not in a download.
        model->setRuntimes({});
    }
    // The body of a destructor runs before the members are destroyed, so pool tasks end while the
    // model and the temporary home still exist.
    ~Fixture() { QThreadPool::globalInstance()->waitForDone(); }
};

// The rows in the game page's panel, over the window's backdrop.
struct Host {
    // The window is a direct member and takes the panel through its layout, so rows is a plain
    // pointer for access and is not deleted here. A Host is declared after the Fixture whose model
    // it uses, and so goes away before that model.
    QWidget window;
    ComponentRows* rows;
    explicit Host(AppModel& model) {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Color::backdropBlack);
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(36, 24, 36, 24);
        auto* panel = new Panel(QStringLiteral("Windows components"));
        rows = new ComponentRows(model);
        panel->addContent(rows);
        layout->addWidget(panel);
        // The stretch takes the spare height, which keeps the panel at the top instead of
        // spreading it over the window.
        layout->addStretch(1);
        window.resize(760, 260);
        // The window has to be shown, because isVisible() on a button or spinner is true only when
        // its ancestors are visible too.
        window.show();
    }
};

// Lets the model's coalesced change and the layouts it asks for run.
void settle() {
    // Several turns are run because handling the model's change can queue more work, such as a
    // layout request, that one turn might leave behind.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

// Waits until the row's facts satisfy the condition. Facts can be absent at first, so they are
// tested before they are dereferenced. Each poll asks the row to refresh, which lets a test write
// files and then wait without relying on a file notification. On a timeout it returns false, and
// the caller's QVERIFY reports it.
bool factsArrived(ComponentRow& row, std::function<bool(const ComponentFacts&)> condition) {
    const bool arrived = waitFor([&] {
        row.refresh();
        return row.facts() && condition(*row.facts());
    });
    // The facts can arrive before the widgets show them, so pending changes and layouts run before
    // the caller looks at buttons and labels.
    settle();
    return arrived;
}

} // namespace

// The first four tests call free functions with facts and traits made by hand. The next reads
// facts from real files, and the last two drive the widgets through a model. Each test that needs
// files or a model makes its own, so nothing carries over from one to the next.
class ComponentRowsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the test functions, so the widgets and snapshots of the later
    // tests share one theme.
    void initTestCase() { useApplicationTheme(); }

    // The table fixes which input wins. A running status decides the text and the trailing
    // control, while the icon still tells whether the runtime is installed. A version recorded by
    // the model beats the one read from the files. With neither status nor version, the game's
    // need selects the text and colours, and an environment that is not initialised keeps its
    // button but has it disabled.
    void visualCppRowFollowsTheFirstMatchingState() {
        const WinePrefix prefix = prefixNamed("Games");
        ComponentFacts ready;
        ready.initialized = true;
        ComponentFacts readyWithVersion = ready;
        readyWithVersion.visualCppVersion = "v14.40.33810.00";
        const QString generic = QStringLiteral("Needed by most recent games. Games without it ask for \u201cVisual "
                                               "C++\u201d or report a missing MSVCP140.dll.");
        const QString needed = QStringLiteral("This game comes with Microsoft's installer, so it most likely needs it. "
                                              "Games without it ask for \u201cVisual C++\u201d or report a missing "
                                              "MSVCP140.dll.");
        // The facts come from files, while recorded is the version the model remembers and status
        // is its progress text. The tint is compared just for rows with a button, so the other
        // cases leave it as an invalid QColor.
        struct Case {
            const char* name;
            ComponentFacts facts;
            std::optional<QString> recorded;
            std::optional<QString> status;
            bool needs;
            QString symbol;
            QColor icon;
            QString detail;
            RowTrailing trailing;
            QColor tint;
            bool enabled;
        };
        // As an example, "installing over an installed one" has v14.40.33810.00 in its facts and
        // "Preparing…" as status. It keeps the seal in the positive colour, but shows the status
        // instead of "Installed in Games" and a spinner instead of nothing.
        const std::vector<Case> cases{
            {"missing",
             ready,
             {},
             {},
             false,
             "shippingbox",
             Color::textSecondary,
             generic,
             RowTrailing::button,
             Color::textSecondary,
             true},
            {"missing and needed",
             ready,
             {},
             {},
             true,
             "shippingbox",
             Color::caution,
             needed,
             RowTrailing::button,
             Color::textPrimary,
             true},
            {"not initialised",
             ComponentFacts{},
             {},
             {},
             true,
             "shippingbox",
             Color::caution,
             needed,
             RowTrailing::button,
             Color::textPrimary,
             false},
            {"installed from the files",
             readyWithVersion,
             {},
             {},
             true,
             "checkmark.seal.fill",
             Color::positive,
             "Installed in Games (v14.40.33810.00).",
             RowTrailing::none,
             QColor(),
             false},
            {"the model's record wins",
             readyWithVersion,
             QStringLiteral("v14.42.1"),
             {},
             false,
             "checkmark.seal.fill",
             Color::positive,
             "Installed in Games (v14.42.1).",
             RowTrailing::none,
             QColor(),
             false},
            {"installing",
             ready,
             {},
             QStringLiteral("Downloading Visual C++ (x64) from Microsoft\u2026"),
             true,
             "shippingbox",
             Color::caution,
             "Downloading Visual C++ (x64) from Microsoft\u2026",
             RowTrailing::spinner,
             QColor(),
             false},
            {"installing over an installed one",
             readyWithVersion,
             {},
             QStringLiteral("Preparing\u2026"),
             false,
             "checkmark.seal.fill",
             Color::positive,
             "Preparing\u2026",
             RowTrailing::spinner,
             QColor(),
             false},
        };
        for (const Case& c : cases) {
            const ComponentRowLook look = visualCppRowLook(prefix, c.facts, c.recorded, c.status, c.needs);
            QVERIFY2(look.symbol == c.symbol, c.name);
            QVERIFY2(look.iconColour == c.icon, c.name);
            // The message includes the text actually produced, since a bare case name would not
            // show how two long sentences differ.
            QVERIFY2(look.detail == c.detail, qPrintable(QString::fromLatin1(c.name) + ": " + look.detail));
            QVERIFY2(look.trailing == c.trailing, c.name);
            QVERIFY2(look.buttonEnabled == c.enabled, c.name);
            // The button's tint and title are compared only where a button is shown.
            if (c.trailing == RowTrailing::button) {
                QVERIFY2(look.buttonTint == c.tint, c.name);
                QCOMPARE(look.buttonTitle, QStringLiteral("Install Visual C++\u2026"));
            }
            QCOMPARE(look.title, QStringLiteral("Microsoft Visual C++ 2015\u20132022 runtime"));
        }
    }

    // This row treats a running install differently from the Visual C++ row: the status text is
    // not shown and there is no spinner. Its presence just takes the button away, while icon and
    // detail stay as they were before the install.
    void dotNetRowHidesItsButtonWhileAnInstallRuns() {
        const WinePrefix prefix = prefixNamed("Games");
        ComponentFacts ready;
        ready.initialized = true;
        // Copied from ready, so the installed case differs from the missing one in a single fact.
        ComponentFacts installed = ready;
        installed.dotNetInstalled = true;
        struct Case {
            const char* name;
            ComponentFacts facts;
            std::optional<QString> status;
            bool needs;
            QColor icon;
            QString detail;
            RowTrailing trailing;
            bool enabled;
        };
        // The "not initialised" and "installing" cases both end with a disabled button, but differ
        // in the trailing control: the first still shows the button, the second shows none.
        const std::vector<Case> cases{
            {"missing",
             ready,
             {},
             false,
             Color::textSecondary,
             "Only for games and launchers written in C# or XNA.",
             RowTrailing::button,
             true},
            {"needed",
             ready,
             {},
             true,
             Color::caution,
             "This game is a .NET program, so it needs this.",
             RowTrailing::button,
             true},
            {"not initialised",
             ComponentFacts{},
             {},
             false,
             Color::textSecondary,
             "Only for games and launchers written in C# or XNA.",
             RowTrailing::button,
             false},
            {"installing: normal texts, no button", ready, QStringLiteral("Preparing\u2026"), true, Color::caution,
             "This game is a .NET program, so it needs this.", RowTrailing::none, false},
            {"installed", installed, {}, true, Color::positive, "Installed in Games.", RowTrailing::none, false},
        };
        for (const Case& c : cases) {
            const ComponentRowLook look = dotNetRowLook(prefix, c.facts, c.status, c.needs);
            QVERIFY2(look.iconColour == c.icon, c.name);
            QVERIFY2(look.detail == c.detail, c.name);
            QVERIFY2(look.trailing == c.trailing, c.name);
            QVERIFY2(look.buttonEnabled == c.enabled, c.name);
        }
        QCOMPARE(dotNetRowLook(prefix, ready, {}, false).buttonTitle, QStringLiteral("Install .NET Support\u2026"));
        QCOMPARE(dotNetRowLook(prefix, ready, {}, false).title, QStringLiteral(".NET support (Wine Mono)"));
    }

    // The message has two parts: what still has to be downloaded, then what the installer does.
    // Only installers that are not cached are listed, and with both cached a different first
    // sentence is used. An environment that cannot run 32-bit programs gets neither part, but an
    // explanation of what to do instead.
    void confirmationsSayWhatIsDownloadedAndFromWhere() {
        const WinePrefix prefix = prefixNamed("Steam");
        const QString install = QStringLiteral(" It then runs Microsoft's installer silently in this environment "
                                               "(64-bit and 32-bit) and tells Wine to use Microsoft's DLLs. Other "
                                               "games in this environment can use it too.");
        // Builds the first sentence around the list of missing installers. With x64 cached and x86
        // missing, the list is just "x86 about 14 MB".
        const auto download = [](const QString& items) {
            return QStringLiteral("Nuvik downloads Microsoft's Visual C++ 2015\u20132022 Redistributable (") + items +
                   QStringLiteral(") from microsoft.com and checks it against the checksum Microsoft publishes in its "
                                  "download address.");
        };
        // The x64 and x86 flags mean that this installer is already cached, so false puts it in
        // the download list.
        struct Case {
            const char* name;
            bool runs32;
            bool x64;
            bool x86;
            QString message;
        };
        // In the last case both installers are cached, yet the message speaks only of 32-bit
        // support. That shows this check comes before the one for the cache.
        const std::vector<Case> cases{
            {"nothing cached", true, false, false, download("x64 about 26 MB, x86 about 14 MB") + install},
            {"only x86 missing", true, true, false, download("x86 about 14 MB") + install},
            {"only x64 missing", true, false, true, download("x64 about 26 MB") + install},
            {"both cached", true, true, true, "Microsoft's installers are already downloaded and verified." + install},
            {"no 32-bit support", false, true, true,
             "Steam cannot run 32-bit programs, which Microsoft's installer needs. Install a Wine that runs 32-bit "
             "programs, such as Debian's wine32 package, then use a new environment for this game and install Visual "
             "C++ there."},
        };
        for (const Case& c : cases) {
            ComponentFacts facts;
            facts.initialized = true;
            facts.runs32BitPrograms = c.runs32;
            facts.x64InstallerCached = c.x64;
            facts.x86InstallerCached = c.x86;
            QVERIFY2(visualCppConfirmMessage(prefix, facts) == c.message, c.name);
        }
        QCOMPARE(visualCppConfirmTitle(prefix), QStringLiteral("Install Visual C++ in \u201cSteam\u201d?"));
        QCOMPARE(dotNetConfirmTitle(prefix), QStringLiteral("Install .NET support in \u201cSteam\u201d?"));
        // The function takes no environment, so its text cannot name one; the title does that.
        QCOMPARE(dotNetConfirmMessage(),
                 QStringLiteral("Nuvik downloads Wine Mono (about 80 MB) from dl.winehq.org, checks it against the "
                                "checksum built into this Wine, and installs it in this environment with Wine's "
                                "msiexec."));
    }

    void theGamesNeedsAndThePanelsPlace() {
        // Absent traits mean that the game has not been examined, and this counts as not needing
        // either component.
        QVERIFY(!gameNeedsVisualCpp(std::nullopt));
        QVERIFY(!gameNeedsDotNet(std::nullopt));
        GameTraits traits;
        QVERIFY(!gameNeedsVisualCpp(traits));
        traits.importsVisualCpp = true;
        QVERIFY(gameNeedsVisualCpp(traits));
        // The traits are reset so that the next check rests on the shipped installer alone. Either
        // sign, the import or the installer, is enough by itself.
        traits = GameTraits{};
        traits.shipsVisualCppInstaller = true;
        traits.isDotNet = true;
        QVERIFY(gameNeedsVisualCpp(traits));
        QVERIFY(gameNeedsDotNet(traits));

        WinePrefix bottle = prefixNamed("Bottle");
        // Only the origin differs from the environment accepted below: a CrossOver bottle gets no
        // components panel, one of Nuvik's own does.
        bottle.origin = PrefixOrigin::crossover;
        QVERIFY(!showsComponents(std::nullopt));
        QVERIFY(!showsComponents(bottle));
        QVERIFY(showsComponents(prefixNamed("Own")));
    }

    void factsAreReadFromTheEnvironmentAndTheInstallerCache() {
        TemporaryHome home;
        const fs::path dir = home.path().toStdString();
        const WinePrefix prefix = prefixNamed("Games", dir / "env");
        const fs::path cache = dir / "vcredist";
        fs::create_directories(prefix.path);
        // The environment folder is empty and the cache folder does not exist yet. Both have to
        // read as default facts and not as an error.
        QCOMPARE(readComponentFacts(prefix, cache), ComponentFacts{});

        // This also writes system.reg, whose presence is what turns the environment into an
        // initialised one.
        putMicrosoftsDLLs(prefix, "v14.40.33810.00");
        fs::create_directories(prefix.path / "drive_c/windows/mono/mono-2.0");
        // A kernel32.dll in syswow64, where 64-bit Windows keeps its 32-bit libraries, is the sign
        // that the environment runs 32-bit programs.
        writeText(prefix.path / "drive_c/windows/syswow64/kernel32.dll", dll());
        cacheInstaller(cache, VisualCppRuntime::Architecture::x64, true);
        // This installer is present but its checksum file does not match, so it has to count as
        // not cached and be downloaded again.
        cacheInstaller(cache, VisualCppRuntime::Architecture::x86, false);
        const ComponentFacts facts = readComponentFacts(prefix, cache);
        QVERIFY(facts.initialized);
        QCOMPARE(facts.visualCppVersion, std::optional<std::string>("v14.40.33810.00"));
        QVERIFY(facts.dotNetInstalled);
        QVERIFY(facts.runs32BitPrograms);
        QVERIFY(facts.x64InstallerCached);
        QVERIFY(!facts.x86InstallerCached);

        // Every file a reading depends on is watched.
        const auto files = componentFactFiles(prefix, cache);
        // The list has to hold paths equal to these. The checksum file belongs in it because a
        // change there alone can turn a cached installer into one that is not.
        for (const fs::path& watched :
             {prefix.path / "system.reg", prefix.path / "drive_c/windows/system32/msvcp140.dll",
              cache / "VC_redist.x86.exe.sha256", prefix.path / "drive_c/windows/syswow64/kernel32.dll"})
            QVERIFY2(std::find(files.begin(), files.end(), watched) != files.end(), watched.c_str());
    }

    // Takes one pair of rows through four states in order: not initialised, ready and needed,
    // installing, installed. Each state builds on the files and model values left by the one
    // before, so the steps cannot be reordered.
    void rowsFollowTheFilesAndTheModel() {
        Fixture f;
        const WinePrefix prefix = *f.model->createEnvironment("Games", std::nullopt);
        Game game = makeGame("Portal", prefix.id);
        f.model->setGames({game});
        Host host(*f.model);
        host.rows->setGame(game);
        // These references are used until the end of the test, across a second setGame, so the
        // rows have to be updated in place and not replaced by new widgets.
        VisualCppRow& visualCpp = *host.rows->visualCppRow();
        DotNetRow& dotNet = *host.rows->dotNetRow();
        // Any facts will do here; the wait just makes sure that the first reading has finished
        // before the disabled buttons are checked.
        QVERIFY(factsArrived(visualCpp, [](const ComponentFacts&) { return true; }));
        QVERIFY(factsArrived(dotNet, [](const ComponentFacts&) { return true; }));

        // Not initialised: both buttons shown, both disabled; no traits yet, so nothing is needed.
        QVERIFY(visualCpp.installButton()->isVisible());
        QVERIFY(!visualCpp.installButton()->isEnabled());
        QVERIFY(dotNet.installButton()->isVisible());
        QVERIFY(!dotNet.installButton()->isEnabled());
        QCOMPARE(visualCpp.look().iconColour, Color::textSecondary);
        grabToSnapshot(host.window, QStringLiteral("ComponentRows-empty"));

        // Wine wrote the registry; the game turns out to need both.
        writeText(prefix.path / "system.reg", "WINE REGISTRY Version 2\n");
        // The registry file written above has a header but no Visual C++ key, so the environment
        // becomes initialised while the runtime still counts as missing.
        GameTraits traits;
        traits.shipsVisualCppInstaller = true;
        traits.isDotNet = true;
        f.model->setTraits({{game.id, traits}});
        // Setting the game again hands the rows the needs that follow from the new traits.
        host.rows->setGame(game);
        QVERIFY(factsArrived(visualCpp, [](const ComponentFacts& facts) { return facts.initialized; }));
        QVERIFY(factsArrived(dotNet, [](const ComponentFacts& facts) { return facts.initialized; }));
        QVERIFY(visualCpp.installButton()->isEnabled());
        QVERIFY(dotNet.installButton()->isEnabled());
        QCOMPARE(visualCpp.look().iconColour, Color::caution);
        // The tint shows how the button stands out when the game needs the runtime. The cast would
        // give null for a button of another class, so the test also depends on PrimaryCapsule.
        QCOMPARE(qobject_cast<PrimaryCapsule*>(visualCpp.installButton())->tint(), Color::textPrimary);
        grabToSnapshot(host.window, QStringLiteral("ComponentRows-needed"));

        // An install under way: no buttons; the Visual C++ row shows the text and a spinner.
        f.model->setComponentStatus({{prefix.id, QStringLiteral("Installing Visual C++ (x64) in Games\u2026")}});
        // There is no refresh or setGame here: the model's change alone has to reach the rows. The
        // status is stored per environment, so the .NET row loses its button although the text is
        // about Visual C++.
        settle();
        QVERIFY(!visualCpp.installButton()->isVisible());
        QVERIFY(!dotNet.installButton()->isVisible());
        QVERIFY(visualCpp.spinner()->isVisible());
        QCOMPARE(visualCpp.detailLabel()->text(), QStringLiteral("Installing Visual C++ (x64) in Games\u2026"));
        QCOMPARE(dotNet.detailLabel()->text(), QStringLiteral("This game is a .NET program, so it needs this."));
        grabToSnapshot(host.window, QStringLiteral("ComponentRows-installing"));

        // Done: the files show both components; the model's record gives the version.
        f.model->setComponentStatus({});
        // The files say v14.40.33810.00 while the model's record below says v14.42.34433.00. The
        // two differ on purpose, so that the final label proves which one is shown.
        putMicrosoftsDLLs(prefix, "v14.40.33810.00");
        fs::create_directories(prefix.path / "drive_c/windows/mono/mono-2.0");
        f.model->setVisualCppInstalled({{prefix.id, QStringLiteral("v14.42.34433.00")}});
        QVERIFY(factsArrived(dotNet, [](const ComponentFacts& facts) { return facts.dotNetInstalled; }));
        QVERIFY(
            factsArrived(visualCpp, [](const ComponentFacts& facts) { return facts.visualCppVersion.has_value(); }));
        QVERIFY(!visualCpp.installButton()->isVisible());
        QVERIFY(!visualCpp.spinner()->isVisible());
        QVERIFY(!dotNet.installButton()->isVisible());
        QCOMPARE(visualCpp.detailLabel()->text(), QStringLiteral("Installed in Games (v14.42.34433.00)."));
        QCOMPARE(dotNet.detailLabel()->text(), QStringLiteral("Installed in Games."));
        grabToSnapshot(host.window, QStringLiteral("ComponentRows-full"));
    }

    // Runs the path from the button through the message box to the model, once cancelled and once
    // accepted. The alert serves as the sign of whether the model was asked, since nothing else in
    // this test raises one.
    void theConfirmationAsksBeforeTheModelInstalls() {
        Fixture f;
        const WinePrefix prefix = *f.model->createEnvironment("Games", std::nullopt);
        writeText(prefix.path / "system.reg", "WINE REGISTRY Version 2\n");
        // Without this file the message would explain the lack of 32-bit support instead of
        // describing a download.
        writeText(prefix.path / "drive_c/windows/syswow64/kernel32.dll", dll());
        // Only x64 is cached, and in the folder the row itself reads, so the message has to offer
        // x86 alone.
        cacheInstaller(visualCppInstallerFolder(), VisualCppRuntime::Architecture::x64, true);
        Host host(*f.model);
        VisualCppRow& row = *host.rows->visualCppRow();
        // No game is set in this test, so the row gets its environment directly.
        row.setPrefix(prefix, false);
        QVERIFY(factsArrived(row, [](const ComponentFacts& facts) { return facts.x64InstallerCached; }));
        QVERIFY(row.installButton()->isEnabled());

        // Dismissed: nothing happens.
        row.installButton()->click();
        QMessageBox* box = row.confirmation();
        QVERIFY(box);
        // A window-modal box that is opened without blocking lets click() return, which is why the
        // test can go on to examine it and press its buttons.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QStringLiteral("Install Visual C++ in \u201cGames\u201d?"));
        QVERIFY(box->informativeText().startsWith(QStringLiteral(
            "Nuvik downloads Microsoft's Visual C++ 2015\u20132022 Redistributable (x86 about 14 MB) from")));
        grabToSnapshot(*box, QStringLiteral("ComponentRows-confirmation"));
        box->button(QMessageBox::Cancel)->click();
        // The row drops its box as soon as it is answered, so the pointer held above must not be
        // used after this.
        QVERIFY(!row.confirmation());
        QVERIFY(!f.model->alert());

        // Answered: the model is asked (and, with no game engine, says so).
        row.installButton()->click();
        // The second click makes a new question, so the box is fetched again.
        box = row.confirmation();
        QVERIFY(box);
        QPushButton* action = nullptr;
        // The accepting button has its own wording, so it is found by its text and not by a
        // standard button code as Cancel is.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Download from Microsoft and Install"))
                action = qobject_cast<QPushButton*>(button);
        QVERIFY(action);
        action->click();
        QVERIFY(!row.confirmation());
        // The fixture has no runtimes, so this alert shows that the request reached the model, and
        // nothing is downloaded.
        QVERIFY(f.model->alert());
        QCOMPARE(f.model->alert()->title, QStringLiteral("No game engine"));

        // The .NET row asks with its own texts.
        DotNetRow& dotNet = *host.rows->dotNetRow();
        dotNet.setPrefix(prefix, true);
        // An initialised environment is enough for this row's button to be enabled, and a disabled
        // button would ignore the click.
        QVERIFY(factsArrived(dotNet, [](const ComponentFacts& facts) { return facts.initialized; }));
        dotNet.installButton()->click();
        QVERIFY(dotNet.confirmation());
        QCOMPARE(dotNet.confirmation()->text(), QStringLiteral("Install .NET support in \u201cGames\u201d?"));
        QVERIFY(dotNet.confirmation()->informativeText().contains(QStringLiteral("Wine Mono (about 80 MB)")));
        dotNet.confirmation()->button(QMessageBox::Cancel)->click();
        QVERIFY(!dotNet.confirmation());
    }
};

// Supplies main() and runs the private slots in the order they are declared. The .moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ComponentRowsTests)
#include "ComponentRowsTests.moc"
