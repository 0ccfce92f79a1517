// The frame every page shares, drawn and measured: the page header's paddings and accessory, the
// panel's padding, caption and capped corner radius.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/Panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Whether any pixel of the image's rectangle differs from the background.
bool hasInk(const QImage& image, const QRect& area, QRgb background = qRgb(0, 0, 0)) {
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

QLabel* titleLabel(const PageHeader& header) {
    for (QLabel* label : header.findChildren<QLabel*>())
        if (label->text() == header.title())
            return label;
    return nullptr;
}

} // namespace

class PanelsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void pageHeaderPadsItsTextsAndPutsTheAccessoryOnTheTitlesBottomRight() {
        for (const bool withAccessory : {false, true}) {
            QPushButton* accessory = nullptr;
            if (withAccessory) {
                accessory = new QPushButton(QStringLiteral("Export"));
                accessory->setFixedSize(90, 24);
            }
            PageHeader header(QStringLiteral("Diagnostics"), QStringLiteral("Advanced"), accessory);
            header.resize(640, header.sizeHint().height());
            const QImage image = renderOver(header);
            QLabel* title = titleLabel(header);
            QVERIFY(title);
            QCOMPARE(title->x(), 28);
            QCOMPARE(header.height() - (title->geometry().bottom() + 1), 12);
            // The caption stands 8 above the title, 28 below the top.
            QLabel* kicker = nullptr;
            for (QLabel* label : header.findChildren<QLabel*>())
                if (label != title && label->geometry().bottom() < title->y())
                    kicker = label;
            QVERIFY(kicker);
            QCOMPARE(kicker->y(), 28);
            QCOMPARE(title->y() - (kicker->geometry().bottom() + 1), 8);
            // Nothing is drawn in the paddings; the title is.
            QVERIFY(!hasInk(image, QRect(0, 0, 28, image.height())));
            QVERIFY(!hasInk(image, QRect(0, 0, image.width(), 28)));
            QVERIFY(hasInk(image, title->geometry()));
            if (accessory) {
                QCOMPARE(accessory->geometry().right() + 1, 640 - 28);
                QCOMPARE(accessory->geometry().bottom(), title->geometry().bottom());
            } else {
                QVERIFY(!hasInk(image, QRect(title->geometry().right() + 1, 0, 640, image.height())));
            }
        }
    }

    void panelPadsItsContentUnderItsCaptionAndCapsItsCorners() {
        struct Case {
            const char* name;
            std::optional<QString> title;
            bool caption;
        };
        const Case cases[] = {
            {"no title", std::nullopt, false},
            {"an empty title", QString(), true},
            {"a title", QStringLiteral("Game"), true},
        };
        for (const Case& c : cases) {
            QWidget backdrop;
            auto* layout = new QVBoxLayout(&backdrop);
            layout->setContentsMargins(10, 10, 10, 10);
            auto* panel = new Panel(c.title);
            auto* content = new QWidget;
            content->setFixedHeight(60);
            panel->addContent(content);
            layout->addWidget(panel);
            backdrop.resize(420, 200);
            const QImage image = renderOver(backdrop);
            QVERIFY2(bool(panel->caption()) == c.caption, c.name);
            QCOMPARE(content->x(), 20);
            QCOMPARE(content->width(), panel->width() - 40);
            // Without a caption the content starts at the padding; a caption (even empty) keeps its
            // 2-point gap and the stack's spacing of 10 above the content.
            const int expectedTop = c.caption ? 20 + panel->caption()->height() + 10 : 20;
            QVERIFY2(content->y() == expectedTop, c.name);
            if (c.caption)
                QCOMPARE(panel->caption()->contentsMargins().bottom(), 2);

            // The card's corner radius is capped at 14: a pixel 6 in from the corner lies inside a
            // 14-radius corner but outside a 22-radius one; the very corner stays background.
            const QPoint corner = panel->geometry().topLeft();
            QVERIFY2(image.pixel(corner + QPoint(1, 1)) == qRgb(0, 0, 0), c.name);
            QVERIFY2(image.pixel(corner + QPoint(6, 6)) != qRgb(0, 0, 0), c.name);
            QVERIFY2(image.pixel(corner + QPoint(panel->width() / 2, panel->height() / 2)) != qRgb(0, 0, 0), c.name);
        }
    }
};

QTEST_MAIN(PanelsTests)
#include "PanelsTests.moc"
