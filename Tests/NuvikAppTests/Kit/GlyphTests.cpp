// The icon set against its drawing table, the fill rule, stroke widths, and the symbol-name mapping.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/Glyph.h"
#include "NuvikApp/Kit/GlyphView.h"

#include <QtTest>

#include <cmath>
#include <set>
#include <vector>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// One expected subpath of a glyph, in grid units.
struct Sub {
    // Decides which comparison everyGlyphFollowsTheDrawingTable runs, and so which of the fields
    // below are read. The fields of the other kinds keep their empty or zero defaults.
    enum Kind { exact, box, arc } kind;
    // exact: every element (move, line, curve control and end points) in order; closed adds the start.
    std::vector<QPointF> points;
    // Read for exact subpaths alone. A closed triangle listed with three points is expected to
    // have four path elements, the last one back on the first point.
    bool closed = false;
    // box: the subpath's bounds (rounded rectangles and circles).
    QRectF bounds;
    // arc: centre, radius, start and end angle, a point it passes and one it must not come near.
    QPointF centre;
    // Angles are in degrees and y grows downwards, so 90 is the bottom of the circle and -90 the
    // top. With radius 7 about the origin, -60 is the point (3.5, -6.06), at the upper right.
    double radius = 0, from = 0, to = 0;
    // Two end angles alone don't tell which way round the arc runs, so these two points do. For
    // restart, going from -60 to 240 by way of the bottom passes (0, 7); the short way between the
    // same ends would pass (0, -7).
    QPointF through, avoids;
};

// The points must stand in drawing order, starting where the subpath starts, because they are
// compared index by index. For a curve the two control points are listed before its end point.
Sub poly(std::vector<QPointF> points, bool closed = false) {
    Sub s{};
    s.kind = Sub::exact;
    s.points = std::move(points);
    s.closed = closed;
    return s;
}
// Corner radii are not recorded: a box is compared by its outer bounds, so a change of rounding
// that keeps the bounds still passes.
Sub rrect(double x, double y, double w, double h) {
    Sub s{};
    s.kind = Sub::box;
    s.bounds = QRectF(x, y, w, h);
    return s;
}
// A circle is held as its bounding square, so it doesn't matter how many curves draw it or where
// they start. circle(-6, 0, 1.2) becomes a box from (-7.2, -1.2) to (-4.8, 1.2).
Sub circle(double cx, double cy, double r) { return rrect(cx - r, cy - r, 2 * r, 2 * r); }
// The order of from and to matters: the subpath's first element is compared with from and its last
// with to.
Sub arcOf(QPointF c, double r, double from, double to, QPointF through, QPointF avoids) {
    Sub s{};
    s.kind = Sub::arc;
    s.centre = c;
    s.radius = r;
    s.from = from;
    s.to = to;
    s.through = through;
    s.avoids = avoids;
    return s;
}

// Adding the sine to y makes rising angles run clockwise on screen. About (0, 7) with radius 13,
// -135 degrees gives (-9.19, -2.19), which is up and to the left.
QPointF onCircle(QPointF c, double r, double degrees) {
    const double a = degrees * M_PI / 180.0;
    return {c.x() + r * std::cos(a), c.y() + r * std::sin(a)};
}

// Splits a path drawn in a 24 × 24 square at the origin into subpaths, in grid units about the centre.
std::vector<std::vector<QPainterPath::Element>> subpaths(const QPainterPath& path) {
    std::vector<std::vector<QPainterPath::Element>> result;
    for (int i = 0; i < path.elementCount(); ++i) {
        QPainterPath::Element e = path.elementAt(i);
        // The shift is enough, without scaling, because a side of 24 makes one grid unit one
        // point. Curve control points are elements of their own, so they are moved as well.
        e.x -= 12;
        e.y -= 12;
        // A move starts a new subpath. The test for an empty result keeps back() valid should the
        // first element be something other than a move.
        if (e.isMoveTo() || result.empty()) {
            result.emplace_back();
        }
        result.back().push_back(e);
    }
    return result;
}

// Compares the axes separately, not the distance, and a difference equal to the tolerance still
// passes. The tight default suits points copied from the table; bounds and arc ends, which are
// computed, pass a looser value.
bool close(QPointF a, QPointF b, double tolerance = 1e-6) {
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QString describe(QPointF p) { return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y()); }

} // namespace

// The slots keep no state in the object, so a new test can be added anywhere among them and a
// single one can be run by name.
class GlyphTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test, so the theme is in place for the slots that
    // render views or take fonts from Theme.
    void initTestCase() { useApplicationTheme(); }

    // Draws a glyph, splits the path at its moves and matches the pieces with the table by
    // position. Reordering the strokes of a glyph, or drawing a line from its other end, therefore
    // fails here even if the picture looks the same.
    void everyGlyphFollowsTheDrawingTable() {
        const QPointF o(0, 0);
        // Coordinates are grid units about the centre of the icon, with y downwards. The first
        // point of play, (-4.5, -7.5), is drawn at (7.5, 4.5) in the 24 × 24 square and returns to
        // its table value when subpaths takes 12 from both coordinates.
        const std::vector<std::pair<Glyph, std::vector<Sub>>> table = {
            {Glyph::library, {rrect(-9, -5, 5, 11), rrect(-2.5, -8, 6, 16), rrect(5, -5, 4, 11)}},
            {Glyph::setup,
             {poly({{0, -9}, {0, 2}}), poly({{-4, -1.5}, {0, 2.5}, {4, -1.5}}),
              poly({{-8, 3}, {-8, 8}, {8, 8}, {8, 3}})}},
            {Glyph::advanced,
             {poly({{-9, -4}, {9, -4}}), poly({{-9, 4}, {9, 4}}), rrect(1, -6.5, 5, 5), rrect(-6, 1.5, 5, 5)}},
            {Glyph::add, {poly({{0, -7}, {0, 7}}), poly({{-7, 0}, {7, 0}})}},
            {Glyph::play, {poly({{-4.5, -7.5}, {7.5, 0}, {-4.5, 7.5}}, true)}},
            {Glyph::stop, {rrect(-6, -6, 12, 12)}},
            {Glyph::restart, {arcOf(o, 7, -60, 240, {0, 7}, {0, -7}), poly({{3.5, -9.5}, {3.5, -5.5}, {-0.5, -5.5}})}},
            {Glyph::more, {circle(-6, 0, 1.2), circle(0, 0, 1.2), circle(6, 0, 1.2)}},
            {Glyph::back, {poly({{2, -7}, {-5, 0}, {2, 7}})}},
            {Glyph::battery, {arcOf(o, 7.5, 90, 270, {-7.5, 0}, {7.5, 0}), poly({{0, -7.5}, {0, 7.5}})}},
            {Glyph::balanced, {circle(0, 0, 7.5), poly({{-7.5, 0}, {7.5, 0}})}},
            {Glyph::sharp,
             {poly({{0, -8.5}, {8.5, 0}, {0, 8.5}, {-8.5, 0}}, true),
              poly({{0, -3.5}, {3.5, 0}, {0, 3.5}, {-3.5, 0}}, true)}},
            {Glyph::store, {rrect(-8, -4, 16, 12), poly({{-3.5, -4}, {-3.5, -9.5}, {3.5, -9.5}, {3.5, -4}})}},
            {Glyph::check, {poly({{-7, 0.5}, {-2, 5.5}, {7, -5}})}},
            {Glyph::alert,
             {poly({{0, -8}, {9, 8}, {-9, 8}}, true), poly({{0, -2}, {0, 2.5}}), poly({{0, 5}, {0, 5.2}})}},
            {Glyph::guide,
             {circle(0, 0, 8), poly({{-2.5, -2.5}, {-2.5, -5.5}, {3.5, -4.5}, {0, 1.5}}), poly({{0, 4.5}, {0, 4.7}})}},
            {Glyph::shield,
             {poly({{0, -9},
                    {7.5, -6},
                    {7.5, -0.5},
                    {7.5, 4},
                    {4, 7.5},
                    {0, 9},
                    {-4, 7.5},
                    {-7.5, 4},
                    {-7.5, -0.5},
                    {-7.5, -6}},
                   true)}},
            {Glyph::lock,
             {rrect(-7, -1, 14, 9.5), poly({{-4, -1}, {-4, -4}, {-4, -9.5}, {4, -9.5}, {4, -4}, {4, -1}})}},
            {Glyph::trash,
             {poly({{-8, -5.5}, {8, -5.5}}), poly({{-2.5, -5.5}, {-2.5, -8.5}, {2.5, -8.5}, {2.5, -5.5}}),
              poly({{-6, -5.5}, {-5, 8.5}, {5, 8.5}, {6, -5.5}})}},
            {Glyph::minus, {poly({{-7, 0}, {7, 0}})}},
            {Glyph::exportGlyph,
             {poly({{0, 3}, {0, -8.5}}), poly({{-4, -4.5}, {0, -8.5}, {4, -4.5}}),
              poly({{-8, 1}, {-8, 8}, {8, 8}, {8, 1}})}},
            {Glyph::bolt, {poly({{1.5, -9.5}, {-6.5, 1.5}, {-0.5, 1.5}, {-1.5, 9.5}, {6.5, -1.5}, {0.5, -1.5}}, true)}},
            {Glyph::box,
             {poly({{0, -9}, {8, -4.5}, {8, 4.5}, {0, 9}, {-8, 4.5}, {-8, -4.5}}, true),
              poly({{-8, -4.5}, {0, 0}, {8, -4.5}}), poly({{0, 0}, {0, 9}})}},
            {Glyph::wait,
             {poly({{-6, -8.5}, {6, -8.5}}), poly({{-6, 8.5}, {6, 8.5}}), poly({{-4.5, -8.5}, {4.5, 8.5}}),
              poly({{4.5, -8.5}, {-4.5, 8.5}})}},
            // offline's first subpath is checked on its own below.
            {Glyph::doc,
             {poly({{-6, -9}, {2, -9}, {6.5, -4.5}, {6.5, 9}, {-6, 9}}, true), poly({{-3, 0}, {3.5, 0}}),
              poly({{-3, 4}, {3.5, 4}})}},
            {Glyph::pulse, {poly({{-9.5, 0}, {-5, 0}, {-2.5, -6}, {2, 7}, {4.5, 0}, {9.5, 0}})}},
            {Glyph::cross, {poly({{-6, -6}, {6, 6}}), poly({{6, -6}, {-6, 6}})}},
            {Glyph::ring, {circle(0, 0, 7)}},
            {Glyph::list,
             {poly({{-3, -6}, {8, -6}}), poly({{-8, -6}, {-7, -6}}), poly({{-3, 0}, {8, 0}}), poly({{-8, 0}, {-7, 0}}),
              poly({{-3, 6}, {8, 6}}), poly({{-8, 6}, {-7, 6}})}},
            {Glyph::frames, {rrect(-9, -5, 11, 11), poly({{5, -5}, {5, 6}}), poly({{8.5, -3.5}, {8.5, 4.5}})}},
            {Glyph::mac, {rrect(-8, -7.5, 16, 11), poly({{-10, 7.5}, {10, 7.5}})}},
        };
        // A glyph added to allGlyphs without a row in the table fails this count. offline has no
        // row because its first subpath holds two arcs and a line, which none of the three kinds
        // describes.
        QCOMPARE(table.size() + 1, allGlyphs.size()); // + offline

        for (const auto& [glyph, expected] : table) {
            // The length is passed along with the pointer, so the name needs no terminating zero.
            const QString name = QString::fromLatin1(glyphName(glyph).data(), glyphName(glyph).size());
            const QPainterPath path = glyphPath(glyph, QRectF(0, 0, 24, 24));
            const auto actual = subpaths(path);
            // Has to come before the loop, which indexes actual with the positions of expected.
            // QVERIFY2 leaves the test function when it fails, so a short path is not read past
            // its end.
            QVERIFY2(actual.size() == expected.size(), qPrintable(name + QStringLiteral(": subpath count")));
            for (std::size_t s = 0; s < expected.size(); ++s) {
                const Sub& want = expected[s];
                const auto& got = actual[s];
                const QString where = name + QStringLiteral(" subpath %1").arg(s);
                if (want.kind == Sub::exact) {
                    std::vector<QPointF> points = want.points;
                    if (want.closed) {
                        // The table entry is const, so the closing point goes on the copy. For
                        // play this turns three points into four.
                        points.push_back(points.front());
                    }
                    // As with the subpaths, equal counts make the indexing below valid for both
                    // lists.
                    QVERIFY2(got.size() == points.size(), qPrintable(where + QStringLiteral(": element count")));
                    for (std::size_t i = 0; i < points.size(); ++i) {
                        const QPointF p(got[i].x, got[i].y);
                        QVERIFY2(close(p, points[i]),
                                 qPrintable(where + QStringLiteral(": element %1 is ").arg(i) + describe(p)));
                    }
                } else if (want.kind == Sub::box) {
                    // The subpath is rebuilt alone, since the bounds of the whole path would take
                    // in the glyph's other strokes too.
                    QPainterPath sub;
                    sub.moveTo(got.front().x, got.front().y);
                    for (std::size_t i = 1; i < got.size(); ++i) {
                        // Qt stores a cubic as three elements in a row: the first control point,
                        // marked as the curve, then the second control point and the end point,
                        // marked as curve data. That is why two further elements are read here.
                        if (got[i].isCurveTo()) {
                            sub.cubicTo(QPointF(got[i].x, got[i].y), QPointF(got[i + 1].x, got[i + 1].y),
                                        QPointF(got[i + 2].x, got[i + 2].y));
                            // Steps over the two data elements. For a curve that begins at index
                            // 2, elements 2, 3 and 4 are used and the loop goes on at 5; without
                            // this they would be added as lines.
                            i += 2;
                        } else {
                            sub.lineTo(got[i].x, got[i].y);
                        }
                    }
                    // Measures the curves themselves and not their control points, which may lie
                    // outside the shape.
                    const QRectF b = sub.boundingRect();
                    QVERIFY2(close(b.topLeft(), want.bounds.topLeft(), 1e-3) &&
                                 close(b.bottomRight(), want.bounds.bottomRight(), 1e-3),
                             qPrintable(where + QStringLiteral(": bounds ") + describe(b.topLeft()) +
                                        describe(b.bottomRight())));
                } else {
                    // The last element of a curve is its end point, so back() lies on the arc even
                    // though the elements before it are control points.
                    const QPointF first(got.front().x, got.front().y), last(got.back().x, got.back().y);
                    QVERIFY2(close(first, onCircle(want.centre, want.radius, want.from), 0.01), qPrintable(where));
                    QVERIFY2(close(last, onCircle(want.centre, want.radius, want.to), 0.01), qPrintable(where));
                    // Flattens the curves into short lines in the order of the subpaths, so s
                    // picks the same one as in actual. These points are still in the coordinates
                    // of the square, hence the shift by 12 in the loop.
                    const QPolygonF polygon = path.toSubpathPolygons().at(static_cast<int>(s));
                    // Larger than any distance inside the icon, so the first point replaces both
                    // values.
                    double nearThrough = 1e9, nearAvoid = 1e9;
                    for (const QPointF& p : polygon) {
                        const QPointF q = p - QPointF(12, 12);
                        // The end points alone would also fit a flat or bulging curve. With radius
                        // 7, a point must lie between 6.95 and 7.05 from the centre.
                        QVERIFY2(std::abs(std::hypot(q.x() - want.centre.x(), q.y() - want.centre.y()) - want.radius) <
                                     0.05,
                                 qPrintable(where + QStringLiteral(": off the circle")));
                        nearThrough =
                            std::min(nearThrough, std::hypot(q.x() - want.through.x(), q.y() - want.through.y()));
                        nearAvoid = std::min(nearAvoid, std::hypot(q.x() - want.avoids.x(), q.y() - want.avoids.y()));
                    }
                    // The flattened arc has corners at intervals, so one need not fall exactly on
                    // the point; 0.2 units leaves room for that.
                    QVERIFY2(nearThrough < 0.2, qPrintable(where + QStringLiteral(": runs the wrong way")));
                    // The arc's own ends stay well beyond this limit: those of restart are about
                    // 3.6 units from (0, -7).
                    QVERIFY2(nearAvoid > 1, qPrintable(where + QStringLiteral(": covers the open side")));
                }
            }
        }
    }

    // The outer arc, radius 13, runs from left to right, then a line leads back to the left end of
    // the inner arc, radius 8. Both ends of the whole subpath and the line between the arcs are
    // checked.
    void offlineJoinsItsTwoArcsWithAStraightSegment() {
        const QPainterPath path = glyphPath(Glyph::offline, QRectF(0, 0, 24, 24));
        const auto subs = subpaths(path);
        // Lifting the pen between the arcs would give three subpaths and fail here. The count also
        // makes the two indexes used below valid.
        QCOMPARE(subs.size(), std::size_t(2));
        const QPointF centre(0, 7);
        const auto& waves = subs[0];
        QVERIFY(close(QPointF(waves.front().x, waves.front().y), onCircle(centre, 13, -135), 0.01));
        QVERIFY(close(QPointF(waves.back().x, waves.back().y), onCircle(centre, 8, -45), 0.01));
        // The joint: a straight segment from about (9.19, -2.19) to about (-5.66, 1.34).
        bool joined = false;
        // Starts at 1 because a line element holds its end point alone; its start is the element
        // before it.
        for (std::size_t i = 1; i < waves.size(); ++i) {
            if (waves[i].isLineTo() && close(QPointF(waves[i].x, waves[i].y), onCircle(centre, 8, -135), 0.01) &&
                close(QPointF(waves[i - 1].x, waves[i - 1].y), onCircle(centre, 13, -45), 0.01)) {
                joined = true;
            }
        }
        QVERIFY(joined);
        // Checks the numbers in the comment above against onCircle, not the drawn path: 13 × cos
        // 45° is 9.19, and 7 - 9.19 is -2.19.
        QVERIFY(close(onCircle(centre, 13, -45), QPointF(9.19, -2.19), 0.01));
        QVERIFY(close(QPointF(subs[1][0].x, subs[1][0].y), QPointF(-8, -8)));
        QVERIFY(close(QPointF(subs[1][1].x, subs[1][1].y), QPointF(8, 8)));
    }

    void gridIsCentredOnTheShorterSide() {
        // 48 × 24 gives a unit of 1, with 12 points left empty on each side.
        const QRectF bounds = glyphPath(Glyph::mac, QRectF(0, 0, 48, 24)).boundingRect();
        QVERIFY(close(bounds.topLeft(), QPointF(24 - 10, 12 - 7.5), 1e-3));
        QVERIFY(close(bounds.bottomRight(), QPointF(24 + 10, 12 + 7.5), 1e-3));
        // The width of 48 is the shorter side here, so the unit is 2 and the 7-unit arms of add
        // reach 14 points from the centre at (24, 48).
        const QRectF tall = glyphPath(Glyph::add, QRectF(0, 0, 48, 96)).boundingRect();
        QVERIFY(close(tall.topLeft(), QPointF(24 - 14, 48 - 14), 1e-3));
    }

    // Checks the flag first, then the pixels, so that the flag and what GlyphView paints can't
    // drift apart.
    void onlyPlayAndStopAreFilled() {
        for (const Glyph glyph : allGlyphs) {
            QCOMPARE(glyphIsFilled(glyph), glyph == Glyph::play || glyph == Glyph::stop);
        }
        // Returns the brightness in the middle of the icon, painted in white: 255 where the shape
        // is filled, 0 where the background shows through.
        auto centre = [](Glyph glyph) {
            GlyphView view(glyph, 48, 1);
            view.setForeground(QBrush(Qt::white));
            const QImage image = renderOver(view);
            return grey(image, 24, 24);
        };
        QCOMPARE(centre(Glyph::play), 255);
        QCOMPARE(centre(Glyph::stop), 255);
        // The outlines of ring and restart stay at least 5 units, or 10 points, from the centre,
        // so a stroke can't reach the sampled pixel.
        QCOMPARE(centre(Glyph::ring), 0);
        QCOMPARE(centre(Glyph::restart), 0);
    }

    void strokeWidthFollowsSizeAndWeight() {
        // minus at size 48, weight 1: a 3-point line (48 × 1 / 16) across the centre.
        auto coverage = [](double weight) {
            GlyphView view(Glyph::minus, 48, weight);
            view.setForeground(QBrush(Qt::white));
            const QImage image = renderOver(view);
            double sum = 0;
            // Adding up partly covered pixels gives the width even when the edges fall inside a
            // row. A line from 22.5 to 25.5 covers half, one, one and half a pixel, which makes 3.
            // Column 24 is far from the line's ends, so their shape has no effect.
            for (int y = 0; y < image.height(); ++y) {
                sum += grey(image, 24, y) / 255.0;
            }
            return sum;
        };
        QVERIFY(qAbs(coverage(1) - 3.0) < 0.25);
        // 48 × 1.6 / 16 is 4.8, so the weight scales the width in proportion.
        QVERIFY(qAbs(coverage(1.6) - 4.8) < 0.25);
    }

    void zeroSizeDrawsNothing() {
        GlyphView view(Glyph::play, 0, 1);
        // The widget gets 10 × 10 points of its own, so there are pixels to look at although the
        // glyph has size 0.
        view.resize(10, 10);
        const QImage image = renderOver(view);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QCOMPARE(grey(image, x, y), 0);
            }
        }
    }

    void iconTakesItsSizeFromTheFont() {
        const Icon small(Glyph::check, Theme::font(13));
        const Icon large(Glyph::check, Theme::font(44));
        // A wide range instead of an exact number, so small changes in how the size is taken from
        // the font don't break the test.
        QVERIFY(small.width() > 6 && small.width() < 20);
        // The font sizes differ by 44 / 13, about 3.4, so a factor of 3 leaves room for rounding
        // but rules out a fixed size.
        QVERIFY(large.width() > 3 * small.width());
        QCOMPARE(small.width(), small.height());
    }

    void symbolNamesMapToGlyphs() {
        // Neighbouring names show where matching has to stop: stop.circle is stop but stopwatch is
        // ring, and lock.fill is lock but lock.open is ring. A plain prefix test would fail these.
        // Names that match nothing, including ones with the wrong case, fall back to ring.
        const std::vector<std::pair<const char*, Glyph>> cases = {
            {"checkmark.shield.fill", Glyph::shield},
            {"exclamationmark.shield.fill", Glyph::shield},
            {"shield.lefthalf.filled", Glyph::shield},
            {"checkmark.circle.fill", Glyph::check},
            {"checkmark.seal.fill", Glyph::check},
            {"hand.thumbsup.fill", Glyph::check},
            {"xmark.octagon.fill", Glyph::cross},
            {"exclamationmark.triangle.fill", Glyph::alert},
            {"hand.raised", Glyph::alert},
            {"questionmark.circle", Glyph::guide},
            {"info.circle.fill", Glyph::ring},
            {"minus.circle.fill", Glyph::minus},
            {"minus", Glyph::minus},
            {"slider.horizontal.3", Glyph::advanced},
            {"wrench.and.screwdriver.fill", Glyph::advanced},
            {"arrow.clockwise", Glyph::restart},
            {"arrow.triangle.2.circlepath.circle.fill", Glyph::restart},
            {"puzzlepiece.extension.fill", Glyph::box},
            {"shippingbox.fill", Glyph::box},
            {"cpu", Glyph::bolt},
            {"bolt.fill", Glyph::bolt},
            {"bag.fill", Glyph::store},
            {"app.badge", Glyph::store},
            {"chevron.left", Glyph::back},
            {"stop.circle", Glyph::stop},
            {"stop.fill", Glyph::stop},
            {"stopwatch", Glyph::ring},
            {"play.fill", Glyph::play},
            {"play.rectangle", Glyph::play},
            {"hourglass", Glyph::wait},
            {"ellipsis.circle", Glyph::more},
            {"wifi.exclamationmark", Glyph::offline},
            {"square.stack.3d.forward.dottedline.fill", Glyph::frames},
            {"lock.fill", Glyph::lock},
            {"lock.open", Glyph::ring},
            {"list.bullet", Glyph::list},
            {"list.bullet.indent", Glyph::list},
            {"square.and.arrow.up", Glyph::exportGlyph},
            {"square.and.arrow.down.fill", Glyph::setup},
            {"arrow.down.circle", Glyph::setup},
            {"arrow.down.app", Glyph::setup},
            {"stethoscope", Glyph::pulse},
            {"gauge.with.dots.needle.67percent", Glyph::balanced},
            {"battery.100", Glyph::battery},
            {"eye", Glyph::sharp},
            {"eye.slash", Glyph::ring},
            {"trash.fill", Glyph::trash},
            {"doc.text.fill", Glyph::doc},
            {"gamecontroller.fill", Glyph::library},
            {"square.grid.2x2", Glyph::library},
            {"laptopcomputer", Glyph::mac},
            {"plus", Glyph::add},
            {"plus.circle.fill", Glyph::add},
            {"", Glyph::ring},
            {"Checkmark", Glyph::ring},
            {"PLUS", Glyph::ring},
            {"fill", Glyph::ring},
        };
        for (const auto& [name, glyph] : cases) {
            QVERIFY2(glyphFromSymbolName(name) == glyph, name);
        }
        // Every glyph but ring is reachable by some name.
        std::set<Glyph> reached;
        // The set drops repeated glyphs, so its size is the number of different ones reached. A
        // new glyph therefore needs a name in cases as well as a row in the drawing table.
        for (const auto& [name, glyph] : cases) {
            reached.insert(glyph);
        }
        QCOMPARE(reached.size(), allGlyphs.size());
    }
};

QTEST_MAIN(GlyphTests)
#include "GlyphTests.moc"
