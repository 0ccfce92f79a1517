// Native context menus described as a list of choices: per-entry enabling, red destructive entries
// and separators, shown at the pointer with one call.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace nuvik {

struct MenuChoice {
    QString title;
    bool enabled = true;
    bool destructive = false;
    bool separatorBefore = false;
    std::function<void()> action;
};

// Shows the menu at the pointer and returns when it has closed, after running the chosen entry's
// action (if any). Main thread only.
void popUpMenu(const std::vector<MenuChoice>& choices);

// The menu popUpMenu shows, before it is shown: each entry's tag (its data) is its index among the
// choices, separators carry none, and the menu owns the object that runs the actions.
std::unique_ptr<QMenu> makePopUpMenu(const std::vector<MenuChoice>& choices);

} // namespace nuvik
