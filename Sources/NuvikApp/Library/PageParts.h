// Small pieces the library and game pages share: plain labels in the theme's styles, the spinner of
// work in progress, the notice card of the game page and the progress capsule of the library.
#pragma once

#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/Glyph.h"
#include "NuvikApp/Kit/GlyphView.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <filesystem>

class QHBoxLayout;
class QVBoxLayout;
class QTimer;

namespace nuvik {

// A plain-text label in `font` and `colour`; `wrap` lets it take as many lines as it needs.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, bool wrap = false,
                  QWidget* parent = nullptr);
// A path as the user sees it: the home folder reads "~".
QString shownPath(const std::filesystem::path& path);

// A small turning arc: indeterminate progress.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QTimer* timer_;
};

// The game page's notice: a 26-point icon column, a headline over a secondary callout text, then
// whatever the notice puts after it; padded 16 in the card style.
class NoticeCard : public Card {
    Q_OBJECT
public:
    NoticeCard(Glyph glyph, double radius = 18, QWidget* parent = nullptr);
    Icon* icon() const { return icon_; }
    QLabel* headline() const { return headline_; }
    QLabel* text() const { return text_; }
    // The text column, for rows below the text.
    QVBoxLayout* column() const { return column_; }
    // The row, for controls after the text column.
    QHBoxLayout* row() const { return row_; }
    void setTexts(const QString& headline, const QString& text);

private:
    Icon* icon_;
    QLabel* headline_;
    QLabel* text_;
    QVBoxLayout* column_;
    QHBoxLayout* row_;
};

// A spinner and a wrapping secondary text in the card style.
class ProgressCapsule : public Card {
    Q_OBJECT
public:
    ProgressCapsule(const QString& text, double radius, int padding, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);

private:
    QLabel* text_;
};

} // namespace nuvik
