// Where reduce-motion, the display mode and Low Power Mode come from.
#include "NuvikApp/Platform/DisplayModeFollower.h"
#include "NuvikApp/Platform/PowerProfiles.h"
#include "NuvikApp/Platform/ReduceMotion.h"
#include "NuvikCore/Platform/DisplayInfo.h"
#include "NuvikCore/Platform/PowerState.h"
#include "NuvikCore/Wine/MacConditions.h"
#include "Support/AppTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <cmath>

using namespace nuvik;

// Checks how three system settings reach the app, by putting known input before each reader and
// comparing the answer, and for the display and the power profile also by asking the real machine.
// The environment variable, the motion override, the display source and the low power reader are
// shared by the whole process, and the tests run in one process in the order they are declared.
// That is why the motion and power tests clear what they set before they end.
class MotionAndDisplayTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reduceMotionFromTheEnvironmentOrTheDesktop() {
        apptest::TemporaryHome home;
        const QString gtk = QString::fromUtf8(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/gtk-3.0");
        QDir().mkpath(gtk);
        // Rewrites the whole file for each case, so no line from the case before survives. The
        // file closes when the lambda returns, which puts the text on disk before reduceMotion()
        // reads it.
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
        // A set variable wins over the desktop in both directions: "1" reduces motion although
        // animations are on, and "0" keeps it although they are off. The desktop line may have
        // spaces around the equals sign and may say 0 instead of false.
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
            // An empty string is not nullptr, so that case sets the variable to nothing instead of
            // removing it.
            if (c.env) {
                qputenv("NUVIK_REDUCE_MOTION", c.env);
            } else {
                qunsetenv("NUVIK_REDUCE_MOTION");
            }
            // Passes only if the variable and the file are read anew on each call; a remembered
            // first answer would fail the second case.
            QVERIFY2(reduceMotion() == c.reduced, c.desktopLine);
        }
        // With the variable gone and the last case's file naming no animation setting, the true
        // below can come from the override alone.
        qunsetenv("NUVIK_REDUCE_MOTION");
        setReduceMotionOverride(true);
        QVERIFY(reduceMotion());
        setReduceMotionOverride(std::nullopt);
    }

    void displayModeIsTheWindowsScreen() {
        // The real screen of this platform, as the core reads it.
        QWidget window;
        auto* follower = new DisplayModeFollower(window);
        QScreen* screen = window.screen();
        QVERIFY(screen);
        // Rates are rounded to whole hertz, and a screen that reports none counts as 60.
        const int expected = screen->refreshRate() > 0 ? static_cast<int>(std::lround(screen->refreshRate())) : 60;
        QCOMPARE(DisplayInfo::refreshRate(), expected);
        const auto size = DisplayInfo::pointSizeAndScale();
        QVERIFY(size);
        QCOMPARE(size->width, screen->size().width());
        QCOMPARE(size->height, screen->size().height());
        // The scale is a whole number of at least 1, so a ratio of 1.25 gives 1 and 1.5 gives 2.
        QCOMPARE(size->scale, std::max(1, static_cast<int>(std::lround(screen->devicePixelRatio()))));
        delete follower;
        // Without a follower no display is known.
        QCOMPARE(DisplayInfo::refreshRate(), 60);
        // This is the telling check on a 60 Hz screen, where the fallback rate equals the real
        // one.
        QVERIFY(!DisplayInfo::pointSizeAndScale());
    }

    void displayModeIsReadAgainWhenTheScreenChanges() {
        QWidget window;
        double hertz = 59.94;
        int reads = 0;
        // The injected reader stands in for the screen and captures by reference, so changing
        // hertz changes what the next read returns. Its width of 2560 pixels over 1280 points
        // gives the scale of 2 expected below.
        new DisplayModeFollower(window, [&](const QScreen* screen) -> std::optional<DisplayInfo::DisplayMode> {
            ++reads;
            if (!screen)
                return std::nullopt;
            return DisplayInfo::DisplayMode{hertz, 1280, 800, 2560};
        });
        QCOMPARE(DisplayInfo::refreshRate(), 60);
        QCOMPARE(DisplayInfo::pointSizeAndScale(), std::optional(DisplayInfo::SizeAndScale{1280, 800, 2}));
        struct Step {
            double hertz;
            std::function<void(QScreen*)> change;
            int expected;
        };
        // Each step emits one of the signals that must cause a new read. The last one shows the
        // window first, because windowHandle() is null until a native window exists.
        const Step steps[] = {
            {143.856, [](QScreen* s) { Q_EMIT s->refreshRateChanged(143.856); }, 144},
            {75, [](QScreen* s) { Q_EMIT s->geometryChanged(s->geometry()); }, 75},
            {120,
             [&](QScreen* s) {
                 window.show();
                 QVERIFY(QTest::qWaitForWindowExposed(&window));
                 Q_EMIT window.windowHandle()->screenChanged(s);
             },
             120},
        };
        for (const auto& step : steps) {
            // Must come before the signal, since the follower reads during it. The count is
            // checked for growth, not for exactly one more, as showing the window may cause reads
            // of its own.
            hertz = step.hertz;
            const int before = reads;
            step.change(window.screen());
            QVERIFY(reads > before);
            QCOMPARE(DisplayInfo::refreshRate(), step.expected);
        }
        // A change the follower was not told of is not seen: the core gets the copy, not the screen.
        hertz = 30;
        QCOMPARE(DisplayInfo::refreshRate(), 120);
    }

    void lowPowerModeIsThePowerSaverProfile() {
        const struct {
            std::optional<QString> profile;
            bool on;
        } cases[] = {{std::nullopt, false},
                     {QStringLiteral("power-saver"), true},
                     {QStringLiteral("balanced"), false},
                     {QStringLiteral("performance"), false},
                     {QStringLiteral("Power-Saver"), false}};
        // The name must match exactly, case included, and no profile at all counts as off.
        for (const auto& c : cases)
            QCOMPARE(PowerProfiles::isPowerSaverOn([&] { return c.profile; }), c.on);

        // The real answer: off unless the daemon runs and saves power.
        QDBusConnection bus = QDBusConnection::systemBus();
        bool running = false;
        // True if any of the known service names is registered. The connection and the interface
        // pointer are tested first, so a machine without a system bus ends up as not running.
        for (const auto& [service, path] : PowerProfiles::services)
            running = running || (bus.isConnected() && bus.interface() &&
                                  bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value());
        const auto profile = PowerProfiles::activeProfile();
        QCOMPARE(profile.has_value(), running);
        // Installed, the reading answers at once and follows the daemon's answer when it comes.
        PowerProfiles::installLowPowerModeReader();
        QSignalSpy answers(&PowerProfiles::watcher(), &PowerProfiles::Watcher::answered);
        // Checked before wait() runs the event loop: until the first answer arrives, the reader
        // reports off instead of blocking.
        QVERIFY(!PowerState::isLowPowerModeEnabled());
        QVERIFY(answers.wait(20000));
        // An empty profile equals no string, so without a daemon the expected value is false.
        QCOMPARE(PowerState::isLowPowerModeEnabled(), profile == QStringLiteral("power-saver"));
        if (!running)
            QVERIFY(!MacConditions::current());
        // Takes the reader out again, so it does not outlive this test.
        PowerState::setLowPowerModeReader({});
    }
};

QTEST_MAIN(MotionAndDisplayTests)
#include "MotionAndDisplayTests.moc"
