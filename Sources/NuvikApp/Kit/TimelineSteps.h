// A row of stops joined by a line that draws itself to the current step, with a softly breathing
// halo behind the current stop. Stops already passed can show a check mark.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace nuvik {

class TimelineSteps : public QWidget {
    Q_OBJECT
public:
    struct Stop {
        int id = 0; // the stop's position from 0, in display order
        QString label;
        std::optional<QString> title;
        std::optional<QString> detail;
    };

    TimelineSteps(std::vector<Stop> stops, int current, bool ticks, double dot, QWidget* parent = nullptr);
    ~TimelineSteps() override;

    void setCurrent(int current);
    int current() const { return current_; }
    // How far the line is drawn, in stops.
    double drawn() const { return drawn_; }
    // The halo's opacity now: between 0.05 and 0.14 while it breathes.
    double haloOpacity() const;
    bool isHaloBreathing() const;
    // The running line animation's length in milliseconds, or 0.
    int lineAnimationDuration() const;

    // dot + 8 + 14, + 22 with any title, + 34 with any detail.
    static double contentHeight(const std::vector<Stop>& stops, double dot);
    // 0.45 + 0.35 × |to − from| seconds, in milliseconds.
    static int moveDuration(double from, double to);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Where the current stop's halo is drawn.
    QRect haloRect() const;
    void animateTo(int target);
    void setDrawn(double drawn);
    // "Step 2 of 4: Terms", for a screen reader.
    void describeCurrent();
    double fillOf(std::size_t index) const;

    std::vector<Stop> stops_;
    int current_;
    bool ticks_;
    double dot_;
    double drawn_ = 0;
    double haloPhase_ = 0;
    bool shown_ = false;
    bool motionReduced_ = false; // read when a move starts
    std::vector<double> fills_;
    std::vector<bool> reached_;
    std::unique_ptr<QVariantAnimation> line_;
    std::unique_ptr<QVariantAnimation> halo_;
    std::vector<std::unique_ptr<QVariantAnimation>> dots_;
};

} // namespace nuvik
