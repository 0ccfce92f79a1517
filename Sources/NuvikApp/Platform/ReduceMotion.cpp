/*
 * Answers from three sources in order: the override, the environment variable, then the GTK
 * settings files. Nothing is cached, so a changed file or variable shows at the next call.
 */
#include "NuvikApp/Platform/ReduceMotion.h"

#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

namespace nuvik {

namespace {

std::optional<bool>& overrideValue() {
    static std::optional<bool> value;
    return value;
}

bool falseWord(const QString& value) {
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no");
}

bool desktopTurnsAnimationsOff() {
    for (const char* folder : {"gtk-4.0", "gtk-3.0"}) {
        QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                   QLatin1String(folder) + QStringLiteral("/settings.ini"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            continue;
        }
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("gtk-enable-animations")) {
                // The first file that has the key decides: with gtk-enable-animations=1 under
                // gtk-4.0 and 0 under gtk-3.0, animations stay on.
                return falseWord(line.mid(eq + 1));
            }
        }
    }
    return false;
}

bool readSetting() {
    if (qEnvironmentVariableIsSet("NUVIK_REDUCE_MOTION")) {
        const QString value = qEnvironmentVariable("NUVIK_REDUCE_MOTION");
        // Once set, the variable hides the desktop's setting whatever it holds: a blank value or
        // "no" gives false even when GTK turns animations off.
        return !value.trimmed().isEmpty() && !falseWord(value);
    }
    return desktopTurnsAnimationsOff();
}

} // namespace

bool reduceMotion() {
    if (overrideValue()) {
        return *overrideValue();
    }
    return readSetting();
}

void setReduceMotionOverride(std::optional<bool> value) { overrideValue() = value; }

} // namespace nuvik
