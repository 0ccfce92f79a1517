// The About window's content, and the small "by DOVEK" badge made from the maker's mark.
#pragma once

#include <QDate>
#include <QWidget>

#include <functional>

class QLabel;

namespace nuvik {

class DovekWireframe;

class MadeByDovek : public QWidget {
    Q_OBJECT
public:
    explicit MadeByDovek(double size, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
};

class AboutNuvikView : public QWidget {
    Q_OBJECT
public:
    explicit AboutNuvikView(QWidget* parent = nullptr);

    // "© <year> Dovek"
    static QString footerText(const QDate& today);
    // Tests set the day the footer is shown for.
    void setToday(std::function<QDate()> today);
    QString footer() const;
    DovekWireframe* wireframe() const { return wireframe_; }

Q_SIGNALS:
    // "Check for Updates": the shell opens the update window and starts a check.
    void checkForUpdatesRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshFooter();

    std::function<QDate()> today_;
    QLabel* footer_;
    DovekWireframe* wireframe_;
};

} // namespace nuvik
