// The add-game sheet on a fixture folder of MinGW x64 and x86 programs, a fake PE and an
// uninstaller: labels, preselection, the name, notes, and a scan that ends after the folder changed.
#include "Library/LibraryTestSupport.h"

#include <QtTest>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Library/AddGameSheet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// The path comes from a macro that the build has to define.
const fs::path winFixtures = NUVIK_WIN_FIXTURES_DIR;

// Game.exe (x64), Tools/Helper32.exe (x86), Broken.exe (not a PE) and unins000.exe.
fs::path gameFolder(const fs::path& root) {
    // copy_file throws when the target exists, so this can be called only once for each root.
    const fs::path folder = root / "Fixture Game";
    fs::create_directories(folder / "Tools");
    fs::copy_file(winFixtures / "gui.exe", folder / "Game.exe");
    fs::copy_file(winFixtures / "gui-i686.exe", folder / "Tools" / "Helper32.exe");
    // A real program under an uninstaller's name, so the name is what sets it apart from the
    // others.
    fs::copy_file(winFixtures / "console.exe", folder / "unins000.exe");
    writeText(folder / "Broken.exe", "MZ not really a program");
    return folder;
}

// The machine is fixed to x64, because the tests using this depend on path and score alone.
ExecutableScanner::Candidate candidate(const std::string& path, int score) { return {path, score, PEMachine::x64}; }

// A scan ends some time after load() or the constructor has returned, so tests wait for it here
// before they read candidates or the selection.
bool scanned(AddGameSheet& sheet) {
    return waitFor([&] { return !sheet.scanning(); });
}

} // namespace

// The free functions behind the sheet are tested on plain values first. The sheet itself then runs
// against a PageFixture with its own model and folder, going through start, scan, selection and
// adding.
class AddGameSheetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void machineLabelsAndWarnings() {
        // Only x86 and x86-64 pass without a warning. No machine at all means the file is not a
        // valid PE, which is kept apart from a valid one of unknown machine.
        const struct {
            std::optional<PEMachine> machine;
            const char* label;
            bool warns;
        } cases[] = {
            {std::nullopt, "Not a valid PE", true}, {PEMachine::x86, "x86 (32-bit)", false},
            {PEMachine::x64, "x86-64", false},      {PEMachine::arm64, "ARM64", true},
            {PEMachine::arm64ec, "ARM64EC", true},  {PEMachine::unknown, "Unknown", true},
        };
        for (const auto& c : cases) {
            QCOMPARE(machineLabel(c.machine), QString::fromLatin1(c.label));
            QCOMPARE(machineLabelWarns(c.machine), c.warns);
        }
    }

    void preselectionPrefersTheDroppedFileThenAPositiveScore() {
        const std::vector<ExecutableScanner::Candidate> list = {candidate("Best.exe", 40), candidate("Other.exe", 10)};
        const std::vector<ExecutableScanner::Candidate> support = {candidate("unins000.exe", -50),
                                                                   candidate("vcredist.exe", -60)};
        // A wanted file wins even with the lower score, 10 against 40. One that is not in the list
        // falls back to the best candidate.
        QCOMPARE(preselectedExecutable(list, std::string("Other.exe")), std::optional<std::string>("Other.exe"));
        QCOMPARE(preselectedExecutable(list, std::string("Missing.exe")), std::optional<std::string>("Best.exe"));
        // With no positive score the first candidate is still chosen, so a folder of support
        // programs does not leave the sheet without a selection. Only an empty list gives none.
        QCOMPARE(preselectedExecutable(support, std::nullopt), std::optional<std::string>("unins000.exe"));
        QCOMPARE(preselectedExecutable({}, std::nullopt), std::optional<std::string>());
    }

    void namesStartsAndEnabling() {
        QCOMPARE(trimmedName(QStringLiteral(" \t My Game \t")), QStringLiteral("My Game"));
        QCOMPARE(trimmedName(QStringLiteral("   ")), QString());
        // Folder, executable and a name that is not blank are all required; each of these three
        // calls lacks one of them.
        QVERIFY(!addEnabled(fs::path("/g"), std::string("a.exe"), QStringLiteral("   ")));
        QVERIFY(!addEnabled(std::nullopt, std::string("a.exe"), QStringLiteral("Name")));
        QVERIFY(!addEnabled(fs::path("/g"), std::nullopt, QStringLiteral("Name")));
        QVERIFY(addEnabled(fs::path("/g"), std::string("a.exe"), QStringLiteral(" Name ")));
        QCOMPARE(addSheetTitle(true), QStringLiteral("Add a Windows App"));
        QCOMPARE(addSheetTitle(false), QStringLiteral("Add a Windows Game"));

        PageFixture f;
        const fs::path folder = gameFolder(f.dir());
        // A folder starts the sheet without a file, and any other path is split into its parent
        // folder and file name. notes.txt does not exist, so neither existence nor the extension
        // is needed for that.
        QVERIFY(addSheetStart(folder) == (AddSheetStart{folder, std::nullopt}));
        QVERIFY(addSheetStart(folder / "Game.exe") == (AddSheetStart{folder, std::string("Game.exe")}));
        QVERIFY(addSheetStart(folder / "notes.txt") == (AddSheetStart{folder, std::string("notes.txt")}));
    }

    void graphicsChoiceFillsTheEntry() {
        GraphicsDefaults::Choice choice;
        choice.backend = GraphicsBackendKind::dxmt;
        choice.forceDX11 = true;
        choice.dlss = true;
        choice.reason = "Uses Direct3D 11.";
        // The new entry trims the name itself, so callers may pass the text of the field as it is.
        Game game = newLibraryEntry("/games/G", "G.exe", QStringLiteral("  G  "), std::nullopt, false);
        QCOMPARE(game.name, std::string("G"));
        applyGraphicsChoice(game, choice);
        QCOMPARE(game.graphics.backend, GraphicsBackendKind::dxmt);
        QVERIFY(game.graphics.forceDX11);
        QVERIFY(game.graphics.dlss);
        QCOMPARE(game.notes, std::string("Graphics default: Uses Direct3D 11."));
        QVERIFY(!game.isApp);
        Game app = newLibraryEntry("/apps/A", "A.exe", QStringLiteral("A"), std::nullopt, true);
        applyGraphicsChoice(app, choice);
        QVERIFY(app.isApp);
        // The same choice had dlss on, and the game above took it over. For an app it is left off.
        QVERIFY(!app.graphics.dlss);
    }

    void sheetScansLabelsAndAdds() {
        PageFixture f;
        // The runtime is registered before anything is added, because adding starts the set-up of
        // a new environment at once.
        f.model->setRuntimes({quietRuntime(f.dir() / "quiet-wine")});
        const fs::path folder = gameFolder(f.dir());
        AddGameSheet sheet(*f.model, folder / "Tools" / "Helper32.exe", false);
        QVERIFY(scanned(sheet));
        // A file given as the start: its folder is loaded, named after it, and the file preselected.
        QCOMPARE(sheet.folder(), std::optional<fs::path>(folder / "Tools"));
        QCOMPARE(sheet.nameField()->text(), QStringLiteral("Tools"));
        QCOMPARE(sheet.selectedExecutable(), std::optional<std::string>("Helper32.exe"));

        // Loading another folder replaces the name and the selection, and starts a new scan that
        // has to be waited for again.
        sheet.load(folder);
        QVERIFY(scanned(sheet));
        QCOMPARE(sheet.nameField()->text(), QStringLiteral("Fixture Game"));
        // Keyed by relative path, so the checks do not depend on the order of the candidates.
        std::map<std::string, QString> labels;
        for (const auto& c : sheet.candidates())
            labels[c.relativePath] = machineLabel(c.machine);
        QCOMPARE(labels["Game.exe"], QStringLiteral("x86-64"));
        QCOMPARE(labels["Tools/Helper32.exe"], QStringLiteral("x86 (32-bit)"));
        QCOMPARE(labels["Broken.exe"], QStringLiteral("Not a valid PE"));
        // Uses count, since operator[] would insert a missing key instead of showing that it is
        // absent.
        QVERIFY(labels.count("unins000.exe"));
        // No file was named for this folder, so the choice rests on the scores, and the
        // uninstaller and the invalid file lose to Game.exe.
        QCOMPARE(sheet.selectedExecutable(), std::optional<std::string>("Game.exe"));
        QVERIFY(sheet.addButton()->isEnabled());
        sheet.resize(620, sheet.sizeHint().height());
        settle();
        grabToSnapshot(sheet, QStringLiteral("add-game-sheet"));

        sheet.nameField()->setText(QStringLiteral("   "));
        QVERIFY(!sheet.addButton()->isEnabled());
        // The padding must be gone from the stored name, which is checked after adding.
        sheet.nameField()->setText(QStringLiteral("  Fixture Game  "));
        sheet.add();
        QCOMPARE(f.model->games().size(), std::size_t(1));
        const Game added = f.model->games().front();
        QCOMPARE(added.name, std::string("Fixture Game"));
        QCOMPARE(added.executableRelativePath, std::string("Game.exe"));
        // Checked before the optional is dereferenced further down.
        QVERIFY(added.prefixID);
        QVERIFY(f.model->prefix(added.prefixID));
        // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
        // reason's wording open.
        QVERIFY(added.notes.rfind("Graphics default: ", 0) == 0);
        QCOMPARE(f.model->selectedGameID(), std::optional<Uuid>(added.id));
        // The new environment is set up at once.
        QVERIFY(f.model->environmentsSettingUp().count(*added.prefixID));
        // Waits for the set-up to end, so that it is not still at work when the fixture is
        // destroyed.
        QVERIFY(waitFor([&] { return f.model->environmentsSettingUp().empty(); }));
    }

    void returnAddsWhicheverButtonHasTheFocus() {
        PageFixture f;
        f.model->setRuntimes({quietRuntime(f.dir() / "quiet-wine")});
        const fs::path folder = gameFolder(f.dir());
        // Were the folder button to take Return, it would load this folder instead of adding.
        fs::create_directories(f.dir() / "Elsewhere");
        f.services.folderAnswer = f.dir() / "Elsewhere";
        const QString buttons[] = {QStringLiteral("Choose Folder\u2026"), QStringLiteral("\u25B8 Advanced")};
        // Both sheets share one model, so the expected count goes on from 1 to 2 across the loop.
        std::size_t added = 0;
        for (const QString& text : buttons) {
            AddGameSheet sheet(*f.model, folder, false);
            QVERIFY(scanned(sheet));
            sheet.show();
            QPushButton* focused = nullptr;
            // The buttons are found by their visible text, so the strings above must match the
            // sheet's labels exactly, symbols included.
            for (QPushButton* button : sheet.findChildren<QPushButton*>())
                if (button->text() == text)
                    focused = button;
            // Stops with the button's name before a null pointer could be used.
            QVERIFY2(focused, qPrintable(text));
            focused->setFocus();
            // keyClick delivers the key before it returns, so the result can be checked at once.
            QTest::keyClick(focused, Qt::Key_Return);
            QCOMPARE(f.model->games().size(), ++added);
            // An unchanged folder shows that Return did not also press the focused button.
            QCOMPARE(sheet.folder(), std::optional<fs::path>(folder));
            QVERIFY(!sheet.isVisible());
        }
    }

    // Tells two states apart: no folder chosen at all, and a folder whose scan finds nothing.
    // Neither may enable the add button.
    void emptySheetAndEmptyFolder() {
        PageFixture f;
        AddGameSheet empty(*f.model, std::nullopt, true);
        QVERIFY(!empty.folder());
        QVERIFY(!empty.addButton()->isEnabled());
        empty.resize(620, empty.sizeHint().height());
        settle();
        grabToSnapshot(empty, QStringLiteral("add-game-sheet-empty"));

        fs::create_directories(f.dir() / "Nothing Here");
        AddGameSheet sheet(*f.model, f.dir() / "Nothing Here", false);
        QVERIFY(scanned(sheet));
        QVERIFY(sheet.candidates().empty());
        QVERIFY(!sheet.addButton()->isEnabled());
    }

    // Results are matched to the folder they were made for. The late one is played by calling
    // scanFinished directly with the earlier folder.
    void aScanOfAFolderNoLongerShownIsDropped() {
        PageFixture f;
        const fs::path folder = gameFolder(f.dir());
        fs::create_directories(f.dir() / "Other");
        AddGameSheet sheet(*f.model, f.dir() / "Other", false);
        QVERIFY(scanned(sheet));
        // No events are processed between this call and the checks below, so the new scan's own
        // result cannot slip in between them.
        sheet.load(folder);
        // The first folder's result arrives late: it says nothing about the folder shown.
        sheet.scanFinished(f.dir() / "Other", {candidate("Stale.exe", 90)});
        // The stale result must neither end the running scan nor leave its candidate behind.
        QVERIFY(sheet.scanning());
        QVERIFY(sheet.candidates().empty());
        QVERIFY(scanned(sheet));
        // Stale.exe had a score of 90, so it would be a likely winner here if it had been kept.
        QCOMPARE(sheet.selectedExecutable(), std::optional<std::string>("Game.exe"));
    }
};

QTEST_MAIN(AddGameSheetTests)
#include "AddGameSheetTests.moc"
