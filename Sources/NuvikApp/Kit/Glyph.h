// The application's own 32 line icons, drawn from a 24-unit grid, and the mapping from the platform
// symbol names the views are written with to these glyphs.
#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QRectF>

#include <array>
#include <string_view>

class QPainter;

namespace nuvik {

enum class Glyph {
    library,
    setup,
    advanced,
    add,
    play,
    stop,
    restart,
    more,
    back,
    battery,
    balanced,
    sharp,
    store,
    check,
    alert,
    guide,
    shield,
    lock,
    trash,
    minus,
    exportGlyph, // `export` is a C++ keyword
    bolt,
    box,
    wait,
    offline,
    doc,
    pulse,
    cross,
    ring,
    list,
    frames,
    mac,
};

inline constexpr std::array<Glyph, 32> allGlyphs = {
    Glyph::library, Glyph::setup, Glyph::advanced, Glyph::add,      Glyph::play,  Glyph::stop,  Glyph::restart,
    Glyph::more,    Glyph::back,  Glyph::battery,  Glyph::balanced, Glyph::sharp, Glyph::store, Glyph::check,
    Glyph::alert,   Glyph::guide, Glyph::shield,   Glyph::lock,     Glyph::trash, Glyph::minus, Glyph::exportGlyph,
    Glyph::bolt,    Glyph::box,   Glyph::wait,     Glyph::offline,  Glyph::doc,   Glyph::pulse, Glyph::cross,
    Glyph::ring,    Glyph::list,  Glyph::frames,   Glyph::mac};

std::string_view glyphName(Glyph glyph);

// The glyph's drawing for a rectangle: the 24-unit grid centred in it, scaled by its shorter side.
QPainterPath glyphPath(Glyph glyph, const QRectF& rect);
// Play and stop are filled behind their stroke; every other glyph is stroke only.
bool glyphIsFilled(Glyph glyph);
// Strokes (and fills) the glyph in `square`; the stroke is the square's side × weight / 16 wide.
void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& square, double weight, const QBrush& brush);

// The glyph drawn for a platform symbol name; `ring` when no rule knows the name.
Glyph glyphFromSymbolName(std::string_view symbolName);

} // namespace nuvik
