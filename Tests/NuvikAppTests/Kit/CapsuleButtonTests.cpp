// Capsule buttons in their states and the kicker caption, checked on rendered pixels.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/CapsuleButton.h"

#include <QFontInfo>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// A point inside the capsule's fill, clear of the label.
int fillGrey(const QImage& image) { return grey(image, 6, image.height() / 2); }

// The brightest and darkest pixel in the label's middle band.
std::pair<int, int> labelRange(const QImage& image) {
    int lo = 255, hi = 0;
    for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x) {
        for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y) {
            lo = std::min(lo, grey(image, x, y));
            hi = std::max(hi, grey(image, x, y));
        }
    }
    return {lo, hi};
}

} // namespace

class CapsuleButtonTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void primaryCapsuleStates() {
        PrimaryCapsule button(QStringLiteral("Play"));
        button.resize(button.sizeHint());
        QCOMPARE(button.height(), 36);
        const int tint = qRound(0.94 * 255);

        const QImage normal = renderOver(button);
        QVERIFY(near(fillGrey(normal), tint));
        QVERIFY(labelRange(normal).first < 60); // dark ink
        QCOMPARE(grey(normal, 0, 0), 0);        // rounded ends leave the corners empty

        button.setDown(true);
        const QImage pressed = renderOver(button);
        QVERIFY(near(fillGrey(pressed), qRound(tint * 0.8)));
        // Shrunk to 98 % about the centre: the first column is no longer covered at mid-height.
        QVERIFY(grey(pressed, 0, button.height() / 2) < grey(normal, 0, button.height() / 2));
        button.setDown(false);

        button.setEnabled(false);
        const QImage disabled = renderOver(button);
        QVERIFY(near(fillGrey(disabled), qRound(tint * 0.5)));
        // Fill and label fade together: the ink is drawn on the fill first, then both at half opacity.
        QVERIFY(labelRange(disabled).first < 30);
    }

    void onlyTheNegativeTintGetsAWhiteLabel() {
        QCOMPARE(PrimaryCapsule::labelColour(Color::negative), QColor(Qt::white));
        QCOMPARE(PrimaryCapsule::labelColour(QColor(255, 0, 0)), Color::charcoal);
        QCOMPARE(PrimaryCapsule::labelColour(Color::textPrimary), Color::charcoal);
        PrimaryCapsule stop(QStringLiteral("Stop"), Color::negative);
        stop.resize(stop.sizeHint());
        QVERIFY(labelRange(renderOver(stop)).second > 240);
    }

    void ghostCapsuleStates() {
        GhostCapsule button(QStringLiteral("Details"));
        button.resize(button.sizeHint());
        QCOMPARE(button.height(), 32);
        const QImage normal = renderOver(button);
        // Fill white 0.05, its border white 0.14 inside the edge.
        QVERIFY(near(fillGrey(normal), qRound(255 * 0.05), 2));
        QVERIFY(near(grey(normal, button.width() / 2, 0), qRound(255 * 0.14 + 12.75 * 0.86), 4));
        const int normalLabel = labelRange(normal).second;
        QVERIFY(normalLabel > 180);

        button.setDown(true);
        const QImage pressed = renderOver(button);
        QVERIFY(near(fillGrey(pressed), qRound(255 * 0.12), 2));
        // No shrinking: the border stays on the first row.
        QVERIFY(grey(pressed, button.width() / 2, 0) > 40);
        button.setDown(false);

        button.setEnabled(false);
        const QImage disabled = renderOver(button);
        QVERIFY(near(fillGrey(disabled), qRound(255 * 0.05), 2)); // the capsule does not fade
        QVERIFY(near(labelRange(disabled).second, qRound(normalLabel * 0.45), 15));
    }

    void capsuleReactsOnItsWholeShape() {
        PrimaryCapsule button(QStringLiteral("Add Game"));
        button.resize(button.sizeHint());
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, button.height() / 2));
        QCOMPARE(clicked.count(), 1);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // outside the rounded end
        QCOMPARE(clicked.count(), 1);
    }

    void kickerShowsCapitalsButKeepsItsText() {
        Kicker kicker(QStringLiteral("About Dovek"));
        QCOMPARE(kicker.text(), QStringLiteral("About Dovek"));
        QCOMPARE(kicker.font().capitalization(), QFont::AllUppercase);
        QVERIFY(qAbs(kicker.font().letterSpacing() - 1.4) < 0.02);
        QCOMPARE(QFontInfo(kicker.font()).family(), QStringLiteral("JetBrains Mono"));
        QCOMPARE(kicker.palette().color(QPalette::WindowText), Color::secondaryStyle);
    }
};

QTEST_MAIN(CapsuleButtonTests)
#include "CapsuleButtonTests.moc"
