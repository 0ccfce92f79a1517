#include "Support/AppTestSupport.h"

#include <QDir>
#include <QLabel>

#include <optional>

namespace nuvik::apptest {

TemporaryHome::TemporaryHome() {
    const QString root = dir_.path();
    const QList<QPair<QByteArray, QString>> vars = {
        {"HOME", root},
        {"XDG_DATA_HOME", root + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", root + QStringLiteral("/.cache")},
        {"XDG_CONFIG_HOME", root + QStringLiteral("/.config")},
        {"TMPDIR", root + QStringLiteral("/tmp")},
    };
    for (const auto& [name, value] : vars) {
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(name.constData())) {
            old = qgetenv(name.constData());
        }
        saved_.append({name, old});
        QDir().mkpath(value);
        qputenv(name.constData(), value.toUtf8());
    }
}

TemporaryHome::~TemporaryHome() {
    for (const auto& [name, old] : saved_) {
        if (old) {
            qputenv(name.constData(), *old);
        } else {
            qunsetenv(name.constData());
        }
    }
}

QString TemporaryHome::supportFolder() const { return dir_.path() + QStringLiteral("/.local/share/Nuvik"); }

QString snapshotFolder() { return QStringLiteral(NUVIK_APP_SNAPSHOT_DIR); }

QStringList clippedTexts(const QWidget& widget) {
    QStringList clipped;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&widget) && label->wordWrap() && !label->text().isEmpty() &&
            label->height() < label->heightForWidth(label->width()))
            clipped << label->text();
    }
    return clipped;
}

QImage grabToSnapshot(QWidget& widget, const QString& name) {
    QImage image = widget.grab().toImage();
    // Said here, once the grab has laid the widget out, so that a cut-off text is noticed even where
    // no test looks for it.
    for (const QString& text : clippedTexts(widget))
        qWarning("%s: text cut off: %s", qPrintable(name), qPrintable(text.left(80)));
    image.save(snapshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

} // namespace nuvik::apptest
