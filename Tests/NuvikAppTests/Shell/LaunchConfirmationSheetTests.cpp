// The "Run this Windows program?" sheet: its eight detail rows, its picture, and what Cancel and Run
// do to the model.
#include "Support/PlayTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Shell/LaunchConfirmationSheet.h"
#include "NuvikCore/Library/ExecutableValidator.h"

using namespace nuvik;
using namespace nuvik::apptest;

class LaunchConfirmationSheetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    // The pending launch is put together by hand and given straight to the function that makes the
    // rows, so neither the model's play nor a sheet is involved.
    void detailRowsDescribeWhatWillRun() {
        PlayBench bench;
        struct Case {
            const char* name;
            std::vector<std::string> arguments;
            GraphicsBackendKind backend;
            // An empty argument list shows as a dash. An argument with a space is quoted, so
            // {"-windowed", "two words"} can't be mistaken for three arguments.
            QString argumentsRow;
            QString graphicsRow;
        };
        const Case cases[] = {
            {"no arguments",
             {},
             GraphicsBackendKind::wined3dOpenGL,
             QStringLiteral("\u2014"),
             QStringLiteral("WineD3D (OpenGL) (requested)")},
            {"arguments with a space",
             {"-windowed", "two words"},
             GraphicsBackendKind::dxmt,
             QStringLiteral("-windowed \"two words\""),
             QStringLiteral("DXMT (D3D10/11 \u2192 Metal) (requested)")},
        };
        for (const Case& c : cases) {
            Game game = bench.addGame(std::string("Sheet ") + c.name);
            game.arguments = c.arguments;
            game.graphics.backend = c.backend;
            const PendingLaunch pending{
                Uuid::random(), game,        {}, PEInfo{PEMachine::x64, true, false, PESubsystem::console},
                bench.runtime,  bench.prefix};
            const auto rows = launchConfirmationDetails(pending);
            QCOMPARE(rows.size(), std::size_t(8));
            const QStringList labels = {"Program",     "Location", "Architecture", "Runtime",
                                        "Environment", "Graphics", "Arguments",    "Privileges"};
            // The labels are compared in order first, which lets the checks below address the
            // values by index.
            for (std::size_t i = 0; i < rows.size(); ++i)
                QCOMPARE(rows[i].first, labels[int(i)]);
            QCOMPARE(rows[0].second, QString::fromStdString(game.name + ".exe"));
            // The home folder is abbreviated by the redactor.
            QVERIFY2(!rows[1].second.contains(bench.home.path()), qPrintable(rows[1].second));
            QCOMPARE(rows[2].second, QStringLiteral("x86-64, Console"));
            QCOMPARE(rows[3].second, QString::fromStdString(bench.runtime.displayName()));
            QCOMPARE(rows[4].second, QStringLiteral("Fake env"));
            QCOMPARE(rows[5].second, c.graphicsRow);
            QCOMPARE(rows[6].second, c.argumentsRow);
            QCOMPARE(rows[7].second, QStringLiteral("Standard user (never administrator)"));
        }
    }

    void sheetIsDrawnAndCancelLeavesTheGameUntouched() {
        PlayBench bench;
        const Game game = bench.addGame("Sheet Game", {"-dx11", "--skip-intro"});
        // play does not start this game yet. It leaves a pending launch in the model, which the
        // sheet then shows.
        bench.model->play(game);
        QVERIFY(bench.model->pendingLaunch());

        LaunchConfirmationSheet sheet(*bench.model, *bench.model->pendingLaunch(), nullptr);
        sheet.adjustSize();
        QCOMPARE(sheet.width(), 560);
        // Remembering is on from the start, so a plain Run stores the confirmation.
        QVERIFY(sheet.remember());
        QCOMPARE(sheet.findChild<ElidedLabel*>(QStringLiteral("Arguments"))->text(),
                 QStringLiteral("-dx11 --skip-intro"));
        const QImage image = grabToSnapshot(sheet, QStringLiteral("launch-confirmation-sheet"));
        QVERIFY(!image.isNull());

        sheet.cancelButton()->click();
        QVERIFY(!bench.model->pendingLaunch());
        // The whole record is compared, so a fingerprint stored by Cancel would be noticed, as
        // would a change to another compared field.
        QCOMPARE(*bench.model->game(game.id), game);
        QVERIFY(bench.model->sessions().empty());
    }

    void runRemembersTheFileAndStartsTheGame() {
        PlayBench bench;
        const Game game = bench.addGame("Run Game");
        bench.model->play(game);
        LaunchConfirmationSheet sheet(*bench.model, *bench.model->pendingLaunch(), nullptr);
        sheet.runButton()->click();
        QVERIFY(!bench.model->pendingLaunch());
        // The stored fingerprint is that of the file on disk, calculated here again from the same
        // path.
        QCOMPARE(bench.model->game(game.id)->confirmedExecutableFingerprint,
                 ExecutableValidator::fingerprint(game.executableURL()));
        QVERIFY(bench.model->sessions().count(game.id));
        // The first run has to end before the same game is played again below.
        QVERIFY(bench.finished(game.id));

        // With the toggle off, the record keeps what it had.
        touchExecutable(game);
        // The file's new time makes the stored fingerprint stale, so play asks again and there is
        // a pending launch to show. The game is read from the model because the local copy lacks
        // the fingerprint stored by the first run.
        bench.model->play(*bench.model->game(game.id));
        LaunchConfirmationSheet again(*bench.model, *bench.model->pendingLaunch(), nullptr);
        // Taken before Run is pressed. It is the fingerprint of the file as it was before the
        // touch, so a stored new one would differ.
        const auto kept = bench.model->game(game.id)->confirmedExecutableFingerprint;
        again.rememberToggle()->setChecked(false);
        again.runButton()->click();
        QCOMPARE(bench.model->game(game.id)->confirmedExecutableFingerprint, kept);
        QVERIFY(bench.finished(game.id));
    }

private:
    // Moves the file's modification time two hours ahead and leaves its contents alone. The step
    // is far larger than the time resolution of a file system, so the change can't be lost.
    static void touchExecutable(const Game& game) {
        const auto file = game.executableURL();
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::hours(2));
    }
};

// The moc output follows because the test class with Q_OBJECT is declared in this source file.
QTEST_MAIN(LaunchConfirmationSheetTests)
#include "LaunchConfirmationSheetTests.moc"
