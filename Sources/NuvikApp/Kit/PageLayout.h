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
