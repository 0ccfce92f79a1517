// The card every section of the Setup page is drawn with: a glyph, a title, a coloured status
// capsule and free content.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "NuvikApp/Kit/CardStyle.h"

class QLabel;
class QVBoxLayout;

namespace nuvik {

class Icon;

// A short status on a faint capsule of its colour: green when ready, amber when not.
class StatusCapsule : public QWidget {
    Q_OBJECT
public:
    explicit StatusCapsule(const QString& text = {}, bool ready = false, QWidget* parent = nullptr);
    void setStatus(const QString& text, bool ready);
    QString text() const { return text_; }
    bool ready() const { return ready_; }
    static QColor colour(bool ready);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool ready_;
};

class SetupCard : public Card {
    Q_OBJECT
public:
    SetupCard(const QString& symbol, const QString& title, const QString& status, bool ready,
              QWidget* parent = nullptr);
    void setStatus(const QString& status, bool ready);
    QString title() const;
    StatusCapsule* statusCapsule() const { return status_; }
    // Where the caller's content goes, under the header row, 10 points apart.
    QVBoxLayout* content() const { return content_; }

private:
    QLabel* title_;
    StatusCapsule* status_;
    QVBoxLayout* content_;
};

} // namespace nuvik
