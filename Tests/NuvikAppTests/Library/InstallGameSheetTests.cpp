// The install-game sheet: when Install is enabled, the name it proposes, why it waits, and Install
// starting the model's install.
#include "Library/LibraryTestSupport.h"
#include "Support/SetupInstallTestSupport.h"

#include <QtTest>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Library/InstallGameSheet.h"
#include "NuvikApp/Library/LibraryView.h"
#include "NuvikApp/Library/PageParts.h"

#include <QLineEdit>
#include <QPushButton>

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

class InstallGameSheetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void installIsEnabledOnlyWhenItCanStart() {
        const fs::path setup = "/downloads/setup.exe";
        // The first call meets all the conditions and each later one breaks exactly one: no setup
        // file, a name of nothing but white space, the third argument false, the fourth true. The
        // fourth is the case that also gets a text saying why.
        QVERIFY(installEnabled(setup, QStringLiteral("Game"), true, false));
        QVERIFY(!installEnabled(std::nullopt, QStringLiteral("Game"), true, false));
        QVERIFY(!installEnabled(setup, QStringLiteral(" \t "), true, false));
        QVERIFY(!installEnabled(setup, QStringLiteral("Game"), false, false));
        QVERIFY(!installEnabled(setup, QStringLiteral("Game"), true, true));
        QVERIFY(!installBlockedText(false));
        QVERIFY(installBlockedText(true));
    }

    void installSheetFillsTheNameAndSaysWhyItWaits() {
        PageFixture f;
        f.withEngine();
        InstallGameSheet sheet(*f.model, f.dir() / "Cool_Game_Setup.exe");
        // The expected name comes from the same function the sheet uses, so this checks that the
        // field is filled and leaves the naming rule itself aside. The check for an empty text
        // keeps two empty strings from passing as equal.
        QCOMPARE(sheet.nameField()->text(), suggestedGameName(f.dir() / "Cool_Game_Setup.exe"));
        QVERIFY(!sheet.nameField()->text().isEmpty());
        QVERIFY(sheet.installButton()->isEnabled());
        sheet.resize(560, sheet.sizeHint().height());
        settle();
        grabToSnapshot(sheet, QStringLiteral("install-game-sheet"));

        // The status text alone marks an install as running; no setup program is started here. The
        // open sheet has to notice the change and update its button and its text.
        f.model->setSetupInstallStatus(QStringLiteral("Running setup.exe."));
        settle();
        QVERIFY(!sheet.installButton()->isEnabled());
        QVERIFY(!sheet.blockedText().isEmpty());
        // Pressing Install then starts nothing and leaves the sheet open.
        sheet.install();
        // A QDialog's result is 0 until it is accepted, which would make it 1.
        QCOMPARE(sheet.result(), 0);

        InstallGameSheet empty(*f.model, std::nullopt);
        QVERIFY(!empty.setup());
        QVERIFY(!empty.installButton()->isEnabled());
        empty.resize(560, empty.sizeHint().height());
        settle();
        grabToSnapshot(empty, QStringLiteral("install-game-sheet-empty"));
    }

    void installStartsTheModelsInstallAndHoldsBackAnother() {
        SetupInstallBench bench;
        bench.steer("install");
        // The held setup stays running until release() is called, which gives the second sheet and
        // the library page a steady state to be checked in.
        bench.steer("hold");
        InstallGameSheet first(*bench.model, bench.setup);
        first.nameField()->setText(QStringLiteral("  Cave Story \t"));
        QVERIFY(first.installButton()->isEnabled());
        first.installButton()->click();
        // The sheet is accepted as soon as the install has been handed to the model. It does not
        // stay open until the setup ends.
        QCOMPARE(first.result(), int(QDialog::Accepted));
        // The name goes to the model trimmed; the environment is named after it.
        QVERIFY(bench.environmentNamed("Cave Story"));
        QCOMPARE(*bench.model->setupInstallStatus(), QStringLiteral("Preparing an environment for Cave Story\u2026"));
        // The status moves from preparing the environment to running the setup in the background,
        // so it is polled. It is tested for being set before it is read, because an empty optional
        // must not be dereferenced.
        QVERIFY(waitFor([&] {
            return bench.model->setupInstallStatus() &&
                   bench.model->setupInstallStatus()->startsWith(QStringLiteral("Running setup.exe."));
        }));

        // While it runs another sheet says why it waits, and pressing Install keeps it open.
        InstallGameSheet second(*bench.model, bench.setup);
        second.resize(560, second.sizeHint().height());
        settle();
        QVERIFY(!second.installButton()->isEnabled());
        QCOMPARE(second.blockedText(), *installBlockedText(true));
        // The method is called directly because a disabled button ignores click(). This shows that
        // install() checks the condition itself.
        second.install();
        QCOMPARE(second.result(), 0);
        grabToSnapshot(second, QStringLiteral("install-game-sheet-while-installing"));

        // The empty library shows the install's progress above its shelf.
        LibraryView library(*bench.model);
        library.resize(1100, 700);
        settle();
        auto* capsule = library.findChild<ProgressCapsule*>();
        QVERIFY(capsule);
        // The capsule has to show the model's own status text, so the comparison reads it from the
        // model and does not repeat the words.
        QCOMPARE(capsule->text(), *bench.model->setupInstallStatus());
        grabToSnapshot(library, QStringLiteral("library-empty-installing"));

        bench.release();
        QVERIFY(bench.installEnded());
        // If an alert is set, its message becomes the failure text. The condition guards the
        // dereference, since normally there is no alert.
        QVERIFY2(!bench.model->alert(), bench.model->alert() ? qPrintable(bench.model->alert()->message) : "");
        QCOMPARE(bench.model->games().size(), std::size_t(1));
        QCOMPARE(bench.model->games().front().name, std::string("Cave Story"));
        settle();
        // The second sheet has stayed open throughout. It has to hear that the install ended and
        // enable Install by itself, without being built again.
        QVERIFY(second.installButton()->isEnabled());
        QVERIFY(second.blockedText().isEmpty());
    }
};

QTEST_MAIN(InstallGameSheetTests)
#include "InstallGameSheetTests.moc"
