// One diagnostic finding with its severity symbol: title, detail, the suggestion when there is one and
// the evidence cut after two lines. The fix buttons belong to the views that hold the row.
#pragma once

#include "NuvikApp/Kit/Glyph.h"
#include "NuvikCore/Diagnostics/DiagnosticFinding.h"

#include <QColor>
#include <QWidget>

namespace nuvik {

class ElidedLabel;
class Icon;

// Wrapped plain text that shows at most `maxLines` lines; the rest is cut.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // The lines shown at `width`.
    int visibleLineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int maxLines_;
};

// The finding as a row beside its fix buttons shows it; without buttons (`fixesShown` false) a
// suggestion that points at fixes below says what to do instead.
DiagnosticFinding findingAsShown(const DiagnosticFinding& finding, bool fixesShown);

class FindingRow : public QWidget {
    Q_OBJECT
public:
    explicit FindingRow(const DiagnosticFinding& finding, QWidget* parent = nullptr);
    void setFinding(const DiagnosticFinding& finding);
    const DiagnosticFinding& finding() const { return finding_; }
    // The text lines the row shows: title, detail, then the suggestion and the evidence when present.
    int shownLineCount() const;

    static const char* symbolName(DiagnosticFinding::Severity severity);
    static QColor colour(DiagnosticFinding::Severity severity);

private:
    DiagnosticFinding finding_;
    Icon* icon_;
    ElidedLabel* title_;
    ElidedLabel* detail_;
    ElidedLabel* suggestion_;
    ClampedText* evidence_;
};

} // namespace nuvik
