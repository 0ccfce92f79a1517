// The frame every page shares: the large page heading, the titled card that groups content, and the
// centred placeholder for a page with nothing to list yet.
#pragma once

#include "NuvikApp/Kit/CardStyle.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace nuvik {

class Kicker;

// The subtitle as a kicker above a 34-point heavy title, the accessory at the right edge on the
// title's baseline row.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(const QString& title, const QString& subtitle, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QWidget* trailing() const { return trailing_; }

private:
    Kicker* kicker_;
    QLabel* title_;
    QWidget* trailing_;
};

// A card as wide as offered, its content padded by 20, under an optional kicker caption.
class Panel : public Card {
    Q_OBJECT
public:
    explicit Panel(std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
    // Where the panel's content goes.
    QVBoxLayout* contentLayout() const { return content_; }
    void addContent(QWidget* widget);
    Kicker* caption() const { return caption_; }

private:
    Kicker* caption_ = nullptr;
    QVBoxLayout* content_;
};

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& message, QWidget* parent = nullptr);
    void setMessage(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitMessage();
    QLabel* message_;
};

} // namespace nuvik
