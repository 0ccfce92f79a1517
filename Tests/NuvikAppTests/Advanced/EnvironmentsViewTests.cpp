// The Environments tab and its rows: the row rules by table, creation and the Trash through the
// view, bottles read-only, and pictures of the empty and full tab.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "NuvikApp/Advanced/EnvironmentsView.h"
#include "NuvikApp/Advanced/PrefixRow.h"
#include "NuvikApp/Advanced/RuntimeRow.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/ComponentRows.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/HostInfoScope.h"
#include "Support/SyntheticPE.h"

#include <QDialog>

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;
using Action = PrefixMenuEntry::Action;

namespace {

// The members are destroyed in reverse order: first the model, then the services it was made from,
// then the home folder. The model sits behind a pointer so that the constructor can prepare files
// before it is built.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    explicit Fixture(bool withBottle = false) {
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        // Written before the model is made, so the bottle is already in place the first time the
        // model looks for bottles.
        if (withBottle)
            writeText(PrefixManager::defaultCrossOverBottles() / "Old Bottle" / "cxbottle.conf",
                      "[Bottle]\n\"BottleID\" = \"6E1F7D0C-7F8A-4E2B-9C3D-2A1B0C9D8E7F\"\n\"WineArch\" = \"win32\"\n");
        model = std::make_unique<AppModel>(services.make());
    }
    fs::path dir() const { return fs::path(home.path().toStdString()); }
};

// Describes a runtime without touching the disk. The root is two levels above the binary:
// "/opt/wine/bin/wine" gives "/opt/wine".
WineRuntime runtimeAt(const fs::path& wine, std::vector<HostArchitecture> architectures = {HostArchitecture::x86_64}) {
    WineRuntime runtime;
    runtime.kind = RuntimeKind::custom;
    runtime.wineBinary = wine;
    runtime.root = wine.parent_path().parent_path();
    runtime.version = "9.0";
    runtime.architectures = std::move(architectures);
    runtime.hasDXMT = true;
    return runtime;
}

// Marks a disabled entry with "(off)", so one comparison of lists checks the titles, their order
// and whether they can be used.
QStringList titles(const std::vector<PrefixMenuEntry>& menu) {
    QStringList out;
    for (const auto& e : menu)
        out << e.title + (e.enabled ? "" : "(off)");
    return out;
}

} // namespace

// The first two tests feed plain values to the functions that work out a row's content. The others
// build a model in a temporary home and drive the real view, waiting wherever a row fills in later
// than the call that caused it.
class EnvironmentsViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void runtimeRowRules() {
        const WineRuntime a = runtimeAt("/home/someone/wine/bin/wine");
        const WineRuntime b = runtimeAt("/opt/wine/bin/wine", {});
        const std::vector<WineRuntime> both = {a, b};
        // With no default chosen, the first runtime in the list counts as the default. A chosen id
        // moves the mark to that runtime and takes it from the first.
        QVERIFY(isDefaultRuntime(a, std::nullopt, both));
        QVERIFY(!isDefaultRuntime(b, std::nullopt, both));
        QVERIFY(isDefaultRuntime(b, b.id(), both));
        QVERIFY(!isDefaultRuntime(a, b.id(), both));
        // A default that names no discovered runtime marks none.
        QVERIFY(!isDefaultRuntime(a, std::string("/gone/bin/wine"), both));
        QCOMPARE(architecturesText({}), QStringLiteral("unknown arch"));
        QCOMPARE(architecturesText({HostArchitecture::arm64, HostArchitecture::x86_64}),
                 QStringLiteral("arm64 + x86_64"));

        // Only DXMT gets a status here, yet the row must list all six backends. WineD3D, which has
        // no entry, has to come out as unavailable and not be left out.
        BackendCapabilities capabilities;
        capabilities.graphics = {{GraphicsBackendKind::dxmt, CapabilityStatus::experimental("new")}};
        capabilities.notes = {"First note", "Second note"};
        // The home folder is passed in, so the shortening does not depend on the account running
        // the test: "/home/someone/wine/bin/wine" becomes "~/wine/bin/wine".
        const RuntimeRowContent c = runtimeRowContent(a, capabilities, std::nullopt, both, "/home/someone");
        QCOMPARE(c.path, QStringLiteral("~/wine/bin/wine"));
        QCOMPARE(c.notes, (QStringList{"First note", "Second note"}));
        QCOMPARE(c.backends.size(), std::size_t(6));
        QCOMPARE(c.backends[0].name, QStringLiteral("WineD3D (OpenGL)"));
        QCOMPARE(c.backends[0].directXVersions, QStringLiteral("DirectX 1–11"));
        QCOMPARE(c.backends[0].status.kind, CapabilityStatus::Kind::unavailable);
        QCOMPARE(c.backends[5].name, QStringLiteral("DXMT (D3D10/11 → Metal)"));
        QCOMPARE(c.backends[5].status.kind, CapabilityStatus::Kind::experimental);
    }

    void prefixRowRules() {
        test::HostInfoScope host;
        host.system("macOS", 14, 6, 0); // the Mac's words
        // The menu of an initialised environment without DXVK and without a known Visual C++
        // version: the state in which no entry is off.
        const QStringList fullMenu = {"Reveal in Finder", "Stop all programs in this environment",
                                      "Install DXVK-macOS DLLs…", "Install Visual C++ Runtime…", "Move to Trash…"};
        const struct {
            const char* name;
            // In order: the launch state, the facts from the files (initialised, DXVK), the
            // progress text of a component install and the known Visual C++ version. At the end
            // come two flags, set-up still going on and files read, which most cases leave at
            // their defaults.
            PrefixRowInputs in;
            // True while an operation runs, and also after exited(0) as long as the set-up flag is
            // on.
            bool working;
            // Offered when the environment is not initialised, nothing is working on it and its
            // files have been read. If one of these fails, the button stays away.
            bool initialise;
            // Follows the files and not the launch state: exited(3) on an initialised environment
            // still reads "Initialised". It is empty until the files have been read.
            QString status;
            // The progress of an install goes before the version: with "Downloading…" and "14.40"
            // both given, the line reads "Downloading…". Without either there is no line.
            std::optional<QString> visualCpp;
            // Set for a non-zero exit code only. exited(3) gives a line, while exited(0) and an
            // end by signal 9 give none.
            std::optional<QString> failure;
            // Installing DXVK needs an initialised environment, but removing it stays possible
            // without one. The Visual C++ entry is off when the environment is not initialised or
            // a version is already known.
            QStringList menu;
        } cases[] = {
            {"not initialised",
             {LaunchState::idle(), {false, false}, {}, {}, {}},
             false,
             true,
             "Not initialised — click Initialise to run wineboot",
             {},
             {},
             {"Reveal in Finder", "Stop all programs in this environment", "Install DXVK-macOS DLLs…(off)",
              "Install Visual C++ Runtime…(off)", "Move to Trash…"}},
            {"initialising",
             {LaunchState::running(5), {false, false}, {}, {}, {}},
             true,
             false,
             "Not initialised — click Initialise to run wineboot",
             {},
             {},
             {"Reveal in Finder", "Stop all programs in this environment", "Install DXVK-macOS DLLs…(off)",
              "Install Visual C++ Runtime…(off)", "Move to Trash…"}},
            {"ready",
             {LaunchState::exited(0), {true, false}, {}, {}, {}},
             false,
             false,
             "Initialised",
             {},
             {},
             fullMenu},
            {"failed run",
             {LaunchState::exited(3), {true, false}, {}, {}, {}},
             false,
             false,
             "Initialised",
             {},
             QStringLiteral("Last operation exited with code 3. See Diagnostics."),
             fullMenu},
            {"stopped by a signal",
             {LaunchState::terminatedBySignal(9), {true, false}, {}, {}, {}},
             false,
             false,
             "Initialised",
             {},
             {},
             fullMenu},
            {"DXVK, not initialised",
             {LaunchState::idle(), {false, true}, {}, {}, {}},
             false,
             true,
             "Not initialised — click Initialise to run wineboot",
             {},
             {},
             {"Reveal in Finder", "Stop all programs in this environment", "Remove DXVK (restore original DLLs)",
              "Install Visual C++ Runtime…(off)", "Move to Trash…"}},
            {"Visual C++ known",
             {LaunchState::idle(), {true, false}, {}, QStringLiteral("14.40"), {}},
             false,
             false,
             "Initialised",
             QStringLiteral("Visual C++ runtime 14.40"),
             {},
             {"Reveal in Finder", "Stop all programs in this environment", "Install DXVK-macOS DLLs…",
              "Install Visual C++ Runtime…(off)", "Move to Trash…"}},
            {"component install running",
             {LaunchState::idle(), {true, false}, QStringLiteral("Downloading…"), QStringLiteral("14.40"), {}},
             false,
             false,
             "Initialised",
             QStringLiteral("Downloading…"),
             {},
             {"Reveal in Finder", "Stop all programs in this environment", "Install DXVK-macOS DLLs…",
              "Install Visual C++ Runtime…(off)", "Move to Trash…"}},
            // wineboot has ended, but Wine has not written the registry yet: still working.
            {"set-up not over",
             {LaunchState::exited(0), {false, false}, {}, {}, {}, true},
             true,
             false,
             "Not initialised — click Initialise to run wineboot",
             {},
             {},
             {"Reveal in Finder", "Stop all programs in this environment", "Install DXVK-macOS DLLs…(off)",
              "Install Visual C++ Runtime…(off)", "Move to Trash…"}},
            // The files are not read yet: neither "Initialise" nor a status.
            {"files not read yet",
             {LaunchState::exited(0), {false, false}, {}, {}, {}, false, false},
             false,
             false,
             "",
             {},
             {},
             {"Reveal in Finder", "Stop all programs in this environment", "Install DXVK-macOS DLLs…(off)",
              "Install Visual C++ Runtime…(off)", "Move to Trash…"}},
        };
        for (const auto& c : cases) {
            const PrefixRowContent content = prefixRowContent(c.in);
            QVERIFY2(content.working == c.working, c.name);
            QVERIFY2(content.showInitialise == c.initialise, c.name);
            QVERIFY2(content.statusLine == c.status, c.name);
            QVERIFY2(content.visualCppLine == c.visualCpp, c.name);
            QVERIFY2(content.failureLine == c.failure, c.name);
            // Prints the menu that was built, as the case name alone would not tell which entry
            // differs.
            QVERIFY2(titles(content.menu) == c.menu, qPrintable(titles(content.menu).join("|")));
            QVERIFY2(content.dxvkTag == c.in.facts.dxvk, c.name);
            // Moving to the Trash comes last in the menu whatever the state, so the last entry is
            // the one that must be marked destructive.
            QVERIFY2(content.menu.back().destructive, c.name);
        }
        PrefixRowInputs used;
        used.users = {QStringLiteral("One"), QStringLiteral("Two")};
        QCOMPARE(prefixRowContent(used).usersLine, std::optional<QString>("Used by: One, Two"));
        QVERIFY(!prefixRowContent(PrefixRowInputs{}).usersLine);
    }

    // Takes one environment through creation, use by a game and the Trash, with a CrossOver bottle
    // beside it that must still be counted afterwards.
    void createTrashAndBottles() {
        Fixture f(true);
        QVERIFY(!canCreateEnvironment("   "));
        QVERIFY(canCreateEnvironment(" Name "));
        EnvironmentsView view(*f.model);
        view.resize(900, 1000);
        QVERIFY(!view.createButton()->isEnabled());
        QTest::keyClicks(view.nameField(), "   ");
        QVERIFY(!view.createButton()->isEnabled());
        view.nameField()->clear();
        // The spaces around the name are typed on purpose: the button accepts them, and the model
        // must store plain "Racing".
        QTest::keyClicks(view.nameField(), "  Racing  ");
        QVERIFY(view.createButton()->isEnabled());
        view.createButton()->click();
        QCOMPARE(view.nameField()->text(), QString());
        QCOMPARE(f.model->ownPrefixes().size(), std::size_t(1));
        QCOMPARE(f.model->ownPrefixes()[0].name, std::string("Racing"));
        // No runtime discovered: the environment records none.
        QVERIFY(!f.model->ownPrefixes()[0].runtimeID);
        // The model has the environment as soon as the button is clicked, but the row may come
        // later, so the view is polled.
        QVERIFY(waitFor([&] { return view.prefixRows().size() == 1; }));

        // The game is tied to the environment by id, which is what puts its name in the "Used by"
        // line.
        Game user = makeGame("Kart Game", f.model->ownPrefixes()[0].id);
        f.model->addGame(user);
        QCoreApplication::processEvents();
        QVERIFY(waitFor([&] { return view.prefixRows()[0]->content().usersLine.has_value(); }));
        QCOMPARE(*view.prefixRows()[0]->content().usersLine, QStringLiteral("Used by: Kart Game"));
        grabToSnapshot(view, "Advanced-Environments-full");

        // Cancelled: nothing changes; confirmed: the environment goes to the Trash.
        std::vector<ConfirmationRequest> asked;
        // The index of the button the hook presses: 0 is "Move to Trash", the front button, and 1
        // is the one that cancels. The hook reads the variable by reference, so changing it later
        // changes the next answer.
        int answer = 1;
        setConfirmationHook([&](const ConfirmationRequest& r) {
            asked.push_back(r);
            return answer;
        });
        view.prefixRows()[0]->run(Action::trash);
        QCOMPARE(asked.back().title, QStringLiteral("Move Racing to the Trash?"));
        QCOMPARE(asked.back().buttons.front(), QStringLiteral("Move to Trash"));
        // The question was asked but answered with 1, so the environment must still be there.
        QCOMPARE(f.model->ownPrefixes().size(), std::size_t(1));
        answer = 0;
        view.prefixRows()[0]->run(Action::trash);
        QCOMPARE(f.model->ownPrefixes().size(), std::size_t(0));
        // The hook refers to locals of this function and must not outlive them.
        setConfirmationHook({});
        // The game outlives its environment: it stays in the library and only loses the link to
        // it.
        QVERIFY(!f.model->game(user.id)->prefixID);
        QCOMPARE(f.model->crossOverBottles().size(), std::size_t(1));

        // Reveal asks the file manager for the folder itself.
        std::vector<fs::path> revealed;
        setFileManagerHooks({[&](const fs::path& p) { revealed.push_back(p); }, {}});
        auto made = f.model->createEnvironment("Other", std::nullopt);
        // The count alone would not do, since the row of the trashed environment could still be
        // the one listed. The id shows that the new row has arrived.
        QVERIFY(
            waitFor([&] { return view.prefixRows().size() == 1 && view.prefixRows()[0]->prefix().id == made->id; }));
        view.prefixRows()[0]->run(Action::reveal);
        QCOMPARE(revealed, std::vector<fs::path>{made->path});
        setFileManagerHooks({});

        // "Install the Game Engine…" goes to Setup.
        view.installEngineButton()->click();
        QCOMPARE(f.model->selection(), std::optional<SidebarItem>(SidebarItem::setup));
    }

    // Sets up two environments that differ in their files: the first has the runtime's DLLs and a
    // registry entry with the version, the second just a registry file. The rows have to tell them
    // apart from the disk, until the model's own record takes over.
    void visualCppVersionFromTheFilesAndTheInstallSheet() {
        Fixture f;
        auto withRuntime = f.model->createEnvironment("With Runtime", std::nullopt);
        auto without = f.model->createEnvironment("Without", std::nullopt);
        // This file is what makes the second environment count as initialised, and so what enables
        // its install entry.
        writeText(without->path / "system.reg", "WINE REGISTRY Version 2\n");
        // One small image, flagged as a DLL, is written under every name the x64 check looks for.
        test::SyntheticPE pe;
        pe.characteristics |= test::SyntheticPE::dllFlag;
        pe.extra = 64;
        for (const auto& name : VisualCppRuntime::testedDLLs(VisualCppRuntime::Architecture::x64))
            writeText(withRuntime->path / VisualCppRuntime::dllFolder(VisualCppRuntime::Architecture::x64) / name,
                      pe.bytes());
        // Wine's registry files write a backslash in a key as two, and C++ doubles each again,
        // hence four here for each one in the key.
        writeText(withRuntime->path / "system.reg",
                  "[Software\\\\Microsoft\\\\VisualStudio\\\\14.0\\\\VC\\\\Runtimes\\\\X64] 1\n"
                  "\"Installed\"=dword:00000001\n\"Version\"=\"v14.40.33810.00\"\n");
        EnvironmentsView view(*f.model);
        view.resize(900, 900);
        QVERIFY(
            waitFor([&] { return view.prefixRows().size() == 2 && view.prefixRows()[0]->content().visualCppLine; }));
        // Both pointers are used to the end of the test, so the view has to update these rows in
        // place when the model changes and not build new ones.
        PrefixRow* first = view.prefixRows()[0];
        PrefixRow* second = view.prefixRows()[1];
        QCOMPARE(first->prefix().id, withRuntime->id);
        QCOMPARE(*first->content().visualCppLine, QStringLiteral("Visual C++ runtime v14.40.33810.00"));
        // Index 3 is the Visual C++ entry, after Reveal, Stop and DXVK. It is off because a
        // version is already known.
        QVERIFY(!first->content().menu[3].enabled);
        // This wait gives the next check its meaning: before the files are read the row has no
        // Visual C++ line either, whatever the disk holds.
        QVERIFY(waitFor([&] { return second->content().statusLine == QStringLiteral("Initialised"); }));
        QVERIFY(!second->content().visualCppLine);
        QCOMPARE(second->content().menu[3].title, QStringLiteral("Install Visual C++ Runtime…"));
        QVERIFY(second->content().menu[3].enabled);

        // The model's record after an install wins over the files.
        f.model->setVisualCppInstalled({{withRuntime->id, QStringLiteral("v14.42.1")}});
        QVERIFY(
            waitFor([&] { return first->content().visualCppLine == QStringLiteral("Visual C++ runtime v14.42.1"); }));

        // The menu entry opens the sheet with the Visual C++ row of that environment; Done closes it.
        second->run(Action::installVisualCpp);
        // The sheet is open after run() has returned, so the call must not block until the sheet
        // is closed; otherwise the test could not go on to press Done.
        QVERIFY(second->visualCppSheet());
        QVERIFY(second->visualCppSheet()->isVisible());
        QVERIFY(second->visualCppSheetRow());
        // The sheet's row looks up its facts after it opens, so its title is checked once they are
        // there.
        QVERIFY(waitFor([&] { return second->visualCppSheetRow()->facts().has_value(); }));
        QVERIFY(second->visualCppSheetRow()->look().title.contains(QStringLiteral("Visual C++")));
        grabToSnapshot(*second->visualCppSheet(), "Advanced-Environments-visual-cpp-sheet");
        auto buttons = second->visualCppSheet()->findChildren<QPushButton*>();
        auto done = std::find_if(buttons.begin(), buttons.end(),
                                 [](const QPushButton* b) { return b->text() == QStringLiteral("Done"); });
        QVERIFY(done != buttons.end());
        QVERIFY((*done)->isDefault());
        (*done)->click();
        // The row must give up the sheet during the click itself, as no events are processed
        // between the click and this check.
        QVERIFY(!second->visualCppSheet());
    }

    // Each block has its own home folder, so nothing from the first picture shows up in the
    // second. Inside a block the view is declared after the fixture and is therefore destroyed
    // before the model it refers to.
    void emptyAndFullPictures() {
        {
            Fixture f;
            EnvironmentsView view(*f.model);
            view.resize(900, 900);
            QVERIFY(view.prefixRows().empty());
            grabToSnapshot(view, "Advanced-Environments-empty");
        }
        {
            Fixture f(true);
            const fs::path wine = f.dir() / "wine-9" / "bin" / "wine";
            // Sets the runtimes directly in place of a search. The second has no known
            // architectures, the case that is worded "unknown arch".
            f.model->setRuntimes({runtimeAt(wine), runtimeAt("/opt/wine-staging/bin/wine", {})});
            auto made = f.model->createEnvironment("Steam", std::nullopt);
            // The registry file makes "Steam" initialised and the marker file beside it gives the
            // row its DXVK tag. "Fresh" gets neither, so its row offers Initialise.
            writeText(made->path / "system.reg", "WINE REGISTRY Version 2\n");
            writeText(made->path / ".nuvik-dxvk", "");
            f.model->createEnvironment("Fresh", std::nullopt);
            // Stands in for a failed run: code 1 is recorded under the id of "Steam" alone, and
            // its row must turn it into the failure line checked below.
            f.model->setStates({{made->id, LaunchState::exited(1)}});
            EnvironmentsView view(*f.model);
            view.resize(900, 1500);
            // Each row's facts are read in the background, the second's perhaps after the first's.
            QVERIFY(waitFor([&] {
                // Both conditions are false until the row's files have been read, so together they
                // show that the picture will not catch a half-filled row. They also fix the order:
                // "Steam" first, "Fresh" second.
                return view.prefixRows().size() == 2 && view.prefixRows()[0]->content().dxvkTag &&
                       view.prefixRows()[1]->content().showInitialise;
            }));
            QCOMPARE(*view.prefixRows()[0]->content().failureLine,
                     QStringLiteral("Last operation exited with code 1. See Diagnostics."));
            QVERIFY(view.prefixRows()[1]->content().showInitialise);
            grabToSnapshot(view, "Advanced-Environments-runtimes");
        }
    }
};

QTEST_MAIN(EnvironmentsViewTests)
#include "EnvironmentsViewTests.moc"
