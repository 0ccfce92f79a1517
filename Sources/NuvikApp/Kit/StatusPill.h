// Small capsules that show one record in the application's look: a game's launch state and whether
// a runtime offers a graphics backend.
#pragma once

#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

#include <QColor>
#include <QWidget>

namespace nuvik {

// A dot in the state's colour and the state's summary in capitals, on a dark capsule.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(LaunchState state = {}, QWidget* parent = nullptr);
    void setState(const LaunchState& state);
    const LaunchState& state() const { return state_; }
    QString text() const;

    static QColor dotColour(const LaunchState& state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LaunchState state_;
};

// "Available", "Experimental" or "Unavailable" on a faint capsule of the status's colour; the reason
// is not shown.
class CapabilityTag : public QWidget {
    Q_OBJECT
public:
    explicit CapabilityTag(CapabilityStatus status = CapabilityStatus::available(), QWidget* parent = nullptr);
    void setStatus(const CapabilityStatus& status);
    const CapabilityStatus& status() const { return status_; }

    static QString label(const CapabilityStatus& status);
    static QColor colour(const CapabilityStatus& status);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CapabilityStatus status_;
};

} // namespace nuvik
