// The About window and the maker's page: their pictures, the footer year, the wireframe's timing
// curve, trim phases, hatching and mark size, and the links they open.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Documents/AboutNuvikView.h"
#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Documents/DovekView.h"
#include "NuvikApp/Documents/DovekWireframe.h"
#include "NuvikApp/Platform/ReduceMotion.h"
#include "Support/AppTestSupport.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

// Receives the addresses the views open instead of the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// The regions of the paint events a widget receives.
class PaintRecorder : public QObject {
public:
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

class AboutNuvikViewTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        useApplicationTheme();
        for (const char* scheme : {"mailto", "https"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher_, "open");
        }
    }
    void cleanupTestCase() {
        for (const char* scheme : {"mailto", "https"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
        setReduceMotionOverride(std::nullopt);
    }

    void aboutWindowRendersAndFollowsTheYear() {
        AboutNuvikView about;
        QCOMPARE(about.size(), QSize(460, 500));
        about.wireframe()->setClock([] { return 3.5; }); // every outline complete
        about.show();
        QCoreApplication::processEvents();
        grabToSnapshot(about, QStringLiteral("about"));
        QCOMPARE(about.footer(), QStringLiteral("© %1 Dovek").arg(QDate::currentDate().year()));
        QCOMPARE(AboutNuvikView::footerText(QDate(2026, 12, 31)), QStringLiteral("© 2026 Dovek"));
        QDate day(2026, 12, 31);
        about.setToday([&] { return day; });
        QCOMPARE(about.footer(), QStringLiteral("© 2026 Dovek"));
        day = QDate(2027, 1, 1);
        about.hide();
        about.show();
        QCOMPARE(about.footer(), QStringLiteral("© 2027 Dovek"));
    }

    void aboutButtonsOpenSupportAndBugReport() {
        AboutNuvikView about;
        QSignalSpy check(&about, &AboutNuvikView::checkForUpdatesRequested);
        catcher_.opened.clear();
        for (QPushButton* button : about.findChildren<QPushButton*>()) {
            QVERIFY(!button->isDefault());
            button->click();
        }
        QCOMPARE(check.count(), 1);
        QCOMPARE(catcher_.opened.size(), 2);
        QCOMPARE(catcher_.opened[0], supportMailURL(QStringLiteral("Nuvik support"), QString()));
        QCOMPARE(catcher_.opened[1].path(), bugReportMailURL().path());
    }

    void makersPageRendersAndOpensItsLinks() {
        DovekView page;
        page.resize(1000, 900);
        page.wireframe()->setClock([] { return 3.5; }); // every outline complete
        page.show();
        QCoreApplication::processEvents();
        grabToSnapshot(page, QStringLiteral("dovek"));
        QStringList titles;
        catcher_.opened.clear();
        for (QPushButton* button : page.findChildren<QPushButton*>()) {
            titles << button->text();
            button->click();
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("Say hello"), makerWebsiteHost(), QStringLiteral("Say Hello"),
                                      QStringLiteral("Get Support"), QStringLiteral("Report a Bug")}));
        QCOMPARE(catcher_.opened[0], contactMailURL());
        QCOMPARE(catcher_.opened[1], dovekWebsiteURL());
        QCOMPARE(catcher_.opened[2], contactMailURL());
        QCOMPARE(catcher_.opened[3], supportMailURL(QStringLiteral("Nuvik support"), QString()));
    }

    void theMakersPageIsOpaqueWithADarkPlate() {
        DovekView page;
        page.resize(1000, 900);
        page.wireframe()->setClock([] { return 3.5; });
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Drawn over a colour no part of the page uses: none of it may show through.
        QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
        const QColor stale(255, 0, 255);
        image.fill(stale);
        page.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        int showingThrough = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                showingThrough += QColor(image.pixel(x, y)).red() > 200 && QColor(image.pixel(x, y)).blue() > 200 &&
                                  QColor(image.pixel(x, y)).green() < 80;
        QCOMPARE(showingThrough, 0);
        // The plate around the mark is the dark hatching, not a light box.
        DovekWireframe* wireframe = page.wireframe();
        const QPoint plate = wireframe->mapTo(&page, QPoint(0, 0));
        const QRectF mark = wireframe->markRect();
        for (const QPoint inside : {QPoint(20, 20), QPoint(wireframe->width() - 20, wireframe->height() - 20),
                                    QPoint(int(mark.left()) - 20, int(mark.center().y()))}) {
            const QPoint at = plate + inside;
            QVERIFY2(grey(image, at.x(), at.y()) < 60,
                     qPrintable(
                         QStringLiteral("grey %1 at %2,%3").arg(grey(image, at.x(), at.y())).arg(at.x()).arg(at.y())));
        }
    }

    void theMarkRepaintsOnlyItselfAndOnlyWhileShown() {
        setReduceMotionOverride(false);
        QWidget window;
        window.resize(400, 200);
        auto* wireframe = new DovekWireframe(1.6, 0.56, &window);
        wireframe->setGeometry(0, 0, 400, 200);
        // The cycle's start, where the outlines grow: the wall clock could fall in the pause when they
        // all stand complete and nothing is repainted.
        QElapsedTimer sinceStart;
        sinceStart.start();
        wireframe->setClock([&sinceStart] { return sinceStart.elapsed() / 1000.0; });
        PaintRecorder painted;
        wireframe->installEventFilter(&painted);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(wireframe->isAnimating());
        sinceStart.restart();
        QTest::qWait(100);
        painted.regions.clear();
        QTest::qWait(300);
        QVERIFY(painted.regions.size() >= 3);
        // The plate stands still; each frame repaints the mark's square and nothing else.
        const QRect mark = wireframe->markRect().toAlignedRect().adjusted(-3, -3, 3, 3);
        for (const QRegion& region : painted.regions)
            QVERIFY(mark.contains(region.boundingRect()));
        wireframe->hide();
        QVERIFY(!wireframe->isAnimating());
        wireframe->show();
        QVERIFY(wireframe->isAnimating());
        setReduceMotionOverride(std::nullopt);
    }

    // Frame by frame each repaint covers only where an outline's end moved, the screen always matches
    // a whole fresh picture of the mark, and while every outline stands still nothing is repainted.
    void eachFrameRepaintsOnlyWhatMovedAndTheScreenStaysWhole() {
        setReduceMotionOverride(false);
        QWidget window;
        window.resize(400, 200);
        auto* wireframe = new DovekWireframe(1.6, 0.56, &window);
        wireframe->setGeometry(0, 0, 400, 200);
        double t = 0;
        wireframe->setClock([&t] { return t; });
        PaintRecorder painted;
        wireframe->installEventFilter(&painted);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        const QRect mark = wireframe->markRect().toAlignedRect();
        const auto area = [](const QRegion& region) {
            qint64 sum = 0;
            for (const QRect& r : region)
                sum += qint64(r.width()) * r.height();
            return sum;
        };
        int frames = 0, mismatched = 0;
        qint64 repainted = 0;
        // A whole cycle and a little more, with the clock a few frames further on at each step.
        for (t = 0; t < 6.6; t += 0.05) {
            painted.regions.clear();
            QTest::qWait(20);
            for (const QRegion& region : std::as_const(painted.regions)) {
                ++frames;
                repainted += area(region);
            }
            if (painted.regions.isEmpty())
                continue;
            const QImage screen =
                window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(screen.size(), whole.size());
            for (int y = mark.top() - 4; y <= mark.bottom() + 4; ++y)
                for (int x = mark.left() - 4; x <= mark.right() + 4; ++x) {
                    const QColor a = screen.pixelColor(x, y), b = whole.pixelColor(x, y);
                    mismatched += std::max({qAbs(a.red() - b.red()), qAbs(a.green() - b.green()),
                                            qAbs(a.blue() - b.blue())}) > 24;
                }
        }
        // However slowly a loaded machine draws, the comparisons ran.
        QVERIFY2(frames >= 5, qPrintable(QString::number(frames)));
        QCOMPARE(mismatched, 0);
        // Even with the clock several frames on at each step, a frame repaints on average a small part of
        // the mark's square.
        const qint64 square = qint64(mark.width()) * mark.height();
        QVERIFY2(
            repainted < frames * square / 3,
            qPrintable(QStringLiteral("%1 pixels in %2 frames, square %3").arg(repainted).arg(frames).arg(square)));

        // Every outline complete: the frames ask for nothing.
        t = 3.5;
        QTest::qWait(100);
        painted.regions.clear();
        QTest::qWait(300);
        QVERIFY(wireframe->isAnimating());
        QCOMPARE(painted.regions.size(), 0);
        setReduceMotionOverride(std::nullopt);
    }

    void easeIsSymmetricAndBounded() {
        QVERIFY(qAbs(DovekWireframe::ease(0.5) - 0.5) < 1e-6);
        QVERIFY(DovekWireframe::ease(0) >= 0 && DovekWireframe::ease(0) < 1e-6);
        QVERIFY(DovekWireframe::ease(1) < 1 && DovekWireframe::ease(1) > 1 - 1e-6);
        QVERIFY(DovekWireframe::ease(2) < 1);
        QVERIFY(qAbs(DovekWireframe::ease(0.25) + DovekWireframe::ease(0.75) - 1) < 1e-5);
        QVERIFY(DovekWireframe::ease(0.25) < 0.25); // slow at the start
    }

    void trimFollowsTheSixSecondCycle() {
        // p = 0.4 exactly (t = 2.4 for part 0) is the complete middle stretch.
        QCOMPARE(DovekWireframe::trim(0, 2.4), std::make_pair(0.0, 1.0));
        QCOMPARE(DovekWireframe::trim(0, 4.0), std::make_pair(0.0, 1.0));
        const auto drawing = DovekWireframe::trim(0, 1.2); // p = 0.2: half-way through drawing in
        QCOMPARE(drawing.first, 0.0);
        QVERIFY(qAbs(drawing.second - 0.5) < 1e-6);
        const auto erasing = DovekWireframe::trim(0, 6 * 0.86); // p = 0.86: half-way through erasing
        QVERIFY(qAbs(erasing.first - 0.5) < 1e-6);
        QCOMPARE(erasing.second, 1.0);
        // Each part runs a quarter second behind the one before; times before the delay wrap around.
        QCOMPARE(DovekWireframe::trim(3, 1.2 + 0.75), drawing);
        QCOMPARE(DovekWireframe::trim(1, 0.1), DovekWireframe::trim(1, 6.1));
    }

    void hatchingAndMarkSize() {
        const auto starts = DovekWireframe::hatchStarts(200, 100);
        QCOMPARE(starts.size(), std::size_t(20));
        QCOMPARE(starts.front(), -100.0);
        QCOMPARE(starts.back(), 185.0);
        QCOMPARE(DovekWireframe::markSide(400, 200, 0.56), 112.0);
        QCOMPARE(DovekWireframe::markSide(100, 200, 0.56), 80.0);
    }

    void reducedMotionStandsStill() {
        setReduceMotionOverride(true);
        DovekWireframe still(1.6, 0.56);
        still.resize(300, 150);
        still.setClock([] { return 0.0; }); // p = 0: nothing would be drawn yet
        still.show();
        QVERIFY(!still.isAnimating());
        const QImage image = renderOver(still);
        int bright = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                bright += grey(image, x, y) > 150 ? 1 : 0;
            }
        }
        QVERIFY(bright > 200); // the whole mark stands drawn
        setReduceMotionOverride(false);
        DovekWireframe moving(1.6, 0.56);
        moving.show();
        QVERIFY(moving.isAnimating());
        setReduceMotionOverride(std::nullopt);
    }

private:
    UrlCatcher catcher_;
};

QTEST_MAIN(AboutNuvikViewTests)
#include "AboutNuvikViewTests.moc"
