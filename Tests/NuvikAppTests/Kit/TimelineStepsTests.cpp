// Timeline steps: heights, the line's timing, reduced motion and check marks.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/TimelineSteps.h"
#include "NuvikApp/Platform/ReduceMotion.h"

#include <QPaintEvent>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Builds stops with ids 0 to 3. The title goes on stop 1 only and the detail on stop 2 only, so a
// height that grows with both has to take the whole row of stops into account.
std::vector<TimelineSteps::Stop> fourStops(bool titles, bool details) {
    std::vector<TimelineSteps::Stop> stops;
    const char* labels[] = {"Welcome", "Terms", "Install", "Ready"};
    for (int i = 0; i < 4; ++i) {
        TimelineSteps::Stop stop{i, QString::fromLatin1(labels[i]), std::nullopt, std::nullopt};
        if (titles && i == 1) {
            stop.title = QStringLiteral("Read the terms");
        }
        if (details && i == 2) {
            stop.detail = QStringLiteral("The engine and its parts");
        }
        stops.push_back(stop);
    }
    return stops;
}

// The regions of the paint events a widget receives.
class PaintRecorder : public QObject {
public:
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the widget still paints. Returning true would
        // swallow it.
        return false;
    }
};

} // namespace

// Timing tests switch reduced motion off, and tests on final states switch it on so that nothing
// is still moving when they look. Both set the override before building the widget.
class TimelineStepsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }
    // The override outlives a single test. Qt Test calls this after each one, failed ones
    // included, so no setting leaks into the next.
    void cleanup() { setReduceMotionOverride(std::nullopt); }

    void heightFollowsTheTexts() {
        // The first argument's texts decide the addition to 14: 22 with labels alone, 22 more once
        // a stop has a title, and 34 more once one has a detail. No stops at all still leaves room
        // for the labels, so 10 gives 32.
        QCOMPARE(TimelineSteps::contentHeight(fourStops(false, false), 14), 14.0 + 22);
        QCOMPARE(TimelineSteps::contentHeight(fourStops(true, false), 14), 14.0 + 44);
        QCOMPARE(TimelineSteps::contentHeight(fourStops(true, true), 14), 14.0 + 78);
        QCOMPARE(TimelineSteps::contentHeight({}, 10), 32.0);
    }

    void lineTakesLongerForLongerMoves() {
        // The times fit 450 ms plus 350 ms for each stop crossed: three stops take 1500, one takes
        // 800, and two backwards take 1150.
        QCOMPARE(TimelineSteps::moveDuration(0, 3), 1500);
        QCOMPARE(TimelineSteps::moveDuration(2, 3), 800);
        QCOMPARE(TimelineSteps::moveDuration(3, 1), 1150);

        setReduceMotionOverride(false);
        TimelineSteps steps(fourStops(true, true), 3, true, 14);
        steps.resize(480, steps.height());
        steps.show();
        QCOMPARE(steps.lineAnimationDuration(), 1500);
        QVERIFY(steps.isHaloBreathing());
        // The line has to arrive at 3 before the next move, so that going to 2 is a move of
        // exactly one stop and takes 800.
        QTRY_COMPARE_WITH_TIMEOUT(steps.drawn(), 3.0, 3000);
        steps.setCurrent(2);
        QCOMPARE(steps.lineAnimationDuration(), 800);
    }

    void theBreathingHaloRepaintsLittleAndRestsWhileHidden() {
        setReduceMotionOverride(false);
        // The steps sit inside a window so that they can be hidden and shown again on their own
        // while the window stays exposed.
        QWidget window;
        auto* steps = new TimelineSteps(fourStops(false, false), 1, true, 14, &window);
        window.resize(480, steps->height());
        steps->setGeometry(0, 0, 480, steps->height());
        PaintRecorder painted;
        steps->installEventFilter(&painted);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(steps->drawn(), 1.0, 3000);
        QTest::qWait(400); // the last dot has lit
        // Drops the repaints of the first showing and of the moving line, so that only those of
        // the halo are counted.
        painted.regions.clear();
        QTest::qWait(1600); // one way of a breath
        // The opacity takes about two dozen 8-bit steps each way: far fewer repaints than frames, each
        // of the current stop's halo only.
        QVERIFY(painted.regions.size() >= 5);
        // At 60 frames a second 1600 ms would hold about 96 frames, so 40 tells a repaint on each
        // opacity step from one on each frame. The lower bound shows that the halo moves at all.
        QVERIFY2(painted.regions.size() <= 40, qPrintable(QString::number(painted.regions.size())));
        // Each of the four stops has a column of 120, so repaints for stop 1 must stay within x
        // 120 to 239.
        const int column = 480 / 4;
        for (const QRegion& region : painted.regions) {
            QVERIFY(region.boundingRect().left() >= column);
            QVERIFY(region.boundingRect().right() < 2 * column);
        }
        steps->hide();
        QVERIFY(!steps->isHaloBreathing());
        steps->show();
        QVERIFY(steps->isHaloBreathing());
    }

    void reducedMotionJumps() {
        setReduceMotionOverride(true);
        TimelineSteps steps(fourStops(false, false), 2, true, 14);
        steps.resize(480, steps.height());
        steps.show();
        // Checked without letting any time pass: the line must already be at its stop when the
        // widget appears.
        QCOMPARE(steps.drawn(), 2.0);
        QVERIFY(!steps.isHaloBreathing());
        QCOMPARE(steps.lineAnimationDuration(), 0);
        steps.setCurrent(0);
        QCOMPARE(steps.drawn(), 0.0);
    }

    void ticksOnlyOnPassedStops() {
        setReduceMotionOverride(true);
        // Reads the grey at the centre of stop i. At width 480 that is x 60, 180, 300 or 420, and
        // y is 9 + 10 = 19. The 20 in the formula matches the last argument of both widgets below
        // and has to change with it.
        auto centreOf = [](TimelineSteps& steps, int i) {
            const QImage image = renderOver(steps);
            const double col = steps.width() / 4.0;
            return grey(image, static_cast<int>(col * (i + 0.5)), static_cast<int>(0.45 * 20 + 10));
        };
        TimelineSteps ticked(fourStops(false, false), 2, true, 20);
        ticked.resize(480, ticked.height());
        ticked.show();
        // Differs from the first widget only in the check mark argument, so a difference between
        // the two images comes from the checks.
        TimelineSteps plain(fourStops(false, false), 2, false, 20);
        plain.resize(480, plain.height());
        plain.show();
        // A passed stop shows a dark check on its light fill; the current one never does.
        QVERIFY(centreOf(ticked, 0) < centreOf(plain, 0) - 60);
        QCOMPARE(centreOf(ticked, 2), centreOf(plain, 2));
        // A stop beyond the line stays dark.
        QVERIFY(centreOf(plain, 3) < 60);
    }
};

QTEST_MAIN(TimelineStepsTests)
#include "TimelineStepsTests.moc"
