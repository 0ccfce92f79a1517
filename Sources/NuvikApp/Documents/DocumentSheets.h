// The three read-only document sheets: the terms of use, the open-source licences and the graphics
// guide worked out for the display's refresh rate. They share one frame, a header and a bottom bar
// whose Done button (also Return) accepts the dialog; the shell clears its sheet state when it closes.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace nuvik {

// The body of the terms sheet; the first-run wizard shows it in its own scroll view.
class TermsText : public QWidget {
    Q_OBJECT
public:
    explicit TermsText(QWidget* parent = nullptr);
};

class DocumentSheet : public QDialog {
    Q_OBJECT
public:
    QPushButton* doneButton() const { return done_; }

protected:
    DocumentSheet(const QString& symbol, const QString& title, const QString& subtitle, QSize size, QWidget* parent);
    // Puts the body into the scroll view and finishes the bottom bar.
    void finish(QWidget* body, const QString& note);

private:
    QVBoxLayout* frame_;
    QPushButton* done_ = nullptr;
};

class TermsSheet : public DocumentSheet {
    Q_OBJECT
public:
    explicit TermsSheet(QWidget* parent = nullptr);
};

class LicencesSheet : public DocumentSheet {
    Q_OBJECT
public:
    explicit LicencesSheet(QWidget* parent = nullptr);
};

class GraphicsGuideSheet : public DocumentSheet {
    Q_OBJECT
public:
    // The refresh rate is read once, when the sheet is built; the shell builds a new sheet each time.
    explicit GraphicsGuideSheet(QWidget* parent = nullptr, std::function<int()> refreshRate = {});
    int stepCount() const { return steps_; }

private:
    int steps_ = 0;
};

} // namespace nuvik
