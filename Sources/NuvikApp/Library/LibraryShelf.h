// What gets a user from nothing to a first game: the empty shelf with the three ways of adding one,
// the welcome card that leads to Setup while the game engine is missing, and the Add Game menu.
#pragma once

#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/PopUpMenu.h"

#include <QString>
#include <QWidget>

#include <vector>

class QPushButton;

namespace nuvik {

class AppModel;
class PrimaryCapsule;

namespace AddGameActions {
// Asks for a game folder and opens the add sheet in game mode.
void addGameFolder(AppModel& model);
void addAppFolder(AppModel& model);
void chooseSetupFile(AppModel& model);
void openStoreSheet(AppModel& model);
} // namespace AddGameActions

// The Add Game menu's four entries; "Install from Setup File…" only with the engine and no setup
// install running.
std::vector<MenuChoice> addGameMenuChoices(AppModel& model);

struct ShelfCardText {
    QString number;
    QString title;
    QString description;
};
const std::vector<ShelfCardText>& emptyShelfCards();

class EmptyShelf : public QWidget {
    Q_OBJECT
public:
    explicit EmptyShelf(AppModel& model, QWidget* parent = nullptr);
    // The card buttons, in order.
    const std::vector<QPushButton*>& cards() const { return cards_; }

private:
    std::vector<QPushButton*> cards_;
};

class WelcomeCard : public Card {
    Q_OBJECT
public:
    explicit WelcomeCard(AppModel& model, QWidget* parent = nullptr);
    PrimaryCapsule* openSetupButton() const { return button_; }

private:
    PrimaryCapsule* button_;
};

// "Add Game" that pops up the menu.
class AddGameMenu : public QWidget {
    Q_OBJECT
public:
    explicit AddGameMenu(AppModel& model, QWidget* parent = nullptr);
    PrimaryCapsule* button() const { return button_; }

private:
    PrimaryCapsule* button_;
};

} // namespace nuvik
