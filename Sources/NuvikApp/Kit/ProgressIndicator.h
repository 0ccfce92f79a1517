// The small spinning indicator of work whose length is unknown, in three sizes.
#pragma once

#include <QTimer>
#include <QWidget>

namespace nuvik {

class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Size { mini, small, regular };

    explicit ProgressIndicator(Size size = Size::small, QWidget* parent = nullptr);
    static int diameter(Size size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Size size_;
    int phase_ = 0;
    QTimer timer_;
};

} // namespace nuvik
