// The pieces the Setup and Advanced pages are laid out with: a wrapped text in one of the text
// styles, the scrolling column of cards under a page header, and a hairline divider.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QScrollArea>

#include <optional>

#include "NuvikApp/Kit/Theme.h"

class QVBoxLayout;

namespace nuvik {

// Plain, wrapped text in a style and colour; `weight` overrides the style's weight when given.
QLabel* textLabel(const QString& text, Theme::TextStyle style, const QColor& colour = Color::textPrimary,
                  std::optional<QFont::Weight> weight = std::nullopt);
// The same, not wrapped.
QLabel* lineLabel(const QString& text, Theme::TextStyle style, const QColor& colour = Color::textPrimary,
                  std::optional<QFont::Weight> weight = std::nullopt);

// A 1-point line in the card stroke colour at `opacity` of its own.
QFrame* hairline(double opacity = 1.0);

// A vertical scroll view (indicators shown) of one column aligned to the leading edge, 18 points
// between its items and a 28-point margin; the header goes in first and spans the margin.
class ScrollPage : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollPage(QWidget* parent = nullptr);
    // Placed above the column, without the column's side margins.
    void setHeader(QWidget* header);
    void addItem(QWidget* item);
    QVBoxLayout* column() const { return column_; }
    // The widget the scroll view holds.
    QWidget* body() const { return body_; }

private:
    QWidget* body_;
    QVBoxLayout* outer_;
    QVBoxLayout* column_;
};

} // namespace nuvik

#include <QIcon>
#include <QStringList>

#include <functional>

#include "NuvikApp/Kit/Glyph.h"

namespace nuvik {

// A platform button icon drawn from one of our glyphs.
QIcon glyphIcon(Glyph glyph, const QColor& colour = Color::textPrimary, int size = 14);

// A question asked in a modal message box before a destructive or downloading action.
struct ConfirmationRequest {
    QString title;
    QString message;
    // In order; the one at `cancelIndex` is the cancel choice, a `destructiveIndex` one is drawn red.
    QStringList buttons;
    int cancelIndex = -1;
    int destructiveIndex = -1;
};

// The index of the chosen button; `cancelIndex` when the box is dismissed.
int askConfirmation(QWidget* parent, const ConfirmationRequest& request);
// Tests answer instead of a person; an empty function restores the message box.
void setConfirmationHook(std::function<int(const ConfirmationRequest&)> hook);

} // namespace nuvik
