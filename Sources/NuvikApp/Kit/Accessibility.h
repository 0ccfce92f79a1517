// What a screen reader is told of the views the app paints itself: the words a sighted user reads
// from them, as a static text or, for a card that opens something, a button; and nothing of a
// glyph, which is decoration (the label or button around it carries the words).
#pragma once

class QAbstractButton;
class QString;
class QWidget;

namespace nuvik {

enum class Spoken {
    hidden, // decoration: a glyph, the maker's mark drawing
    text,   // painted words; its accessible name holds them whole
    card,   // a painted card that opens something: a button whose press emits its `selected()` signal
};

// Call in the view's constructor, before anything asks about it; the view keeps its accessible name
// up to date itself.
void setSpoken(QWidget& view, Spoken kind);

// An icon-only button's words: the tooltip a pointer shows and the name a screen reader says.
void setIconButtonHelp(QAbstractButton& button, const QString& help);

} // namespace nuvik
