#include "Support/AppTestSupport.h"

#include <QDir>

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

QImage grabToSnapshot(QWidget& widget, const QString& name) {
    QImage image = widget.grab().toImage();
    image.save(snapshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

} // namespace nuvik::apptest
