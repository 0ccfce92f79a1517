// Pop-up menus: entries, separators and tags map back to the right actions.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/PopUpMenu.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

// Four tests build a menu with makePopUpMenu and inspect or trigger its actions directly. The last
// two call popUpMenu, which returns only once the menu has gone, so they queue a timer beforehand
// to act on the open menu.
class PopUpMenuTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    // The fourth field of a choice asks for a separator above it, so three choices become four
    // actions: Open Folder, a separator, Edit, Remove. Remove therefore sits at action index 3 but
    // carries tag 2.
    void tagsCountChoicesNotSeparators() {
        std::vector<int> ran;
        const std::vector<MenuChoice> choices = {
            {QStringLiteral("Open Folder"), true, false, false, [&] { ran.push_back(0); }},
            {QStringLiteral("Edit"), true, false, true, [&] { ran.push_back(1); }},
            {QStringLiteral("Remove"), true, true, false, [&] { ran.push_back(2); }},
        };
        const auto menu = makePopUpMenu(choices);
        const QList<QAction*> items = menu->actions();
        QCOMPARE(items.size(), 4);
        QVERIFY(!items[0]->isSeparator());
        QVERIFY(items[1]->isSeparator());
        QVERIFY(!items[1]->data().isValid());
        QCOMPARE(items[2]->text(), QStringLiteral("Edit"));
        QCOMPARE(items[3]->data().toInt(), 2);
        // Triggered in reverse order, so that {2, 0} can only come from each action finding its
        // own choice.
        items[3]->trigger();
        items[0]->trigger();
        QCOMPARE(ran, (std::vector<int>{2, 0}));
    }

    void disabledEntriesCannotBeChosen() {
        int runs = 0;
        const auto menu = makePopUpMenu({{QStringLiteral("Later"), false, false, false, [&] { ++runs; }}});
        QVERIFY(!menu->actions()[0]->isEnabled());
        // QAction ignores trigger() while explicitly disabled, so this goes through the same gate
        // as a click.
        menu->actions()[0]->trigger();
        QCOMPARE(runs, 0);
    }

    void unknownTagDoesNothing() {
        int runs = 0;
        const auto menu = makePopUpMenu({{QStringLiteral("One"), true, false, false, [&] { ++runs; }}});
        QAction* item = menu->actions()[0];
        // The tag is changed after the menu was built, so it has to be checked when the action
        // fires. 7 lies past the single choice and -1 before it, which covers both ends of the
        // range.
        item->setData(7);
        item->trigger();
        item->setData(-1);
        item->trigger();
        QCOMPARE(runs, 0);
    }

    void destructiveEntriesAreRed() {
        const auto menu = makePopUpMenu({{QStringLiteral("Keep Everything"), true, false, false, [] {}},
                                         {QStringLiteral("Remove Everything"), true, true, false, [] {}}});
        // The menu is never shown here, so it needs a size before its pixels and action rectangles
        // are read.
        menu->adjustSize();
        const QImage image = menu->grab().toImage();
        const QRect keep = menu->actionGeometry(menu->actions()[0]);
        const QRect remove = menu->actionGeometry(menu->actions()[1]);
        // QRect's bottom() and right() are inclusive, hence the <= in both loops. Widget
        // coordinates index the image directly, which relies on one image pixel per widget unit.
        auto hasRed = [&](const QRect& area) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
                        return true;
                    }
                }
            }
            return false;
        };
        QVERIFY(hasRed(remove));
        // The plain entry is the control: red there would mean the colour does not come from the
        // destructive flag.
        QVERIFY(!hasRed(keep));
    }

    void closingWithoutChoosingRunsNothing() {
        int runs = 0;
        QTimer::singleShot(50, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
        });
        popUpMenu({{QStringLiteral("One"), true, false, false, [&] { ++runs; }}});
        QCOMPARE(runs, 0);
    }

    void chosenEntryRunsAfterThePopUp() {
        int runs = 0;
        QTimer::singleShot(50, [] {
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // Index 2 is "Two", because its separator takes index 1. Triggering an action from
                // code does not close a QMenu, so the close() that follows is what lets popUpMenu
                // return.
                popup->actions()[2]->trigger();
                popup->close();
            }
        });
        popUpMenu({{QStringLiteral("One"), true, false, false, [] {}},
                   {QStringLiteral("Two"), true, false, true, [&] { ++runs; }}});
        QCOMPARE(runs, 1);
    }
};

QTEST_MAIN(PopUpMenuTests)
#include "PopUpMenuTests.moc"
