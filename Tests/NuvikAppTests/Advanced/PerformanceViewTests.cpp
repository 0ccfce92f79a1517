// The Performance tab and the recording sheet: their text rules by table, capture imports from
// PresentMon and MangoHud files, the 9/10 value boundary, stored runs, and failed writes that are
// reported with the list showing what the file holds.
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "NuvikApp/Advanced/PerformanceView.h"
#include "NuvikApp/Advanced/RecordRunSheet.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikCore/Platform/SystemPaths.h"

using namespace nuvik;
using namespace nuvik::apptest;
namespace fs = std::filesystem;

namespace {

// The build defines NUVIK_TEST_FIXTURES_DIR; the file names in the import cases below are joined
// to this folder.
const fs::path captures = fs::path(NUVIK_TEST_FIXTURES_DIR) / "captures";

// Members are built in this order and destroyed in reverse: the temporary home comes first and
// goes last, and the model goes before the services it was made from. Keep that order when adding
// members.
struct Fixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;
    Game game;

    Fixture() {
        // Set before the model exists, so nothing the model does while it is built can see a
        // different record path.
        SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
        game = makeGame("Benchmark Game");
        // The 60 FPS target shows up in the recommendation heading and is what the runs below are
        // measured against.
        game.graphics.targetFPS = 60;
        model->addGame(game);
        model->setSelectedGameID(game.id);
    }
    fs::path dir() const { return fs::path(home.path().toStdString()); }
    // Tests open a second BenchmarkStore on this path to check what reached the disk, apart from
    // what the model holds in memory.
    fs::path storeFile() const { return AppModel::supportDirectory() / BenchmarkStore::fileName; }
};

// The fixed scene, DXMT backend and quality 85 are the three parts that the runDetailText check
// expects. Each run gets a random id, so runs with equal figures can still be deleted one by one.
BenchmarkRun runWith(std::string label, FrameTimeStatistics stats, bool crashed = false,
                     std::vector<std::string> artefacts = {}, std::map<std::string, std::string> settings = {}) {
    GraphicsConfiguration graphics;
    graphics.backend = GraphicsBackendKind::dxmt;
    return BenchmarkRun(Uuid::random(), Date::now(), std::move(label), "Harbour walk", graphics, std::move(settings),
                        85, stats, crashed, std::move(artefacts));
}

// The third argument is a ratio, not a percentage: 0.123 is displayed as 12.3%. The frame count of
// 600 and the 21.24 ms p99 are fixed because the text checks spell them out.
FrameTimeStatistics statsOf(double average, double low, double over, std::int64_t hitches = 0) {
    FrameTimeStatistics s;
    s.frameCount = 600;
    s.averageFPS = average;
    s.onePercentLowFPS = low;
    s.p99FrameTimeMs = 21.24;
    s.overBudgetRatio = over;
    s.stutterCount = hitches;
    return s;
}

} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase once before the
// rest. Every test that needs a model builds its own Fixture, so no test depends on what another
// one stored.
class PerformanceViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::applyTheme(*qApp); }

    void textRules() {
        QCOMPARE(recommendationTitle(QualityPreset::balanced, 60),
                 QStringLiteral("Recommendation — Quality + Performance, 60 FPS target"));
        QCOMPARE(recommendationTitle(QualityPreset::highFPS, 120),
                 QStringLiteral("Recommendation — High FPS, 120 FPS target"));
        // The settings are a std::map, so the text comes out in key order: Textures is given first
        // here but printed last.
        QCOMPARE(inGameSettingsText({{"Textures", "Epic"}, {"Anti-aliasing", "TAA"}, {"Shadows", "High"}}),
                 QStringLiteral("Anti-aliasing: TAA · Shadows: High · Textures: Epic"));
        QCOMPARE(inGameSettingsText({}), QString());
        // One decimal, rounded: 59.94 becomes 59.9, while 44.96 becomes 45.0 and keeps its zero.
        QCOMPARE(runFigures(statsOf(59.94, 44.96, 0.123, 0)), (QStringList{"59.9", "45.0", "21.2 ms", "12.3%", "0"}));
        QCOMPARE(runDetailText(runWith("High", statsOf(60, 50, 0))),
                 QStringLiteral("Harbour walk · DXMT (D3D10/11 → Metal) · quality 85"));

        // Pairs are separated by semicolons and split at the first equals sign, so "a=b=c" gives
        // the key a with the value "b=c". A repeated key keeps its last value. A pair without a
        // key is dropped, and so is "key=" with nothing after the sign, but "key=   " stays with
        // an empty value.
        const struct {
            const char* text;
            std::map<std::string, std::string> expected;
        } settings[] = {
            {"Shadows = High;; Textures=Epic", {{"Shadows", "High"}, {"Textures", "Epic"}}},
            {"no equals here; a=b=c", {{"a", "b=c"}}},
            {"Shadows=Low; Shadows=High", {{"Shadows", "High"}}},
            {"=value; key=", {}},
            {"key=   ", {{"key", ""}}},
            {"\tFog\t=\tOff\t", {{"Fog", "Off"}}},
            {"", {}},
        };
        for (const auto& c : settings)
            QVERIFY2(parseInGameSettings(QString::fromUtf8(c.text)) == c.expected, c.text);
        // Blanks around an entry are trimmed and empty entries dropped, while the space inside
        // "shadow acne" survives.
        QCOMPARE(parseArtifacts("flicker,, shadow acne ,  ,z-fighting"),
                 (std::vector<std::string>{"flicker", "shadow acne", "z-fighting"}));
        // The budget is 1000 ms divided by the target, so 50 FPS gives 20 ms. A target of zero
        // gives 1000 ms, the same as 1 FPS, rather than an infinite budget.
        QCOMPARE(frameBudget(0), 1000.0);
        QCOMPARE(frameBudget(50), 20.0);
        QCOMPARE(recordSummary(statsOf(59.94, 44.96, 0)),
                 QStringLiteral("600 frames · 59.9 FPS avg · 45.0 FPS 1% low"));
    }

    void theTabShowsRunsAndTheRecommendation() {
        Fixture f;
        {
            // This second fixture lives only inside the block, so its view, model and home are
            // gone before the view on the main fixture is built.
            Fixture none;
            none.model->setSelectedGameID(std::nullopt);
            PerformanceView empty(*none.model);
            empty.resize(900, 700);
            QVERIFY(!empty.showsGame());
            grabToSnapshot(empty, "Advanced-Performance-no-game");
        }
        PerformanceView view(*f.model);
        view.resize(1000, 1500);
        QVERIFY(view.showsGame());
        QVERIFY(!view.recommendation());
        QVERIFY(view.runRows().empty());
        QCOMPARE(view.recommendationHeading(), QStringLiteral("Recommendation — Quality + Performance, 60 FPS target"));
        grabToSnapshot(view, "Advanced-Performance-empty");

        // Only invalid runs: no recommendation, every run listed.
        f.model->benchmarkStore().add(runWith("Crashed", statsOf(70, 60, 0), true), f.game.id);
        // Both runs have an average of 70 and a 1% low of 60, well above the target. Only the
        // crash flag and the artefact rule them out.
        f.model->benchmarkStore().add(runWith("Glitchy", statsOf(70, 60, 0), false, {"flicker"}), f.game.id);
        f.model->setBenchmarks(f.model->benchmarkStore().runs());
        // Lets the event loop run so that work the view has put off is finished before its rows
        // are counted.
        QCoreApplication::processEvents();
        QVERIFY(!view.recommendation());
        QCOMPARE(view.runRows().size(), std::size_t(2));

        // A valid run meeting the target and one whose 1% low is too low.
        f.model->benchmarkStore().add(runWith("High, shadows Medium", statsOf(61, 50, 0.01, 2), false, {},
                                              {{"Shadows", "Medium"}, {"Textures", "Epic"}}),
                                      f.game.id);
        f.model->benchmarkStore().add(runWith("Epic", statsOf(60, 40, 0.02, 9)), f.game.id);
        f.model->setBenchmarks(f.model->benchmarkStore().runs());
        QCoreApplication::processEvents();
        QVERIFY(view.recommendation());
        QCOMPARE(view.runRows().size(), std::size_t(4));
        // Rows are expected in the order the runs were added: 0 and 1 are the invalid ones, 2 is
        // "High, shadows Medium" and 3 is "Epic". Epic averages exactly 60, so its average alone
        // would not fall short of the target.
        QVERIFY(view.runRows()[2]->meetsTarget());
        QVERIFY(!view.runRows()[3]->meetsTarget());
        grabToSnapshot(view, "Advanced-Performance-full");

        // Deleting every run leaves "None".
        const std::vector<BenchmarkRun> all = f.model->benchmarks().at(f.game.id);
        // The loop walks a copy, because each deletion changes the model's own list and would
        // invalidate a reference to it.
        for (const auto& run : all)
            view.deleteRun(run.id);
        QCoreApplication::processEvents();
        QVERIFY(view.runRows().empty());
        // The lookup with at() would throw if the game's entry were missing, so this also requires
        // that the emptied list stays in the file under the game's id.
        QVERIFY(BenchmarkStore(f.storeFile()).runs().at(f.game.id).empty());
    }

    void capturesOpenTheSheetOrAnAlert() {
        const struct {
            const char* file;
            bool sheet;
            const char* alert;
        } cases[] = {
            {"presentmon.csv", true, nullptr},
            {"mangohud.csv", true, nullptr},
            {"ten-values.txt", true, nullptr},
            {"nine-values.txt", false, "No frame times found"},
            {"missing.csv", false, "Could not read the capture"},
        };
        for (const auto& c : cases) {
            // A fresh model and view for each file: an alert or sheet left by the previous case
            // would end the wait below too early.
            Fixture f;
            PerformanceView view(*f.model);
            f.services.panelAnswer = std::vector<fs::path>{captures / c.file};
            view.importCapture();
            QCOMPARE(f.services.panelRequests.back().prompt, QStringLiteral("Import"));
            QCOMPARE(f.services.panelRequests.back().extensions, (QStringList{"csv", "txt"}));
            // The result may arrive after importCapture returns. Waiting for either outcome lets a
            // wrong one fail at the next check instead of running into the time limit.
            QVERIFY2(waitFor([&] { return view.sheet() || f.model->alert(); }), c.file);
            QVERIFY2(bool(view.sheet()) == c.sheet, c.file);
            if (c.alert)
                QVERIFY2(f.model->alert()->title == QString::fromUtf8(c.alert), c.file);
            if (view.sheet()) {
                QVERIFY2(view.sheet()->stats().has_value(), c.file);
                QVERIFY2(view.sheet()->saveButton()->isEnabled(), c.file);
                view.sheet()->close();
            }
        }
        // Cancelled panel: nothing.
        Fixture f;
        PerformanceView view(*f.model);
        // No panelAnswer was set on this fixture, which stands for a cancelled panel.
        view.importCapture();
        // There is no event to wait for when nothing should happen, so a fixed pause gives a late
        // sheet or alert the chance to appear.
        QTest::qWait(50);
        QVERIFY(!view.sheet());
        QVERIFY(!f.model->alert());
    }

    void theSheetStoresTheRun() {
        Fixture f;
        std::vector<double> times;
        // Every thirtieth frame is slow: indices 29, 59, 89 and 119 take 40 ms and the other 116
        // take 16 ms.
        for (int i = 0; i < 120; ++i)
            times.push_back(i % 30 == 29 ? 40.0 : 16.0);
        RecordRunSheet sheet(*f.model, f.game, times);
        sheet.resize(560, 480);
        QCOMPARE(sheet.qualityLabel()->text(), QStringLiteral("Visual quality 80"));
        QVERIFY(sheet.summaryLabel()->text().startsWith(QStringLiteral("120 frames · ")));
        grabToSnapshot(sheet, "Advanced-RecordRunSheet-empty");
        // An empty label is stored as "Run".
        QCOMPARE(sheet.run().label, std::string("Run"));
        QTest::keyClicks(sheet.labelField(), "High");
        QTest::keyClicks(sheet.sceneField(), "Harbour walk");
        // The slider does not hold the score itself: position 19 reads as 95, five points to a
        // step.
        sheet.qualitySlider()->setValue(19);
        QCOMPARE(sheet.qualityLabel()->text(), QStringLiteral("Visual quality 95"));
        QTest::keyClicks(sheet.settingsField(), "Shadows = High;; Textures=Epic");
        QTest::keyClicks(sheet.artifactsField(), "flicker, ,z-fighting");
        sheet.crashedToggle()->setChecked(true);
        grabToSnapshot(sheet, "Advanced-RecordRunSheet-full");
        sheet.save();
        // One run is expected although run() was called earlier as well: run() only builds a value
        // from the fields, and save() is what stores it.
        const auto& runs = f.model->benchmarks().at(f.game.id);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].label, std::string("High"));
        QCOMPARE(runs[0].qualityScore, std::int64_t(95));
        QCOMPARE(runs[0].inGameSettings.size(), std::size_t(2));
        QCOMPARE(runs[0].visualArtifacts, (std::vector<std::string>{"flicker", "z-fighting"}));
        QVERIFY(runs[0].crashed);
        QCOMPARE(runs[0].graphics, f.game.graphics);
        QCOMPARE(BenchmarkStore(f.storeFile()).runs().at(f.game.id).size(), std::size_t(1));

        // Fewer than 10 usable values: no summary and no Save.
        RecordRunSheet thin(*f.model, f.game, {16, 16, 16, -1, 0, 16, 16, 16, 16, 16, std::nan("")});
        // Eleven values go in, but -1, 0 and NaN do not count, which leaves eight. The minimum of
        // ten therefore applies after filtering, not to the raw length.
        QVERIFY(!thin.stats());
        QVERIFY(!thin.saveButton()->isEnabled());
        // The sheet is never shown, so isVisible() would be false for any label. isVisibleTo()
        // asks whether the label would appear once the sheet does.
        QVERIFY(!thin.summaryLabel()->isVisibleTo(&thin));
    }

    void failedWritesAreReportedAndTheListShowsTheFile() {
        Fixture f;
        const BenchmarkRun kept = runWith("Kept", statsOf(60, 50, 0));
        // Stored while writing still works, so the file holds exactly this run when the failures
        // begin.
        f.model->benchmarkStore().add(kept, f.game.id);
        f.model->setBenchmarks(f.model->benchmarkStore().runs());
        PerformanceView view(*f.model);
        {
            // Writes fail until the end of this block; the save and the deletion both have to
            // happen inside it.
            NoFileWrites noWrites;
            std::vector<double> times(30, 16.0);
            RecordRunSheet sheet(*f.model, f.game, times);
            sheet.save();
            QCOMPARE(f.model->alert()->title, QStringLiteral("Could not save benchmark"));
            // The unsaved run is not listed: the list is what the file holds.
            QCOMPARE(f.model->benchmarks().at(f.game.id), std::vector<BenchmarkRun>{kept});

            // Clears the first alert, so the next title check can only pass on an alert raised by
            // the deletion.
            f.model->setAlert(std::nullopt);
            view.deleteRun(kept.id);
            QCOMPARE(f.model->alert()->title, QStringLiteral("Could not delete benchmark"));
            QCOMPARE(f.model->benchmarks().at(f.game.id), std::vector<BenchmarkRun>{kept});
        }
        // The view has lived through both failures, and its single row must still be the kept run.
        QCoreApplication::processEvents();
        QCOMPARE(view.runRows().size(), std::size_t(1));
    }
};

// QTEST_MAIN creates the application object that initTestCase reaches through qApp. The moc output
// is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PerformanceViewTests)
#include "PerformanceViewTests.moc"
