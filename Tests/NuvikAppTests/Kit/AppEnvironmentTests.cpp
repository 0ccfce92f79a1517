// The application's look depends on its two typefaces and on offscreen rendering; both must be present.
#include "Support/AppTestSupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QtTest>

// Checks what the other picture tests rest on: installed typefaces, text that really gets painted
// when a widget is grabbed, and a temporary home that redirects the environment and puts it back.
// A failure here points to the host's setup rather than to a widget.
class AppEnvironmentTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typefacesAreInstalled() {
        const QStringList families = QFontDatabase::families();
        QVERIFY2(families.contains(QStringLiteral("Inter")), "fonts-inter is missing");
        QVERIFY2(families.contains(QStringLiteral("JetBrains Mono")), "fonts-jetbrains-mono is missing");
    }
    void offscreenGrabPaints() {
        QLabel label(QStringLiteral("Nuvik"));
        label.setStyleSheet(QStringLiteral("background: black; color: white; font-size: 24px"));
        label.resize(120, 40);
        const QImage image = nuvik::apptest::grabToSnapshot(label, QStringLiteral("environment-label"));
        // The picture is measured in device pixels: at a ratio of 2 it is 240 by 80.
        QCOMPARE(image.size(), QSize(120, 40) * image.devicePixelRatio());
        bool sawWhite = false;
        // The inner break leaves only the row, so the outer condition ends the search.
        for (int y = 0; y < image.height() && !sawWhite; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) > 200) {
                    sawWhite = true;
                    break;
                }
            }
        }
        QVERIFY2(sawWhite, "the text was not painted");
    }
    void temporaryHomeRedirectsFolders() {
        const QByteArray before = qgetenv("HOME");
        {
            // The inner block ends this object's life before HOME is compared again.
            nuvik::apptest::TemporaryHome home;
            QCOMPARE(qgetenv("HOME"), home.path().toUtf8());
            QVERIFY(QString::fromUtf8(qgetenv("XDG_DATA_HOME")).startsWith(home.path()));
        }
        QCOMPARE(qgetenv("HOME"), before);
    }
};

QTEST_MAIN(AppEnvironmentTests)
#include "AppEnvironmentTests.moc"
