// Rendering helpers the kit's tests share: widgets drawn over a known background, pixels read back.
#pragma once

#include "NuvikApp/Kit/Theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace nuvik::apptest {

// Applies the application's look once per test program.
inline void useApplicationTheme() { Theme::applyTheme(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

// The widget (and its children) drawn at scale 1 over an opaque background, without the widget's own
// window background.
inline QImage renderOver(QWidget& widget, const QColor& background = Qt::black) {
    widget.ensurePolished();
    if (widget.size().isEmpty()) {
        widget.resize(widget.sizeHint());
    }
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline int grey(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

inline bool near(int value, int expected, int tolerance = 3) { return std::abs(value - expected) <= tolerance; }

} // namespace nuvik::apptest
