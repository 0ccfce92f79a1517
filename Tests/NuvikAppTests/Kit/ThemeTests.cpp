// The shared colours, gradients and the card style, checked on values and on painted pixels.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/Theme.h"

#include <QFontInfo>
#include <QStyle>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

// Colours are compared as numbers, while the card is painted into an image and read back pixel by
// pixel, which also pins down where its border lies and how its corners are cut.
class ThemeTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void coloursHaveTheirValues() {
        struct Case {
            const char* name;
            QColor colour;
            double r, g, b, a;
        };
        const Case cases[] = {
            {"textPrimary", Color::textPrimary, 0.94, 0.94, 0.94, 1},
            {"textSecondary", Color::textSecondary, 0.74, 0.74, 0.74, 1},
            {"textTertiary", Color::textTertiary, 0.56, 0.56, 0.56, 1},
            {"positive", Color::positive, 0.36, 0.85, 0.60, 1},
            {"caution", Color::caution, 1.0, 0.82, 0.20, 1},
            {"negative", Color::negative, 1.0, 0.30, 0.36, 1},
            {"charcoal", Color::charcoal, 0.08, 0.08, 0.08, 1},
            {"graphite", Color::graphite, 0.09, 0.09, 0.09, 1},
            {"backdropBlack", Color::backdropBlack, 0.045, 0.045, 0.045, 1},
            {"cardFill", Color::cardFill, 1, 1, 1, 0.035},
            {"cardStroke", Color::cardStroke, 1, 1, 1, 0.09},
        };
        for (const Case& c : cases) {
            // QColor keeps its channels as 16-bit integers, so 0.94 does not come back exactly and
            // needs a small tolerance. The name is there to identify the failing row.
            QVERIFY2(qAbs(c.colour.redF() - c.r) < 1e-3 && qAbs(c.colour.greenF() - c.g) < 1e-3 &&
                         qAbs(c.colour.blueF() - c.b) < 1e-3 && qAbs(c.colour.alphaF() - c.a) < 1e-3,
                     c.name);
        }
        // The two differ by only 0.01 per channel, so this guards against one being replaced by
        // the other.
        QVERIFY(Color::graphite != Color::charcoal);
    }

    void gradientsRunCornerToCorner() {
        // The origin is not at zero, so a gradient that used only the size would fail: it must run
        // from (10, 20) to (110, 70).
        const QRectF area(10, 20, 100, 50);
        const QLinearGradient chrome = LinearGradient::chrome(area);
        QCOMPARE(chrome.start(), area.topLeft());
        QCOMPARE(chrome.finalStop(), area.bottomRight());
        QCOMPARE(chrome.stops().size(), 2);
        QVERIFY(qAbs(chrome.stops().first().second.redF() - 0.98) < 1e-3);
        QVERIFY(qAbs(chrome.stops().last().second.redF() - 0.76) < 1e-3);
        const QLinearGradient soft = LinearGradient::chromeSoft(area);
        QVERIFY(qAbs(soft.stops().first().second.redF() - 0.96) < 1e-3);
        QVERIFY(qAbs(soft.stops().last().second.redF() - 0.80) < 1e-3);
    }

    // Radii up to 14 pass through unchanged, and 22 comes back as 14.
    void cardRadiusIsCappedAt14() {
        QCOMPARE(cardCornerRadius(8), 8.0);
        QCOMPARE(cardCornerRadius(14), 14.0);
        QCOMPARE(cardCornerRadius(22), 14.0);
        QCOMPARE(cardCornerRadius(0), 0.0);
    }

    void cardPaintsFillAndInnerBorder() {
        // Paints a 100 by 60 card at (10, 10) on black, so that a translucent white shows up as
        // its opacity times 255.
        auto paint = [](double radius) {
            QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            paintCardStyle(painter, QRectF(10, 10, 100, 60), radius);
            return image;
        };
        const QImage card = paint(22);
        // Fill: white 0.035 over black; border: white 0.09 over that.
        const int fill = qRound(255 * 0.035);
        // The fill rounds from 8.9 to 9. The border then keeps 91% of that and adds 22.95, which
        // gives 31.
        const int border = qRound(fill * (1 - 0.09) + 255 * 0.09);
        QVERIFY(near(grey(card, 60, 40), fill, 1));
        QVERIFY(near(grey(card, 60, 10), border, 2));
        QVERIFY(near(grey(card, 10, 40), border, 2));
        // The card starts at x 10 and is 100 wide, so column 109 is its last and column 110 is
        // already outside.
        QVERIFY(near(grey(card, 109, 40), border, 2));
        // The border lies inside the card: nothing outside its rectangle is touched.
        QCOMPARE(grey(card, 9, 40), 0);
        QCOMPARE(grey(card, 110, 40), 0);
        QCOMPARE(grey(card, 60, 9), 0);
        QCOMPARE(grey(card, 60, 70), 0);
        // One row further in is plain fill again, so the border is one pixel thick.
        QVERIFY(near(grey(card, 60, 11), fill, 1));

        // 22 draws the same corners as 14; 8 draws a tighter corner; 0 draws a square one.
        QCOMPARE(card, paint(14));
        // With radius 14 the corner's circle is centred on (24, 24), and the centre of pixel (13,
        // 13) is about 14.8 away, so it stays black. With radius 8 the circle is centred on (18,
        // 18) and the same pixel is about 6.4 away, inside the card.
        QCOMPARE(grey(card, 13, 13), 0);
        QVERIFY(grey(paint(8), 13, 13) > 0);
        const QImage square = paint(0);
        QVERIFY(near(grey(square, 10, 10), border, 2));
        QVERIFY(near(grey(square, 60, 40), fill, 1));
    }

    void themeUsesTheTypefaces() {
        // QFontInfo reports the font that was really matched, not the one asked for, so a typeface
        // that failed to load is caught here.
        QCOMPARE(QFontInfo(Theme::font(13)).family(), QStringLiteral("Inter"));
        QCOMPARE(QFontInfo(Theme::font(11, QFont::Normal, true)).family(), QStringLiteral("JetBrains Mono"));
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    }
};

QTEST_MAIN(ThemeTests)
#include "ThemeTests.moc"
