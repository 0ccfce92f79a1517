// The install-game sheet: when Install is enabled, the name it proposes, and why it waits.
#include "Library/LibraryTestSupport.h"

#include <QtTest>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Library/InstallGameSheet.h"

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
        QCOMPARE(sheet.nameField()->text(), suggestedGameName(f.dir() / "Cool_Game_Setup.exe"));
        QVERIFY(!sheet.nameField()->text().isEmpty());
        QVERIFY(sheet.installButton()->isEnabled());
        sheet.resize(560, sheet.sizeHint().height());
        settle();
        grabToSnapshot(sheet, QStringLiteral("install-game-sheet"));

        f.model->setSetupInstallStatus(QStringLiteral("Running setup.exe."));
        settle();
        QVERIFY(!sheet.installButton()->isEnabled());
        QVERIFY(!sheet.blockedText().isEmpty());
        // Pressing Install then starts nothing and leaves the sheet open.
        sheet.install();
        QCOMPARE(sheet.result(), 0);

        InstallGameSheet empty(*f.model, std::nullopt);
        QVERIFY(!empty.setup());
        QVERIFY(!empty.installButton()->isEnabled());
        empty.resize(560, empty.sizeHint().height());
        settle();
        grabToSnapshot(empty, QStringLiteral("install-game-sheet-empty"));
    }
};

QTEST_MAIN(InstallGameSheetTests)
#include "InstallGameSheetTests.moc"
