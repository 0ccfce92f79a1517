// The application's own action buttons: a filled capsule for the main action and a faint outlined
// capsule for secondary ones; and the small upper-case caption that labels panels and cards.
#pragma once

#include "NuvikApp/Kit/Glyph.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>

#include <optional>

namespace nuvik {

// Shared by both capsules: an optional glyph before the title, and a hit area of the capsule only.
class CapsuleButtonBase : public QPushButton {
    Q_OBJECT
public:
    CapsuleButtonBase(const QString& title, QWidget* parent);
    void setGlyph(std::optional<Glyph> glyph);
    std::optional<Glyph> glyph() const { return glyph_; }

protected:
    bool hitButton(const QPoint& pos) const override;
    QSize capsuleSizeHint(const QFont& font, double padding, double height) const;
    // Draws the glyph and title centred in `area` with `colour`.
    void paintLabel(QPainter& painter, const QRectF& area, const QFont& font, const QColor& colour) const;

private:
    std::optional<Glyph> glyph_;
};

class PrimaryCapsule : public CapsuleButtonBase {
    Q_OBJECT
public:
    explicit PrimaryCapsule(const QString& title, const QColor& tint = QColor(), QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    // White on the negative tint, dark ink on any other.
    static QColor labelColour(const QColor& tint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
};

class GhostCapsule : public CapsuleButtonBase {
    Q_OBJECT
public:
    explicit GhostCapsule(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Shows its text in capitals with wide letter spacing; the text itself is kept as given.
class Kicker : public QLabel {
    Q_OBJECT
public:
    explicit Kicker(const QString& text, QWidget* parent = nullptr);
};

} // namespace nuvik
