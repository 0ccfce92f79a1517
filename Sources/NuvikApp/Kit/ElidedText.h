// Text that never widens what holds it: a label that wraps onto at most a few lines (or one) and
// elides the rest, with the whole text in a tooltip when it is cut; and the same for a picker's rows.
// Names come from folders and users, and one of 300 characters must not push a page off its window.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;

namespace nuvik {

// The lines `text` takes at `width` in `font`: wrapped at spaces, a word too long for a line broken
// anywhere. With more than `maxLines` lines (0: no limit) the last one shown is elided with `mode`.
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines,
                        Qt::TextElideMode mode = Qt::ElideRight);

// One line elided in the middle by default; `setMaximumLines` lets it wrap.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColour(const QColor& colour);
    QString text() const { return text_; }
    // 1 by default; 0 wraps onto as many lines as the text needs. Several lines elide at their end.
    void setMaximumLines(int lines);
    void setElideMode(Qt::TextElideMode mode);
    void setAlignment(Qt::Alignment alignment);
    // The lines as drawn at the current width.
    QStringList shownLines() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();

    QString text_;
    QColor colour_;
    int maxLines_ = 1;
    Qt::TextElideMode mode_ = Qt::ElideMiddle;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// The picker takes the room of about `characters` characters, whatever its rows hold: a long row
// shows elided, and every row keeps its whole text in a tooltip.
void elideLongItems(QComboBox& picker, int characters = 24);

} // namespace nuvik
