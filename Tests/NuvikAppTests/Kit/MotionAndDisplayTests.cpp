// Where reduce-motion and the display's refresh rate come from.
#include "NuvikApp/Platform/ReduceMotion.h"
#include "NuvikApp/Platform/ScreenRefreshRate.h"
#include "Support/AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace nuvik;

class MotionAndDisplayTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reduceMotionFromTheEnvironmentOrTheDesktop() {
        apptest::TemporaryHome home;
        const QString gtk = QString::fromUtf8(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/gtk-3.0");
        QDir().mkpath(gtk);
        auto desktop = [&](const char* line) {
            QFile file(gtk + QStringLiteral("/settings.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[Settings]\ngtk-theme-name=Adwaita\n") + line + "\n");
        };
        struct Case {
            const char* env; // nullptr: unset
            const char* desktopLine;
            bool reduced;
        };
        const Case cases[] = {
            {nullptr, "", false},
            {nullptr, "gtk-enable-animations=false", true},
            {nullptr, "gtk-enable-animations = 0", true},
            {nullptr, "gtk-enable-animations=true", false},
            {"1", "gtk-enable-animations=true", true},
            {"yes", "", true},
            {"0", "gtk-enable-animations=false", false},
            {"false", "", false},
            {"", "", false},
        };
        for (const Case& c : cases) {
            desktop(c.desktopLine);
            if (c.env) {
                qputenv("NUVIK_REDUCE_MOTION", c.env);
            } else {
                qunsetenv("NUVIK_REDUCE_MOTION");
            }
            QVERIFY2(reduceMotion() == c.reduced, c.desktopLine);
        }
        qunsetenv("NUVIK_REDUCE_MOTION");
        setReduceMotionOverride(true);
        QVERIFY(reduceMotion());
        setReduceMotionOverride(std::nullopt);
    }

    void refreshRateRoundsToWholeHertz() {
        QCOMPARE(roundedRefreshRate(59.94), 60);
        QCOMPARE(roundedRefreshRate(119.88), 120);
        QCOMPARE(roundedRefreshRate(60.5), 61);
        QCOMPARE(roundedRefreshRate(0.0), 60);
        QCOMPARE(roundedRefreshRate(-5.0), 60);
        QCOMPARE(roundedRefreshRate(std::nullopt), 60);
        QVERIFY(screenRefreshRate() > 0);
    }
};

QTEST_MAIN(MotionAndDisplayTests)
#include "MotionAndDisplayTests.moc"
