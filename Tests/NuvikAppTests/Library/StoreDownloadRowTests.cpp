// The download row: its title in both forms, its status text and its bar, for values and for the
// downloads read from a launcher environment's Steam manifests and Epic items.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtTest>

#include "../Kit/KitTestSupport.h"
#include "NuvikApp/Library/StoreDownloadRow.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// The list is built left to right, so the id is made from the name before the name is moved away:
// "Portal 2" gives the id "id-Portal 2". Swapping the two would build ids from an emptied string.
StoreDownload download(GameStore store, std::string name, std::optional<double> fraction, bool paused = false) {
    return StoreDownload{store, "id-" + name, std::move(name), fraction, paused};
}

// A launcher environment holding Steam manifests and Epic items under way.
WinePrefix storesEnvironment(const fs::path& dir) {
    const WinePrefix prefix(Uuid::random(), "Stores", dir / "prefix", "win64", Date::now(), PrefixOrigin::nuvik);
    const fs::path apps = prefix.path / "drive_c/Program Files (x86)/Steam/steamapps";
    writeText(apps.parent_path() / "steam.exe", "MZ");
    // 999 of 1000 bytes is a fraction of 0.999, chosen so that the row has to read 99% and not
    // round up to 100%.
    writeText(apps / "appmanifest_620.acf", "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n"
                                            "\t\"StateFlags\"\t\t\"1026\"\n\t\"BytesToDownload\"\t\t\"1000\"\n"
                                            "\t\"BytesDownloaded\"\t\t\"999\"\n}\n");
    // The flags differ from Portal 2's by 512 (1026 + 512 = 1538), and that bit makes the row read
    // "Paused" although 400 of 1000 bytes are there.
    writeText(apps / "appmanifest_70.acf", "\"AppState\"\n{\n\t\"appid\"\t\t\"70\"\n\t\"name\"\t\t\"Half-Life\"\n"
                                           "\t\"StateFlags\"\t\t\"1538\"\n\t\"BytesToDownload\"\t\t\"1000\"\n"
                                           "\t\"BytesDownloaded\"\t\t\"400\"\n}\n");
    // The raw string keeps both backslashes, so the file holds valid JSON escapes for a Windows
    // path. The item gives no byte counts, so its download has no fraction and reads "Installing".
    writeText(prefix.path / "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/ABC.item",
              R"({"DisplayName": "Fortnite", "AppName": "Fortnite", "bIsIncompleteInstall": true,
                  "InstallLocation": "C:\\Program Files\\Epic Games\\Fortnite"})");
    return prefix;
}

} // namespace

// The first test checks the title, status and per-mille functions against a table and then a row
// built from the same value. The second starts from files on disk and follows them through
// StoreDownloads::current into rows.
class StoreDownloadRowTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void statusTitleAndBarFollowTheDownload() {
        struct Case {
            StoreDownload download;
            QString compactTitle;
            QString status;
            // Thousandths for the bar, or empty when the store gives no fraction.
            std::optional<int> perMille;
        };
        // Percentages are cut, not rounded, yet 0.29 must still read 29%: as a double, 0.29 * 100
        // falls just below 29, and plain truncation would show 28%.
        const std::vector<Case> cases{
            {download(GameStore::steam, "Portal 2", 0.999), "Steam: Portal 2", "99%", 999},
            {download(GameStore::steam, "Portal 2", 0.29), "Steam: Portal 2", "29%", 290},
            {download(GameStore::steam, "Portal 2", 1.0), "Steam: Portal 2", "100%", 1000},
            {download(GameStore::steam, "Portal 2", 0.0), "Steam: Portal 2", "0%", 0},
            // Paused wins over the percentage; the bar still shows how far it got.
            {download(GameStore::steam, "Portal 2", 0.5, true), "Steam: Portal 2", "Paused", 500},
            {download(GameStore::steam, "Portal 2", std::nullopt, true), "Steam: Portal 2", "Paused", std::nullopt},
            {download(GameStore::epic, "Fortnite", std::nullopt), "Epic: Fortnite", "Installing", std::nullopt},
            // A store's odd figure never reads below nothing or above everything.
            {download(GameStore::steam, "Odd", -0.25), "Steam: Odd", "0%", 0},
            {download(GameStore::ea, "Other", 0.5), "Steam: Other", "50%", 500},
        };
        for (const Case& c : cases) {
            // Names the failing case in the QVERIFY2 messages, since the loop runs every case
            // through the same lines.
            const QString label = QString::fromStdString(c.download.name) + " " + c.status;
            QCOMPARE(storeDownloadTitle(c.download, true), c.compactTitle);
            QCOMPARE(storeDownloadTitle(c.download, false), QString::fromStdString(c.download.name));
            QVERIFY2(storeDownloadStatusText(c.download) == c.status, qPrintable(label));
            QVERIFY2(storeDownloadPerMille(c.download) == c.perMille, qPrintable(label));

            StoreDownloadRow row(c.download, true);
            QCOMPARE(row.titleLabel()->text(), c.compactTitle);
            QCOMPARE(row.statusLabel()->text(), c.status);
            // A bar of range 0–0 moves by itself.
            QCOMPARE(row.bar()->maximum() == 0, !c.perMille.has_value());
            // A known fraction of 0.0 still needs a bar with a real range and the value 0; without
            // a fraction there is no value to compare.
            if (c.perMille)
                QCOMPARE(row.bar()->value(), *c.perMille);
        }
    }

    void rowsFromALaunchersFiles() {
        TemporaryHome home;
        const WinePrefix prefix = storesEnvironment(home.path().toStdString());
        std::vector<StoreDownload> downloads = StoreDownloads::current(GameStore::steam, prefix);
        for (auto& epic : StoreDownloads::current(GameStore::epic, prefix))
            downloads.push_back(epic);
        // Steam is read first and Epic appended, so indexes 0 and 1 are Steam's and 2 is Epic's. A
        // wrong count ends the test here, before rows are indexed.
        QCOMPARE(downloads.size(), std::size_t(3));

        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Color::backdropBlack);
        window.setPalette(palette);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(12);
        // Holds the rows with the plain title, in the order of the downloads, for the checks
        // below. The compact ones added afterwards appear just in the snapshot.
        std::vector<StoreDownloadRow*> rows;
        for (const StoreDownload& d : downloads) {
            rows.push_back(new StoreDownloadRow(d, false));
            // The layout belongs to the window, so adding a row makes the window its parent, and
            // the rows are deleted with it.
            column->addWidget(rows.back());
        }
        for (const StoreDownload& d : downloads)
            column->addWidget(new StoreDownloadRow(d, true));
        window.resize(492, window.sizeHint().height());
        // Has to come before the isVisible check, which is false for a child of a window that
        // isn't shown.
        window.show();

        QCOMPARE(rows[0]->statusLabel()->text(), QStringLiteral("Paused"));
        QCOMPARE(rows[0]->titleLabel()->text(), QStringLiteral("Half-Life"));
        QCOMPARE(rows[1]->statusLabel()->text(), QStringLiteral("99%"));
        QCOMPARE(rows[2]->statusLabel()->text(), QStringLiteral("Installing"));
        QVERIFY(rows[2]->statusLabel()->isVisible());
        grabToSnapshot(window, QStringLiteral("StoreDownloadRow-full"));

        // Updating a row in place follows the new figures.
        StoreDownload later = downloads[1];
        // A copy of Portal 2's download at 0.999, moved to 1.0: the same row must go from 99% to
        // 100% and its bar from 999 to 1000.
        later.fraction = 1.0;
        rows[1]->setDownload(later);
        QCOMPARE(rows[1]->statusLabel()->text(), QStringLiteral("100%"));
        QCOMPARE(rows[1]->bar()->value(), 1000);
    }
};

// Qt Test supplies main here. The test class is declared in a .cpp, so its moc output has to be
// included after it.
QTEST_MAIN(StoreDownloadRowTests)
#include "StoreDownloadRowTests.moc"
