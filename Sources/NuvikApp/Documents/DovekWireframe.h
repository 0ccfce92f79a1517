// The maker's mark drawing itself: its four outlines stroked in and erased again on a six-second
// cycle, each a quarter second after the one before, on a hatched plate with a dashed border. The
// phase follows the clock, so two wireframes on screen move in step; with reduced motion the mark
// stands complete.
#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QVariantAnimation;

namespace nuvik {

class DovekWireframe : public QWidget {
    Q_OBJECT
public:
    DovekWireframe(double lineWidth, double scale, QWidget* parent = nullptr);
    ~DovekWireframe() override;

    // The ease-in-out timing curve through (0.65, 0) and (0.35, 1), solved by 24 bisection steps.
    static double ease(double x);
    // The part's stroke as fractions [from, to] of its length at `t` seconds since 1 January 2001.
    static std::pair<double, double> trim(int part, double t);
    // The x at which each hatching line starts on a w × h plate.
    static std::vector<double> hatchStarts(double w, double h);
    // The side of the square the mark is drawn in on a w × h plate.
    static double markSide(double w, double h, double scale);
    // Seconds since 1 January 2001; tests set their own clock.
    void setClock(std::function<double()> clock);
    bool isAnimating() const;
    // Where the mark is drawn: the only part that changes from frame to frame.
    QRectF markRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using Trims = std::vector<std::pair<double, double>>;

    const QPixmap& plate();
    // The trims at the clock's time, or every outline complete when motion is reduced.
    Trims trimsNow() const;
    // Where the mark's artboard lands in the widget.
    QTransform placement() const;
    // What has to be repainted to go from one set of trims to the other: only the stretches of the
    // outlines whose ends moved.
    QRegion changed(const Trims& before, const Trims& after) const;
    void tick();

    double lineWidth_;
    double scale_;
    std::function<double()> clock_;
    bool still_ = false; // reduced motion, read when the view shows
    std::unique_ptr<QVariantAnimation> ticker_;
    QPixmap plate_; // the hatching and border at the current size
    Trims shown_;   // what the screen shows: painting draws these, not the clock's time
};

} // namespace nuvik
