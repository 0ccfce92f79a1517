/*
 * Turns a list of choices into a native menu. Each entry carries its index as data, and a helper
 * object owned by the menu keeps copies of the actions and runs the one at that index when the
 * entry is triggered. Destructive entries are marked with a dynamic property, which the menu
 * subclass reads when it prepares an entry for drawing.
 */
#include "NuvikApp/Kit/PopUpMenu.h"

#include "NuvikApp/Kit/Theme.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QStyleOptionMenuItem>

namespace nuvik {

namespace {

// Key shared by makePopUpMenu, which sets the property, and ChoiceMenu, which reads it; both must
// use the same name.
const char* const destructiveProperty = "nuvikDestructive";

// Receives every entry's action message and runs the action its tag names.
class MenuTarget : public QObject {
public:
    MenuTarget(std::vector<std::function<void()>> actions, QObject* parent)
        : QObject(parent), actions_(std::move(actions)) {}

    void run(QAction* item) {
        bool ok = false;
        const int tag = item->data().toInt(&ok);
        // A tag that names no action does nothing.
        if (!ok || tag < 0 || static_cast<std::size_t>(tag) >= actions_.size() || !actions_[tag]) {
            return;
        }
        actions_[tag]();
    }

private:
    std::vector<std::function<void()>> actions_;
};

// Draws destructive entries' titles in the system red.
class ChoiceMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        // The base call fills the option, palette included, so the red has to be set after it. The
        // disabled colour group is left alone.
        QMenu::initStyleOption(option, action);
        if (action && action->property(destructiveProperty).toBool()) {
            for (const auto role :
                 {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText}) {
                option->palette.setColor(QPalette::Active, role, Color::systemRed);
                option->palette.setColor(QPalette::Inactive, role, Color::systemRed);
            }
        }
    }
};

} // namespace

std::unique_ptr<QMenu> makePopUpMenu(const std::vector<MenuChoice>& choices) {
    auto menu = std::make_unique<ChoiceMenu>();
    std::vector<std::function<void()>> actions;
    actions.reserve(choices.size());
    for (const MenuChoice& choice : choices) {
        actions.push_back(choice.action);
    }
    // The actions are copied in the order of the choices, so index i below finds its own action,
    // and the menu doesn't depend on the caller's list afterwards.
    auto* target = new MenuTarget(std::move(actions), menu.get());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const MenuChoice& choice = choices[i];
        if (choice.separatorBefore) {
            menu->addSeparator();
        }
        auto* item = new QAction(choice.title, menu.get());
        item->setData(static_cast<int>(i));
        item->setEnabled(choice.enabled);
        item->setProperty(destructiveProperty, choice.destructive);
        // With target as the context object, the connection ends when target is destroyed.
        QObject::connect(item, &QAction::triggered, target, [target, item] { target->run(item); });
        menu->addAction(item);
    }
    return menu;
}

void popUpMenu(const std::vector<MenuChoice>& choices) {
    const std::unique_ptr<QMenu> menu = makePopUpMenu(choices);
    menu->exec(QCursor::pos());
}

} // namespace nuvik
