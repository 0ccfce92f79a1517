/*
 * Turns an icon value into a vector path, paints it, and picks an icon for a symbol name. A caller
 * holding a name starts at glyphFromSymbolName and hands the result to paintGlyph, which asks
 * glyphPath for the outline. glyphPath draws through a GridPath that maps grid coordinates onto
 * the target rectangle, so the shapes hold no pixel values. Nothing is kept between calls. A new
 * enumerator needs a name at the same position in glyphName, a case in glyphPath and, if a symbol
 * leads to it, a rule in glyphFromSymbolName.
 */
#include "NuvikApp/Kit/Glyph.h"

#include "NuvikApp/Kit/CardStyle.h"

#include <QPainter>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace nuvik {

namespace {

// Builds a drawing in grid units about the rectangle's centre, y downwards.
class GridPath {
public:
    // One unit is the shorter side divided by 24: a 48 × 30 rectangle gives 1.25 pixels per unit,
    // and the spare width is split evenly left and right. Using one unit for both axes keeps
    // circles round.
    explicit GridPath(const QRectF& rect)
        : u_(std::min(rect.width(), rect.height()) / 24.0), cx_(rect.center().x()), cy_(rect.center().y()) {}

    // In that 48 × 30 rectangle at the origin the centre is (24, 15), so grid point (-9, -5) lands
    // on (12.75, 8.75).
    QPointF at(double x, double y) const { return {cx_ + x * u_, cy_ + y * u_}; }

    // The first point opens a new subpath, so successive calls add separate strokes to the same
    // path. `closed` adds the edge back to the first point and makes that corner a join instead of
    // two line ends.
    void polyline(std::initializer_list<QPointF> points, bool closed = false) {
        bool first = true;
        for (const QPointF& p : points) {
            if (first) {
                path_.moveTo(at(p.x(), p.y()));
                first = false;
            } else {
                path_.lineTo(at(p.x(), p.y()));
            }
        }
        if (closed) {
            path_.closeSubpath();
        }
    }
    void moveTo(double x, double y) { path_.moveTo(at(x, y)); }
    void lineTo(double x, double y) { path_.lineTo(at(x, y)); }
    void curveTo(QPointF end, QPointF c1, QPointF c2) {
        // The end point comes first in this method's arguments, while cubicTo takes it last, after
        // both control points.
        path_.cubicTo(at(c1.x(), c1.y()), at(c2.x(), c2.y()), at(end.x(), end.y()));
    }
    void close() { path_.closeSubpath(); }
    void roundedRect(double x0, double y0, double w, double h, double r) {
        // The corner is a position and goes through at(); width, height and radius are lengths, so
        // they are scaled but not shifted to the centre.
        path_.addPath(continuousRoundedRect(QRectF(at(x0, y0), QSizeF(w * u_, h * u_)), r * u_));
    }
    void circle(double x, double y, double r) { path_.addEllipse(at(x, y), r * u_, r * u_); }
    // Angles in degrees from +x towards +y (clockwise on screen), running through increasing angles.
    // Joined to an open subpath by a straight segment; otherwise it starts a new one.
    void arc(double x, double y, double r, double from, double to, bool join) {
        const QRectF box(at(x - r, y - r), QSizeF(2 * r * u_, 2 * r * u_));
        if (!join) {
            // Qt counts arc angles counter-clockwise, so the clockwise angles used here change
            // sign. Without this move, arcTo would draw a line from the current position to the
            // start of the arc.
            path_.arcMoveTo(box, -from);
        }
        // The sweep is negated too: from -60 to 240 becomes a start of 60 and a sweep of -300,
        // which runs clockwise on screen.
        path_.arcTo(box, -from, -(to - from));
    }

    // Moves the path out, so it has to be the last call on this object.
    QPainterPath take() { return std::move(path_); }

private:
    double u_, cx_, cy_;
    QPainterPath path_;
};

} // namespace

// Uses the enumerator's value as an index without a range check, so the argument must be a
// declared enumerator.
std::string_view glyphName(Glyph glyph) {
    // The order must match the enum exactly. A missing entry at the end would still compile and
    // give an empty name, and a swapped pair would mislabel two glyphs.
    static constexpr std::array<std::string_view, 32> names = {
        "library", "setup", "advanced", "add",   "play",  "stop",   "restart", "more",  "back",   "battery", "balanced",
        "sharp",   "store", "check",    "alert", "guide", "shield", "lock",    "trash", "minus",  "export",  "bolt",
        "box",     "wait",  "offline",  "doc",   "pulse", "cross",  "ring",    "list",  "frames", "mac"};
    return names[static_cast<std::size_t>(glyph)];
}

QPainterPath glyphPath(Glyph glyph, const QRectF& rect) {
    GridPath g(rect);
    // There is no default, so compilers that check enum switches can report a glyph without a
    // case. A value with no case yields an empty path.
    switch (glyph) {
    case Glyph::library:
        g.roundedRect(-9, -5, 5, 11, 1.2);
        g.roundedRect(-2.5, -8, 6, 16, 1.4);
        g.roundedRect(5, -5, 4, 11, 1.2);
        break;
    case Glyph::setup:
        g.polyline({{0, -9}, {0, 2}});
        g.polyline({{-4, -1.5}, {0, 2.5}, {4, -1.5}});
        g.polyline({{-8, 3}, {-8, 8}, {8, 8}, {8, 3}});
        break;
    case Glyph::advanced:
        g.polyline({{-9, -4}, {9, -4}});
        g.polyline({{-9, 4}, {9, 4}});
        g.roundedRect(1, -6.5, 5, 5, 1);
        g.roundedRect(-6, 1.5, 5, 5, 1);
        break;
    case Glyph::add:
        g.polyline({{0, -7}, {0, 7}});
        g.polyline({{-7, 0}, {7, 0}});
        break;
    case Glyph::play:
        g.polyline({{-4.5, -7.5}, {7.5, 0}, {-4.5, 7.5}}, true);
        break;
    case Glyph::stop:
        g.roundedRect(-6, -6, 12, 12, 2);
        break;
    case Glyph::restart:
        // Starts at about (3.5, -6.1) and runs 300 degrees clockwise to (-3.5, -6.1), leaving a 60
        // degree gap at the top. The arrowhead below has its corner near the start point.
        g.arc(0, 0, 7, -60, 240, false);
        g.polyline({{3.5, -9.5}, {3.5, -5.5}, {-0.5, -5.5}});
        break;
    case Glyph::more:
        g.circle(-6, 0, 1.2);
        g.circle(0, 0, 1.2);
        g.circle(6, 0, 1.2);
        break;
    case Glyph::back:
        g.polyline({{2, -7}, {-5, 0}, {2, 7}});
        break;
    case Glyph::battery:
        // From 90 (bottom) through 180 (left) to 270 (top): the left half of a circle, which the
        // vertical line then closes off.
        g.arc(0, 0, 7.5, 90, 270, false);
        g.polyline({{0, -7.5}, {0, 7.5}});
        break;
    case Glyph::balanced:
        g.circle(0, 0, 7.5);
        g.polyline({{-7.5, 0}, {7.5, 0}});
        break;
    case Glyph::sharp:
        g.polyline({{0, -8.5}, {8.5, 0}, {0, 8.5}, {-8.5, 0}}, true);
        g.polyline({{0, -3.5}, {3.5, 0}, {0, 3.5}, {-3.5, 0}}, true);
        break;
    case Glyph::store:
        g.roundedRect(-8, -4, 16, 12, 2);
        g.moveTo(-3.5, -4);
        // The control points at y = -9.5 pull the curve but are not reached: its top is at y =
        // -8.125.
        g.curveTo({3.5, -4}, {-3.5, -9.5}, {3.5, -9.5});
        break;
    case Glyph::check:
        g.polyline({{-7, 0.5}, {-2, 5.5}, {7, -5}});
        break;
    case Glyph::alert:
        g.polyline({{0, -8}, {9, 8}, {-9, 8}}, true);
        g.polyline({{0, -2}, {0, 2.5}});
        // A segment of 0.2 units: the round caps in paintGlyph turn it into a dot about as wide as
        // the stroke. The guide glyph gets its dot the same way.
        g.polyline({{0, 5}, {0, 5.2}});
        break;
    case Glyph::guide:
        g.circle(0, 0, 8);
        g.moveTo(-2.5, -2.5);
        g.curveTo({0, 1.5}, {-2.5, -5.5}, {3.5, -4.5});
        g.polyline({{0, 4.5}, {0, 4.7}});
        break;
    case Glyph::shield:
        g.moveTo(0, -9);
        g.lineTo(7.5, -6);
        g.lineTo(7.5, -0.5);
        // Two mirrored curves meet at the bottom tip (0, 9), the second running back up the left
        // side. Changing one side means changing the other with its x signs flipped.
        g.curveTo({0, 9}, {7.5, 4}, {4, 7.5});
        g.curveTo({-7.5, -0.5}, {-4, 7.5}, {-7.5, 4});
        g.lineTo(-7.5, -6);
        g.close();
        break;
    case Glyph::lock:
        g.roundedRect(-7, -1, 14, 9.5, 2);
        g.moveTo(-4, -1);
        g.lineTo(-4, -4);
        g.curveTo({4, -4}, {-4, -9.5}, {4, -9.5});
        g.lineTo(4, -1);
        break;
    case Glyph::trash:
        g.polyline({{-8, -5.5}, {8, -5.5}});
        g.polyline({{-2.5, -5.5}, {-2.5, -8.5}, {2.5, -8.5}, {2.5, -5.5}});
        g.polyline({{-6, -5.5}, {-5, 8.5}, {5, 8.5}, {6, -5.5}});
        break;
    case Glyph::minus:
        g.polyline({{-7, 0}, {7, 0}});
        break;
    case Glyph::exportGlyph:
        g.polyline({{0, 3}, {0, -8.5}});
        g.polyline({{-4, -4.5}, {0, -8.5}, {4, -4.5}});
        g.polyline({{-8, 1}, {-8, 8}, {8, 8}, {8, 1}});
        break;
    case Glyph::bolt:
        g.polyline({{1.5, -9.5}, {-6.5, 1.5}, {-0.5, 1.5}, {-1.5, 9.5}, {6.5, -1.5}, {0.5, -1.5}}, true);
        break;
    case Glyph::box:
        g.polyline({{0, -9}, {8, -4.5}, {8, 4.5}, {0, 9}, {-8, 4.5}, {-8, -4.5}}, true);
        g.polyline({{-8, -4.5}, {0, 0}, {8, -4.5}});
        g.polyline({{0, 0}, {0, 9}});
        break;
    case Glyph::wait:
        g.polyline({{-6, -8.5}, {6, -8.5}});
        g.polyline({{-6, 8.5}, {6, 8.5}});
        g.polyline({{-4.5, -8.5}, {4.5, 8.5}});
        g.polyline({{4.5, -8.5}, {-4.5, 8.5}});
        break;
    case Glyph::offline:
        g.arc(0, 7, 13, -135, -45, false);
        g.arc(0, 7, 8, -135, -45, true);
        g.polyline({{-8, -8}, {8, 8}});
        break;
    case Glyph::doc:
        g.polyline({{-6, -9}, {2, -9}, {6.5, -4.5}, {6.5, 9}, {-6, 9}}, true);
        g.polyline({{-3, 0}, {3.5, 0}});
        g.polyline({{-3, 4}, {3.5, 4}});
        break;
    case Glyph::pulse:
        g.polyline({{-9.5, 0}, {-5, 0}, {-2.5, -6}, {2, 7}, {4.5, 0}, {9.5, 0}});
        break;
    case Glyph::cross:
        g.polyline({{-6, -6}, {6, 6}});
        g.polyline({{6, -6}, {-6, 6}});
        break;
    case Glyph::ring:
        g.circle(0, 0, 7);
        break;
    case Glyph::list:
        for (const double y : {-6.0, 0.0, 6.0}) {
            g.polyline({{-3, y}, {8, y}});
            g.polyline({{-8, y}, {-7, y}});
        }
        break;
    case Glyph::frames:
        g.roundedRect(-9, -5, 11, 11, 1.5);
        g.polyline({{5, -5}, {5, 6}});
        g.polyline({{8.5, -3.5}, {8.5, 4.5}});
        break;
    case Glyph::mac:
        g.roundedRect(-8, -7.5, 16, 11, 1.5);
        g.polyline({{-10, 7.5}, {10, 7.5}});
        break;
    }
    return g.take();
}

bool glyphIsFilled(Glyph glyph) { return glyph == Glyph::play || glyph == Glyph::stop; }

void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& square, double weight, const QBrush& brush) {
    const double size = std::min(square.width(), square.height());
    // An empty square has no scale to draw at, and returning here comes before save(), so the
    // painter's state stack stays balanced.
    if (size <= 0) {
        return;
    }
    const QPainterPath path = glyphPath(glyph, square);
    // The antialiasing hint is the one painter setting changed here, and restore() gives the
    // caller's value back. The brush and pen are passed directly to the path calls.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (glyphIsFilled(glyph)) {
        painter.fillPath(path, brush);
    }
    // A size of 20 with weight 1.6 gives a width of 2. The stroke is centred on the path, so half
    // of it lies outside the outline, also around the filled glyphs.
    QPen pen(brush, size * weight / 16.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
    painter.restore();
}

// Rules are tried from top to bottom and the first match wins, so a broad rule must stand below
// the narrower ones it would swallow.
Glyph glyphFromSymbolName(std::string_view symbolName) {
    std::string name(symbolName);
    static constexpr std::string_view fill = ".fill";
    // Removes the suffix wherever it occurs, so "trash.fill" meets the exact rule for "trash". The
    // search resumes at the cut because the remaining text has moved up to that position.
    for (std::size_t at = name.find(fill); at != std::string::npos; at = name.find(fill, at)) {
        name.erase(at, fill.size());
    }
    // A view into `name`, which must therefore stay unchanged from here on.
    const std::string_view n = name;
    // `is` needs the whole name to match, `starts` only its beginning: "battery.100" meets a
    // prefix rule, while "trash.slash" misses the exact "trash" and ends as the ring.
    const auto is = [&](std::initializer_list<std::string_view> options) {
        return std::any_of(options.begin(), options.end(), [&](std::string_view o) { return n == o; });
    };
    const auto starts = [&](std::string_view prefix) { return n.starts_with(prefix); };

    // Tested first and anywhere in the name: "checkmark.shield" would otherwise be taken by the
    // checkmark prefix, and "exclamationmark.shield" by the alert one.
    if (n.find("shield") != std::string_view::npos)
        return Glyph::shield;
    if (starts("checkmark") || is({"hand.thumbsup"}))
        return Glyph::check;
    if (starts("exclamationmark") || is({"hand.raised"}))
        return Glyph::alert;
    if (starts("questionmark"))
        return Glyph::guide;
    if (starts("xmark"))
        return Glyph::cross;
    if (is({"minus.circle", "minus"}))
        return Glyph::minus;
    if (is({"slider.horizontal.3", "wrench.and.screwdriver"}))
        return Glyph::advanced;
    if (starts("arrow.triangle.2.circlepath") || is({"arrow.clockwise"}))
        return Glyph::restart;
    if (starts("puzzlepiece") || is({"shippingbox"}))
        return Glyph::box;
    if (is({"cpu", "bolt"}))
        return Glyph::bolt;
    if (is({"bag", "app.badge"}))
        return Glyph::store;
    if (is({"chevron.left"}))
        return Glyph::back;
    if (is({"stop", "stop.circle"}))
        return Glyph::stop;
    if (starts("play"))
        return Glyph::play;
    if (is({"hourglass"}))
        return Glyph::wait;
    if (starts("ellipsis"))
        return Glyph::more;
    if (starts("wifi"))
        return Glyph::offline;
    if (starts("square.stack"))
        return Glyph::frames;
    if (is({"lock"}))
        return Glyph::lock;
    if (is({"list.bullet.indent", "list.bullet"}))
        return Glyph::list;
    if (is({"square.and.arrow.up"}))
        return Glyph::exportGlyph;
    if (is({"square.and.arrow.down", "arrow.down.circle", "arrow.down.app"}))
        return Glyph::setup;
    if (is({"stethoscope"}))
        return Glyph::pulse;
    if (starts("gauge"))
        return Glyph::balanced;
    if (starts("battery"))
        return Glyph::battery;
    if (is({"eye"}))
        return Glyph::sharp;
    if (is({"trash"}))
        return Glyph::trash;
    if (starts("doc"))
        return Glyph::doc;
    if (is({"gamecontroller", "square.grid.2x2"}))
        return Glyph::library;
    if (is({"laptopcomputer"}))
        return Glyph::mac;
    if (is({"plus", "plus.circle"}))
        return Glyph::add;
    return Glyph::ring;
}

} // namespace nuvik
