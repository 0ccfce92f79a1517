// The maker's mark: the path language, the four outlines and how the mark fits a rectangle.
#include "NuvikApp/Kit/DovekMark.h"

#include <QtTest>

using namespace nuvik;

namespace {

std::vector<QPainterPath::Element> elements(const QPainterPath& path) {
    std::vector<QPainterPath::Element> result;
    for (int i = 0; i < path.elementCount(); ++i) {
        result.push_back(path.elementAt(i));
    }
    return result;
}

bool at(const QPainterPath::Element& e, double x, double y) {
    return qFuzzyCompare(e.x + 1, x + 1) && qFuzzyCompare(e.y + 1, y + 1);
}

} // namespace

class DovekMarkTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesMovesCurvesAndCloses() {
        const auto e = elements(DovekMark::parsePath("M1,2C3,4 5,6 7,8Z"));
        // Move, curve (two controls and an end), and the closing line back to the start.
        QCOMPARE(e.size(), std::size_t(5));
        QVERIFY(e[0].isMoveTo() && at(e[0], 1, 2));
        QVERIFY(e[1].isCurveTo() && at(e[1], 3, 4));
        QVERIFY(at(e[2], 5, 6) && at(e[3], 7, 8));
        QVERIFY(e[4].isLineTo() && at(e[4], 1, 2));
    }

    void minusStartsANewNumber() {
        const auto e = elements(DovekMark::parsePath("M1-2"));
        QCOMPARE(e.size(), std::size_t(1));
        QVERIFY(at(e[0], 1, -2));
        const auto f = elements(DovekMark::parsePath("M0,0C-1-2-3-4-5-6"));
        QCOMPARE(f.size(), std::size_t(4));
        QVERIFY(at(f[1], -1, -2) && at(f[3], -5, -6));
    }

    void incompleteGroupsAndBadNumbersAreDropped() {
        // Seven numbers: one curve, the seventh ignored.
        QCOMPARE(DovekMark::parsePath("M0,0C1,2 3,4 5,6 7").elementCount(), 4);
        // A move needs two numbers; extra ones are ignored.
        QCOMPARE(DovekMark::parsePath("M5").elementCount(), 0);
        QCOMPARE(DovekMark::parsePath("M1,2,3").elementAt(0).x, 1.0);
        // Text that is not a number vanishes without a trace; the rest still counts.
        const auto e = elements(DovekMark::parsePath("M1,x,2"));
        QCOMPARE(e.size(), std::size_t(1));
        QVERIFY(at(e[0], 1, 2));
        QCOMPARE(DovekMark::parsePath("").elementCount(), 0);
        QCOMPARE(DovekMark::parsePath("Q1,2").elementCount(), 0);
    }

    void artworkIsFourClosedOutlinesInTheArtboard() {
        QCOMPARE(DovekMark::parts().size(), std::size_t(4));
        for (const QPainterPath& part : DovekMark::parts()) {
            const auto e = elements(part);
            QVERIFY(e.front().isMoveTo());
            QVERIFY(at(e.back(), e.front().x, e.front().y)); // closed back to its start
            const QRectF b = part.controlPointRect();
            QVERIFY(b.left() >= 2.0 - 1e-9 && b.right() <= 220.3 + 1e-9);
            QVERIFY(b.top() >= 2.0 - 1e-9 && b.bottom() <= 302.4 + 1e-9);
        }
        const QRectF all = DovekMark::whole().boundingRect();
        QVERIFY(qAbs(all.left() - 2.0) < 1e-6 && qAbs(all.right() - 220.3) < 0.05);
        QVERIFY(qAbs(all.top() - 2.0) < 1e-6 && qAbs(all.bottom() - 302.4) < 1e-6);
        // The outlines do not overlap: the filled mark shows four separate shapes.
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t j = i + 1; j < 4; ++j) {
                QVERIFY(!DovekMark::parts()[i].intersects(DovekMark::parts()[j]));
            }
        }
    }

    void fitsAndCentresInAnyRectangle() {
        // The artboard is taller than wide: a square (or wide) frame scales it by height / 304.39 and
        // centres it horizontally; a tall narrow frame scales it by width / 222.26 and centres it
        // vertically.
        struct Case {
            QRectF frame;
            double scale;
        };
        const Case cases[] = {
            {QRectF(0, 0, 222.26, 222.26), 222.26 / 304.39},
            {QRectF(10, 20, 1000, 304.39), 1.0},
            {QRectF(0, 0, 111.13, 900), 0.5},
        };
        for (const Case& c : cases) {
            const double s = c.scale;
            const QPointF origin(c.frame.center().x() - 222.26 * s / 2, c.frame.center().y() - 304.39 * s / 2);
            const QRectF b = DovekMark::path(c.frame).boundingRect();
            QVERIFY(qAbs(b.left() - (origin.x() + 2.0 * s)) < 1e-6);
            QVERIFY(qAbs(b.top() - (origin.y() + 2.0 * s)) < 1e-6);
            QVERIFY(qAbs(b.height() - 300.4 * s) < 1e-6);
        }
        // One part alone sits where it sits in the whole.
        const QRectF frame(0, 0, 300, 300);
        const QPointF offset =
            DovekMark::parts()[3].boundingRect().topLeft() - DovekMark::whole().boundingRect().topLeft();
        const double s = 300 / 304.39;
        const QPointF shift =
            DovekMark::path(frame, 3).boundingRect().topLeft() - DovekMark::path(frame).boundingRect().topLeft();
        QVERIFY(qAbs(shift.x() - offset.x() * s) < 1e-6 && qAbs(shift.y() - offset.y() * s) < 1e-6);
    }

    void partOutsideTheFourIsEmpty() {
        QVERIFY(DovekMark::path(QRectF(0, 0, 100, 100), 4).isEmpty());
        QVERIFY(DovekMark::path(QRectF(0, 0, 100, 100), -1).isEmpty());
        QVERIFY(!DovekMark::path(QRectF(0, 0, 100, 100), 0).isEmpty());
    }
};

QTEST_MAIN(DovekMarkTests)
#include "DovekMarkTests.moc"
