// The game editor: the merge into the saved record, what counts as a change, revert, the option
// lists and help texts of the graphics panel, the variable validator, and the extra-DLL rules.
#include "Library/LibraryTestSupport.h"
#include "Support/HostInfoScope.h"

#include <QCheckBox>
#include <QLabel>
#include <QtTest>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Library/ExtraDLLsPanel.h"
#include "NuvikApp/Library/GameEditor.h"

#include <QComboBox>
#include <QPushButton>

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Each candidate gets the same second field and machine type, so the tests that use this list can
// tell entries apart only by path and by position. The order given here is the order the code
// under test receives.
std::vector<ExecutableScanner::Candidate> candidates(std::initializer_list<const char*> paths) {
    std::vector<ExecutableScanner::Candidate> result;
    for (const char* path : paths)
        result.push_back({path, 0, PEMachine::x64});
    return result;
}

} // namespace

// The rule tests call free functions with plain values and need no model. The tests that build a
// GameEditor or an ExtraDLLsPanel make their own PageFixture, so no library, alert or environment
// carries over from one test to the next.
class GameEditorTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before the first test, so the theme is in place before a widget is
    // built, measured with sizeHint or grabbed as a snapshot.
    void initTestCase() { useApplicationTheme(); }

    // The two records disagree on purpose. Name, graphics and environment have to come from the
    // draft; folder, extra DLLs, last played date and the declined mark have to come from the
    // saved record. The draft lists no DLL, so a merge that stored the draft whole would lose
    // added.dll.
    void mergeKeepsWhatChangedElsewhere() {
        Game saved = makeGame("Saved");
        saved.arguments = {"-windowed"};
        saved.customDLLs = {CustomDLL{"added.dll", PEMachine::x64}};
        saved.lastPlayed = Date::fromReferenceSeconds(5);
        saved.declinedFrameGeneration = true;
        Game draft = makeGame("Renamed");
        // The draft takes over the saved id because both stand for one game, the saved record and
        // the editor's copy of it.
        draft.id = saved.id;
        draft.folder = "/elsewhere";
        draft.graphics.targetFPS = 30;
        draft.environment = {{"A", "1"}};
        // The arguments come from the typed line, not from the draft. The run of spaces separates
        // without making an empty argument, and the quotes hold two words together, so the line
        // gives two arguments and the quotes themselves are gone.
        const auto edited = editedGame(saved, draft, "-dx11   \"two words\"");
        QVERIFY(edited);
        QCOMPARE(edited->name, std::string("Renamed"));
        QCOMPARE(edited->arguments, (std::vector<std::string>{"-dx11", "two words"}));
        QCOMPARE(edited->graphics.targetFPS, 30);
        QCOMPARE(edited->environment, draft.environment);
        QCOMPARE(edited->customDLLs, saved.customDLLs);
        QCOMPARE(edited->folder, saved.folder);
        QCOMPARE(edited->lastPlayed, saved.lastPlayed);
        QVERIFY(edited->declinedFrameGeneration);
        // Without a saved record there is nothing to merge into, so the result is empty and a game
        // that has gone is not brought back by its draft.
        QVERIFY(!editedGame(std::nullopt, draft, ""));
    }

    void argumentEditsThatSplitTheSameAreNoChange() {
        Game saved = makeGame("Args");
        saved.arguments = {"-a", "-b"};
        // The line is split first and the lists are compared, so spacing and needless quotes are
        // no change. The last row holds the same characters inside single quotes, which makes one
        // argument "-a -b" where the saved game has two, and that is a change.
        const struct {
            const char* line;
            bool change;
        } cases[] = {{"-a -b", false},   {"-a   -b", false}, {"  -a -b  ", false}, {"\"-a\" -b", false},
                     {"-a -b -c", true}, {"-a", true},       {"'-a -b'", true}};
        for (const auto& c : cases)
            QCOMPARE(editorHasChanges(saved, saved, c.line), c.change);
        // With no saved record there is nothing to differ from, so even a line full of text
        // reports no change.
        QVERIFY(!editorHasChanges(std::nullopt, saved, "anything"));
    }

    void executableChoicesKeepTheCurrentFirst() {
        // The scan finds the current executable second. It moves to the front and is listed once,
        // and the others keep the order of the scan.
        QCOMPARE(executableChoices("bin/game.exe", candidates({"launcher.exe", "bin/game.exe", "tool.exe"})),
                 (std::vector<std::string>{"bin/game.exe", "launcher.exe", "tool.exe"}));
        // An executable the scan did not report is still offered, so the picker can show what the
        // game has stored even when the scan finds nothing.
        QCOMPARE(executableChoices("hidden.exe", {}), (std::vector<std::string>{"hidden.exe"}));
    }

    void frameRateOptionLists() {
        nuvik::test::HostInfoScope host;
        host.system("macOS", 14, 6, 0); // the Mac's words
        // The steps 30, 40, 60, 90 and 120 are offered up to the display's rate, and the game's
        // current value is added in numeric order if it is missing. So 144 survives on a 120 Hz
        // display, 50 lands between 40 and 60, and 0 leads the list.
        QCOMPARE(frameRateOptions(60, 60), (std::vector<int>{30, 40, 60}));
        QCOMPARE(frameRateOptions(144, 120), (std::vector<int>{30, 40, 60, 90, 120, 144}));
        QCOMPARE(frameRateOptions(50, 60), (std::vector<int>{30, 40, 50, 60}));
        QCOMPARE(frameRateOptions(0, 60), (std::vector<int>{0, 30, 40, 60}));
        // For a cap the steps stop below the display's rate: at 60 Hz that leaves 30 and 40, at
        // 120 Hz also 60 and 90. A fixed cap already chosen is kept even when it equals the rate,
        // as 60 does, or exceeds it, as 75 does. The display maximum and off add no number.
        QCOMPARE(frameRateCapOptions(FrameRateCap::displayMaximum(), 60), (std::vector<int>{30, 40}));
        QCOMPARE(frameRateCapOptions(FrameRateCap::fixed(75), 60), (std::vector<int>{30, 40, 75}));
        QCOMPARE(frameRateCapOptions(FrameRateCap::fixed(60), 60), (std::vector<int>{30, 40, 60}));
        QCOMPARE(frameRateCapOptions(FrameRateCap::off(), 120), (std::vector<int>{30, 40, 60, 90}));
        // The steps are 1.5, 2 and 3. A stored 2.5 is slotted in, a stored 2.0 is not listed
        // twice, and no stored factor adds nothing.
        QCOMPARE(metalFXFactorOptions(2.5), (std::vector<double>{1.5, 2.0, 2.5, 3.0}));
        QCOMPARE(metalFXFactorOptions(std::nullopt), (std::vector<double>{1.5, 2.0, 3.0}));
        QCOMPARE(metalFXFactorOptions(2.0), (std::vector<double>{1.5, 2.0, 3.0}));
        // The time in brackets is 1000 divided by the rate, to two places: 1000 / 60 = 16.67 and
        // 1000 / 144 = 6.94. A rate of 0 has no frame time, so its label drops the brackets
        // instead of dividing by zero.
        QCOMPARE(targetFrameRateLabel(60), QStringLiteral("60 FPS (16.67 ms)"));
        QCOMPARE(targetFrameRateLabel(144), QStringLiteral("144 FPS (6.94 ms)"));
        QCOMPARE(targetFrameRateLabel(0), QStringLiteral("0 FPS"));
        QCOMPARE(displayMaximumLabel(60), QStringLiteral("Display maximum (60 FPS)"));
        QCOMPARE(backendChoiceLabel(GraphicsBackendKind::dxvk),
                 QStringLiteral("DXVK-macOS (D3D10/11 via MoltenVK) \u2014 DirectX 10\u201311"));
    }

    void backendChoicesAndExperimentalNote() {
        BackendCapabilities capabilities;
        capabilities.graphics = {{GraphicsBackendKind::wined3dOpenGL, CapabilityStatus::available()},
                                 {GraphicsBackendKind::dxmt, CapabilityStatus::experimental("Needs macOS 14.")},
                                 {GraphicsBackendKind::dxvk, CapabilityStatus::unavailable("No MoltenVK.")}};
        // Available and experimental backends are offered in the order of the capabilities list,
        // and the unavailable one is left out.
        QVERIFY(backendChoices(capabilities) ==
                (std::vector<GraphicsBackendKind>{GraphicsBackendKind::wined3dOpenGL, GraphicsBackendKind::dxmt}));
        // The note is the text attached to an experimental status. The unavailable DXVK also
        // carries a text, but that is a reason and not a note, so it gives none.
        QCOMPARE(experimentalNote(capabilities, GraphicsBackendKind::dxmt), std::optional<QString>("Needs macOS 14."));
        QVERIFY(!experimentalNote(capabilities, GraphicsBackendKind::wined3dOpenGL));
        QVERIFY(!experimentalNote(capabilities, GraphicsBackendKind::dxvk));
    }

    void dlssAndMetalFXHelpTexts() {
        nuvik::test::HostInfoScope host;
        host.system("macOS", 14, 6, 0); // the Mac's words
        // Each DLSS help text starts with these sentences. What follows depends first on whether
        // the chosen backend can interpolate frames and then on what is known of the game's files.
        const QString first =
            QStringLiteral("Games that support NVIDIA DLSS use Apple MetalFX upscaling instead, as "
                           "CrossOver's game bottles do. Turn DLSS on in the game's graphics settings.");
        // The default capabilities name no backend for MetalFX frame generation, while the second
        // set names D3DMetal. That difference decides whether the text promises interpolation or
        // says what it would need.
        BackendCapabilities plain;
        BackendCapabilities interpolating;
        interpolating.metalFXFrameGeneration = {GraphicsBackendKind::d3dMetal};
        GameTraits fg;
        fg.dlss = DLSSUsage::upscaling | DLSSUsage::frameGeneration;
        GameTraits fsr;
        fsr.dlss = DLSSUsage::amdFidelityFX;
        GameTraits upscaling;
        upscaling.dlss = DLSSUsage::upscaling;
        // No traits means nothing is known about the game's files, so the text says nothing about
        // them. That differs from traits without DLSS, which do get a sentence.
        QCOMPARE(dlssHelpText(plain, GraphicsBackendKind::dxmt, std::nullopt), first);
        QCOMPARE(dlssHelpText(interpolating, GraphicsBackendKind::d3dMetal, std::nullopt),
                 first +
                     QStringLiteral(" DLSS Frame Generation runs as MetalFX frame interpolation (DirectX 12 games)."));
        QCOMPARE(dlssHelpText(plain, GraphicsBackendKind::dxmt, fg),
                 first + QStringLiteral(" This game also has DLSS Frame Generation; on this Mac that needs D3DMetal 4 "
                                        "with DirectX 12 (turn off Force DirectX 11). This game ships DLSS and DLSS "
                                        "Frame Generation."));
        // FidelityFX files are not DLSS files, so a game that has only those is told that no DLSS
        // files were found.
        QCOMPARE(dlssHelpText(plain, GraphicsBackendKind::dxmt, fsr),
                 first + QStringLiteral(" No DLSS files were found in this game's folder."));
        QCOMPARE(dlssHelpText(plain, GraphicsBackendKind::dxmt, upscaling),
                 first + QStringLiteral(" This game ships DLSS."));

        // The display is 1512 by 982 points at scale 2, which is 3024 by 1964 pixels. For 3× the
        // game has to draw a third of that: 3024 / 3 = 1008, and 1964 / 3 = 654.67, shown as 654
        // with the fraction dropped.
        const QString retina = metalFXHelpText(DisplayInfo::SizeAndScale{1512, 982, 2}, false);
        QVERIFY(
            retina.contains(QStringLiteral("At the game's usual 1512\u00D7982, 2\u00D7 fills this Retina display")));
        QVERIFY(retina.contains(QStringLiteral("to about 1008\u00D7654 and choose 3\u00D7")));
        QVERIFY(!retina.contains(QStringLiteral("upscale twice")));
        // The second argument adds the warning about upscaling twice. At scale 1, or with no
        // display known, the text gives the general advice about lowering the resolution.
        QVERIFY(metalFXHelpText(DisplayInfo::SizeAndScale{1920, 1080, 1}, true)
                    .endsWith(QStringLiteral("The frame rate rises only when you lower the in-game resolution. If the "
                                             "game's DLSS is on, use that instead: both together upscale twice.")));
        QVERIFY(metalFXHelpText(std::nullopt, false).endsWith(QStringLiteral("lower the in-game resolution.")));
        QVERIFY(metricsCaption(true).contains(QStringLiteral("\u2325\u2318M")));
        QVERIFY(metricsCaption(false).contains(QStringLiteral("Turn on the metrics shortcut in Settings")));
    }

    void variableValidatorAndOrder() {
        // Each row gives the text as typed, the name after trimming, and the expected message,
        // where null means the name is accepted. The spelling in dyld_insert_libraries is still
        // blocked in small letters, while wineprefix passes although WINEPREFIX does not, so the
        // block rules do not all ignore case.
        const struct {
            const char* typed;
            const char* stored;
            const char* error;
        } cases[] = {
            {"  MY_VAR  ", "MY_VAR", nullptr},
            {"_x", "_x", nullptr},
            {"   ", "", "\u201C\u201D is not a valid environment variable name."},
            {"MY VAR", "MY VAR", "\u201CMY VAR\u201D is not a valid environment variable name."},
            {"1ABC", "1ABC", "\u201C1ABC\u201D is not a valid environment variable name."},
            {"dyld_insert_libraries", "dyld_insert_libraries",
             "\u201Cdyld_insert_libraries\u201D is blocked for security reasons."},
            {"LD_PRELOAD", "LD_PRELOAD", "\u201CLD_PRELOAD\u201D is blocked for security reasons."},
            {"WINEPREFIX", "WINEPREFIX", "\u201CWINEPREFIX\u201D is blocked for security reasons."},
            {"wineprefix", "wineprefix", nullptr},
        };
        for (const auto& c : cases) {
            const std::string name = trimmedVariableName(QString::fromUtf8(c.typed));
            QCOMPARE(name, std::string(c.stored));
            // The value is the same for each row, so the differing results can come only from the
            // name.
            const auto error = variableError(name, "v");
            if (c.error)
                QCOMPARE(error, std::optional<QString>(QString::fromUtf8(c.error)));
            else
                QVERIFY2(!error, c.typed);
        }
        // The order is by character code and not by alphabet: A is 65, the underscore 95, a 97 and
        // b 98. Capitals therefore come before the underscore and small letters after it.
        QCOMPARE(sortedVariableNames({{"b", "1"}, {"A", "2"}, {"_x", "3"}, {"a", "4"}}),
                 (std::vector<std::string>{"A", "_x", "a", "b"}));
    }

    void editorSavesRevertsAndKeepsADLLAddedMeanwhile() {
        PageFixture f;
        f.withEngine();
        Game game = makeGame("Edited");
        game.arguments = {"two words", "-x"};
        f.add(game);
        GameEditor editor(*f.model, game, std::nullopt);
        QVERIFY(!editor.hasChanges());
        QVERIFY(!editor.saveButton()->isEnabled());
        // The argument list is joined into one line for the text field. The argument with a space
        // gets quotes, because without them the line would split into three arguments and an
        // untouched editor would count as changed.
        QCOMPARE(editor.argumentText(), QStringLiteral("\"two words\" -x"));

        Game draft = editor.draft();
        draft.name = "New Name";
        editor.setDraft(draft);
        editor.setArgumentText(QStringLiteral("-dx11"));
        QVERIFY(editor.saveButton()->isEnabled());
        // The draft and the argument text are separate state in the editor. Revert has to restore
        // both, or the Save button would stay enabled for the one left behind.
        editor.revert();
        QCOMPARE(editor.draft().name, std::string("Edited"));
        QCOMPARE(editor.argumentText(), QStringLiteral("\"two words\" -x"));
        QVERIFY(!editor.hasChanges());

        draft = editor.draft();
        draft.name = "Saved Name";
        editor.setDraft(draft);
        // A DLL added through the model while the draft has changes.
        Game withDLL = *f.model->game(game.id);
        withDLL.customDLLs = {CustomDLL{"meanwhile.dll", PEMachine::x64}};
        // The library record is updated first and its list is then handed to the model, the same
        // two steps PageFixture::add takes. The editor's draft was started before this and knows
        // nothing of the DLL.
        f.model->library().update(withDLL);
        f.model->setGames(f.model->library().games());
        // Save merges the draft into the record as it stands now, not as it was when the editor
        // opened. Both the new name and the DLL survive, and afterwards the older draft must not
        // count as changed because of the DLL.
        editor.save();
        const Game saved = *f.model->game(game.id);
        QCOMPARE(saved.name, std::string("Saved Name"));
        QCOMPARE(saved.customDLLs.size(), std::size_t(1));
        QVERIFY(!editor.hasChanges());

        // The name is trimmed on its way into the draft, which is why the lookup below uses MY_VAR
        // without the spaces.
        editor.setNewVariable(QStringLiteral(" MY_VAR "), QStringLiteral("on"));
        editor.addVariable();
        QCOMPARE(editor.draft().environment.at("MY_VAR"), std::string("on"));
        // A blocked name raises the alert and stays out of the draft. The variable added just
        // before it remains there unsaved.
        editor.setNewVariable(QStringLiteral("DYLD_X"), QStringLiteral("1"));
        editor.addVariable();
        QVERIFY(f.model->alert());
        QCOMPARE(f.model->alert()->title, QStringLiteral("Invalid variable"));
        QVERIFY(!editor.draft().environment.count("DYLD_X"));
        settle();
        editor.resize(760, editor.sizeHint().height());
        settle();
        grabToSnapshot(editor, QStringLiteral("game-editor"));

        // A library that cannot be written: the alert, and the draft keeps its changes.
        const fs::path libraryFile = f.model->settings().libraryLocation;
        // A directory standing at the file's path makes the write fail, since a directory cannot
        // be opened for writing as a file.
        fs::remove(libraryFile);
        fs::create_directories(libraryFile);
        // The alert about the invalid variable is still set. Clearing it first makes sure the
        // title read below belongs to the failed save.
        f.model->setAlert(std::nullopt);
        editor.save();
        QCOMPARE(f.model->alert()->title, QStringLiteral("Could not save game"));
        // MY_VAR was added after the last successful save, so it is the change that keeps the
        // button enabled. A save that dropped the draft on failure would turn it off.
        QVERIFY(editor.saveButton()->isEnabled());
    }

    void metricsSwitchSaysWhyItIsUnavailable() {
        PageFixture f;
        f.withEngine();
        const Game game = f.add(makeGame("Overlay"));
        // The fixture has already declared the host to be Apple Silicon, so this has to come after
        // it for the setting below to be the one in force when the editors are built.
        test::HostInfoScope host;
        host.appleSilicon(false);
        const QString reason =
            QStringLiteral("Metrics need MangoHud, which is not installed. Install the mangohud package to show them.");
        const struct {
            const char* label;
            std::optional<fs::path> mangoHud;
            bool enabled;
        } cases[] = {{"MangoHud installed", fs::path("/opt/mangohud"), true}, {"no MangoHud", std::nullopt, false}};
        for (const auto& c : cases) {
            // The host is set before the editor is constructed, and each case builds a new editor,
            // so the switch reflects this case and not the one before.
            host.mangoHud(c.mangoHud);
            GameEditor editor(*f.model, game, std::nullopt);
            QCheckBox* metrics = nullptr;
            for (QCheckBox* box : editor.findChildren<QCheckBox*>())
                if (box->text() == QStringLiteral("Show metrics when the game starts"))
                    metrics = box;
            QVERIFY2(metrics, c.label);
            QVERIFY2(metrics->isEnabled() == c.enabled, c.label);
            // A disabled switch still shows the stored setting, so a missing MangoHud does not
            // look like a change to the game.
            QVERIFY2(metrics->isChecked() == game.graphics.metalHUD, c.label);
            bool saysWhy = false;
            // The reason is searched among all labels and must be present exactly when the switch
            // is disabled, so text left behind in the enabled case fails too.
            for (QLabel* label : editor.findChildren<QLabel*>())
                saysWhy = saysWhy || label->text() == reason;
            QVERIFY2(saysWhy == !c.enabled, c.label);
        }
    }

    void executablePickerFollowsTheScan() {
        PageFixture f;
        Game game = makeGame("Picker");
        f.add(game);
        GameEditor editor(*f.model, game, std::nullopt);
        // The editor's own scan of the (missing) folder reports first.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        // The list is set by hand once the editor's own scan has ended, because a scan result
        // arriving later could replace it. Picker.exe is given second and must come out first, and
        // the count of 2 shows it was not added a second time.
        editor.setCandidates(candidates({"Launcher.exe", "Picker.exe"}));
        settle();
        QCOMPARE(editor.executablePicker()->count(), 2);
        QCOMPARE(editor.executablePicker()->itemText(0), QStringLiteral("Picker.exe"));
    }

    void extraDLLRules() {
        // DLLs can be added only with an environment of the app's own. No environment and a
        // CrossOver bottle both refuse.
        QVERIFY(!addDLLEnabled(std::nullopt));
        WinePrefix own;
        own.origin = PrefixOrigin::nuvik;
        QVERIFY(addDLLEnabled(own));
        WinePrefix bottle;
        bottle.origin = PrefixOrigin::crossover;
        QVERIFY(!addDLLEnabled(bottle));
        QCOMPARE(dllArchitectureText(CustomDLL{"a.dll", PEMachine::x86}), QStringLiteral("x86 (32-bit)"));
        QCOMPARE(dllArchitectureText(CustomDLL{"a.dll", PEMachine::unknown}), QStringLiteral("Unknown"));

        PageFixture f;
        const auto environment = f.model->createEnvironment("Own", std::nullopt);
        Game game = makeGame("DLLs", environment->id);
        // One DLL has a known machine type and one does not. Both get a row with a remove button,
        // so an unreadable type does not keep a DLL from being taken out.
        game.customDLLs = {CustomDLL{"d3dx9_43.dll", PEMachine::x64}, CustomDLL{"old.dll", PEMachine::unknown}};
        f.add(game);
        ExtraDLLsPanel panel(*f.model);
        panel.setGame(game);
        QVERIFY(panel.addButton()->isEnabled());
        QCOMPARE(panel.removeButtons().size(), std::size_t(2));
        panel.resize(760, panel.sizeHint().height());
        settle();
        grabToSnapshot(panel, QStringLiteral("extra-dlls"));
        Game bare = makeGame("Bare");
        // The same panel is given a game without an environment or DLLs. The checks follow with no
        // settle() between, so setGame has to bring the buttons up to date before it returns.
        panel.setGame(bare);
        QVERIFY(!panel.addButton()->isEnabled());
        QVERIFY(panel.removeButtons().empty());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated moc file has to be included
// after it. Without that include the class's meta-object code is not linked in.
QTEST_MAIN(GameEditorTests)
#include "GameEditorTests.moc"
