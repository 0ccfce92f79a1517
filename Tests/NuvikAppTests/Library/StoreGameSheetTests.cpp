// The store-game sheet: its status line, install title and explanation for each text and set of
// launchers; the way to Setup without a launcher; with launchers, the link field, Install and Return,
// and the downloads read from Steam manifests and Epic items in the launcher's environment.
#include "Library/LibraryTestSupport.h"
#include "Support/PlayTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Library/StoreDownloadRow.h"
#include "NuvikApp/Library/StoreGameSheet.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// Relative to an environment's root; the manifests and steam.exe are both placed under it.
const fs::path steamFolder = "drive_c/Program Files (x86)/Steam";

// Writes one app's manifest. The file name comes from the app ID, so a second call with the same
// ID writes to the same path, which is how a later step moves a download on. Name and ID go in
// unescaped and must hold no quotes.
void steamManifest(const WinePrefix& prefix, const std::string& appID, const std::string& name, int flags,
                   long long total, long long done) {
    writeText(prefix.path / steamFolder / "steamapps" / ("appmanifest_" + appID + ".acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appID + "\"\n\t\"name\"\t\t\"" + name +
                  "\"\n\t\"StateFlags\"\t\t\"" + std::to_string(flags) + "\"\n\t\"BytesToDownload\"\t\t\"" +
                  std::to_string(total) + "\"\n\t\"BytesDownloaded\"\t\t\"" + std::to_string(done) + "\"\n}\n");
}

// An unfinished Epic install without any size, so its row reads "Installing" and no percentage.
// The folder comes from the scanner's own constant, which keeps the test in step with where the
// scanner looks.
void epicItem(const WinePrefix& prefix, const std::string& appName, const std::string& name) {
    writeText(prefix.path / StoreLibraryScanner::epicManifestsFolder / (appName + ".item"),
              "{\"bIsIncompleteInstall\": true, \"DisplayName\": \"" + name + "\", \"AppName\": \"" + appName + "\"}");
}

// Joins each row's title and status, as in "Portal 2 / 99%", so one comparison covers the order,
// the number and the contents of the rows.
QStringList rowTitles(const StoreGameSheet& sheet) {
    QStringList titles;
    for (const StoreDownloadRow* row : sheet.downloadRows())
        titles << row->titleLabel()->text() + QStringLiteral(" / ") + row->statusLabel()->text();
    return titles;
}

// The status line for an empty or blank field, expected again once Return has cleared the field.
const QString examples =
    QStringLiteral("Examples: store.steampowered.com/app/620/Portal_2/, 620, store.epicgames.com/p/fortnite");

} // namespace

// The first test covers the text functions without a widget. The other two drive a real sheet, one
// on a model without launchers and one whose launchers, manifests and items are added while the
// sheet exists, then follow a link from the field to the pending launch.
class StoreGameSheetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void statusLineAndInstallFollowTheTextAndTheLaunchers() {
        const std::vector<GameStore> none;
        const std::vector<GameStore> steam{GameStore::steam};
        const std::vector<GameStore> both{GameStore::steam, GameStore::epic};
        const QString epicPage = QStringLiteral("https://store.epicgames.com/en-US/p/fortnite");
        const struct {
            QString text;
            std::vector<GameStore> stores;
            QString shown;
            // Empty when the status line has no icon, as with the examples.
            std::optional<QString> symbol;
            QColor colour;
            QString title;
            // True when the text is a link and its own store's launcher is among the stores. An
            // Epic page with just Steam present still gets the title "Install with Epic" but can't
            // be installed.
            bool installable;
        } cases[] = {
            {{}, steam, examples, std::nullopt, Color::secondaryStyle, QStringLiteral("Install"), false},
            {QStringLiteral(" \t  "), steam, examples, std::nullopt, Color::secondaryStyle, QStringLiteral("Install"),
             false},
            {QStringLiteral("Portal 2"), both, QStringLiteral("Not a Steam or Epic Games Store link."),
             QStringLiteral("questionmark.circle"), Color::secondaryStyle, QStringLiteral("Install"), false},
            {QStringLiteral(" 620 "), steam, QStringLiteral("Steam app 620"), QStringLiteral("checkmark.circle.fill"),
             Color::textSecondary, QStringLiteral("Install with Steam"), true},
            {QStringLiteral("https://store.steampowered.com/app/620/Portal_2/"), none,
             QStringLiteral("Steam app 620. Install Steam from Setup first."),
             QStringLiteral("exclamationmark.triangle"), Color::caution, QStringLiteral("Install with Steam"), false},
            {epicPage, steam,
             QStringLiteral("Epic Games Store: fortnite. Install Epic Games Launcher from Setup first."),
             QStringLiteral("exclamationmark.triangle"), Color::caution, QStringLiteral("Install with Epic"), false},
            {epicPage, both, QStringLiteral("Epic Games Store: fortnite"), QStringLiteral("checkmark.circle.fill"),
             Color::textSecondary, QStringLiteral("Install with Epic"), true},
        };
        // The link is parsed once and handed to both the title and the installable check. Text
        // that is no link gives the bare "Install" and false; " 620 " shows that spaces around an
        // ID are ignored.
        for (const auto& c : cases) {
            const StoreStatusLine line = storeStatusLine(c.text, c.stores);
            QCOMPARE(line.text, c.shown);
            QCOMPARE(line.symbol, c.symbol);
            QCOMPARE(line.colour, c.colour);
            const auto link = storeLinkOf(c.text);
            QCOMPARE(storeInstallTitle(link), c.title);
            QVERIFY2(storeLinkInstallable(link, c.stores) == c.installable, qPrintable(c.text));
        }

        QCOMPARE(storeSheetExplanation(none),
                 QStringLiteral("Install Steam or the Epic Games Launcher first, from Setup. Nuvik sets each one up in "
                                "its own environment, and games you install through it appear here."));
        // Starts with a space because the launcher names come right before it: "Steam" for one,
        // "Steam or Epic Games Launcher" for both, in the order of the list.
        const QString tail = QStringLiteral(
            " opens at the game: choose Install there. The store checks that you own it and downloads it; Nuvik "
            "shows the progress and adds the game to your library when it's done.");
        QCOMPARE(storeSheetExplanation(steam),
                 QStringLiteral("Paste the game's store page link or its Steam app ID. Steam") + tail);
        QCOMPARE(storeSheetExplanation(both),
                 QStringLiteral("Paste the game's store page link or its Steam app ID. Steam or Epic Games Launcher") +
                     tail);
        QCOMPARE(storeLinkPlaceholder(),
                 QStringLiteral("store.steampowered.com/app/\u2026 or store.epicgames.com/p/\u2026"));
    }

    void withoutALauncherTheSheetOnlyLeadsToSetup() {
        PageFixture f;
        // Starts on another page, so that the selection of Setup further down can come from
        // nothing but the click.
        f.model->setSelection(SidebarItem::library);
        StoreGameSheet sheet(*f.model);
        sheet.show();
        settle();
        QVERIFY(!sheet.linkField()->isVisible());
        QVERIFY(!sheet.installButton()->isVisible());
        QVERIFY(!sheet.downloadsSection()->isVisible());
        QVERIFY(sheet.cancelButton()->isVisible());
        QVERIFY(sheet.openSetupButton()->isVisible());
        QCOMPARE(sheet.explanation()->text(), storeSheetExplanation({}));
        // No button takes Return or Escape's place as a default.
        QVERIFY(!sheet.openSetupButton()->isDefault() && !sheet.openSetupButton()->autoDefault());
        grabToSnapshot(sheet, QStringLiteral("store-game-sheet-empty"));

        QTest::mouseClick(sheet.openSetupButton(), Qt::LeftButton);
        QCOMPARE(f.model->selection(), std::optional<SidebarItem>(SidebarItem::setup));
        // Rejected is also the result of a dialog that was never closed, so the visibility check
        // after it is what shows that the click closed the sheet.
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QVERIFY(!sheet.isVisible());
    }

    void withLaunchersTheLinkInstallsAndDownloadsAreListed() {
        PlayBench bench;
        StoreGameSheet sheet(*bench.model);
        // The sheet isn't shown yet, so isVisible would be false whatever its state. isVisibleTo
        // tells whether the field would appear once the sheet does.
        QVERIFY(!sheet.linkField()->isVisibleTo(&sheet));

        // Launchers added while the sheet is open bring the link field at once.
        writeText(bench.prefix.path / steamFolder / "steam.exe", "MZ");
        // Kept so that the launch below can be matched to this launcher and not to Epic's.
        const Game steam = bench.addGame("steam");
        bench.addGame("EpicGamesLauncher");
        // Three states of a Steam app: 999 of 1000 bytes under way, the same flags plus 512 for a
        // paused one, and flags of 4 with nothing to download, which must give no row.
        steamManifest(bench.prefix, "620", "Portal 2", 1026, 1000, 999);
        steamManifest(bench.prefix, "70", "Half-Life", 1026 | 512, 1000, 400);
        steamManifest(bench.prefix, "400", "Portal", 4, 0, 0);
        epicItem(bench.prefix, "Fortnite", "Fortnite");
        settle();
        QVERIFY(sheet.linkField()->isVisibleTo(&sheet));
        QVERIFY(!sheet.openSetupButton()->isVisibleTo(&sheet));
        QCOMPARE(sheet.explanation()->text(), storeSheetExplanation({GameStore::steam, GameStore::epic}));
        // The downloads are read when the sheet shows.
        QVERIFY(!sheet.downloadsSection()->isVisibleTo(&sheet));
        sheet.show();
        settle();
        QVERIFY(sheet.downloadsSection()->isVisible());
        // Steam's downloads come before Epic's, and Half-Life before Portal 2 although its
        // manifest was written later. The titles carry no store prefix.
        QCOMPARE(rowTitles(sheet), (QStringList{QStringLiteral("Half-Life / Paused"), QStringLiteral("Portal 2 / 99%"),
                                                QStringLiteral("Fortnite / Installing")}));

        // Text that is no link: Install is disabled and Return does nothing.
        QTest::keyClicks(sheet.linkField(), QStringLiteral("Portal 2"));
        QCOMPARE(sheet.statusLabel()->text(), QStringLiteral("Not a Steam or Epic Games Store link."));
        QVERIFY(sheet.statusIcon()->isVisible());
        QVERIFY(!sheet.installButton()->isEnabled());
        QTest::keyClick(sheet.linkField(), Qt::Key_Return);
        // No pending launch and the text still in place together show that Return was ignored: an
        // accepted link starts a launch and empties the field.
        QVERIFY(!bench.model->pendingLaunch());
        QCOMPARE(sheet.text(), QStringLiteral("Portal 2"));

        sheet.setText(QStringLiteral("https://store.steampowered.com/app/620/Portal_2/"));
        QCOMPARE(sheet.statusLabel()->text(), QStringLiteral("Steam app 620"));
        QCOMPARE(sheet.installButton()->text(), QStringLiteral("Install with Steam"));
        QVERIFY(sheet.installButton()->isEnabled());
        settle();
        grabToSnapshot(sheet, QStringLiteral("store-game-sheet"));

        // Return installs: the launcher, not running, starts through Play with the address last; the
        // sheet stays open with the field empty again.
        QTest::keyClick(sheet.linkField(), Qt::Key_Return);
        // Checked before the lines that dereference it; a failure ends the test here.
        QVERIFY(bench.model->pendingLaunch());
        QCOMPARE(bench.model->pendingLaunch()->game.id, steam.id);
        QCOMPARE(bench.model->pendingLaunch()->command.arguments.back(), std::string("steam://install/620"));
        QCOMPARE(sheet.text(), QString());
        QCOMPARE(sheet.statusLabel()->text(), examples);
        QVERIFY(!sheet.statusIcon()->isVisible());
        QVERIFY(sheet.isVisible());

        // A download moving on keeps its row; one that ends leaves the list.
        const StoreDownloadRow* halfLife = sheet.downloadRows().at(0);
        // Leaves out the 512 bit and moves 400 bytes to 500, so Half-Life goes from "Paused" to
        // "50%". Portal 2 gets the flags of 4 that gave Portal no row.
        steamManifest(bench.prefix, "70", "Half-Life", 1026, 1000, 500);
        steamManifest(bench.prefix, "620", "Portal 2", 4, 0, 0);
        // The sheet is already open, so the changed manifests are read through this explicit
        // refresh.
        bench.model->refreshStoreDownloads();
        settle();
        QCOMPARE(rowTitles(sheet),
                 (QStringList{QStringLiteral("Half-Life / 50%"), QStringLiteral("Fortnite / Installing")}));
        // The same pointer means that the row was updated in place and not rebuilt. The titles
        // compared just before make sure that there is a row at index 0.
        QCOMPARE(sheet.downloadRows().at(0), halfLife);
    }
};

// As the class with Q_OBJECT sits in this .cpp, the moc output has to follow it.
QTEST_MAIN(StoreGameSheetTests)
#include "StoreGameSheetTests.moc"
