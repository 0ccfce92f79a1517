/*
 * Offers the ways to add something to the library: as a menu behind a button and as large cards
 * for an empty shelf, next to a card that leads to Setup. Menu and cards share the functions in
 * AddGameActions, so a route behaves the same from either place. Those functions add nothing
 * themselves: they run a picker and leave the chosen path on the model as pending, or set the
 * sheet to show. The widgets hold the model by pointer in their click handlers, so it has to
 * outlive them.
 */
#include "NuvikApp/Library/LibraryShelf.h"

#include "NuvikApp/Kit/AppIcon.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvik {

namespace AddGameActions {

void addGameFolder(AppModel& model) {
    // The card resets the app flag too, so a folder chosen here never opens the sheet in app mode.
    model.setAddingApp(false);
    // A picker that returns no folder leaves the pending path untouched; only the app flag has
    // changed by then.
    if (auto folder = PageActions::chooseFolder(model, QStringLiteral("Add Game")))
        model.setPendingAdd(*folder);
}

void addAppFolder(AppModel& model) {
    // Set before the pending folder, so whatever reacts to setPendingAdd() already finds the app
    // mode in place. The flag stays true if the picker returns nothing, which is why
    // addGameFolder() sets it explicitly.
    model.setAddingApp(true);
    if (auto folder = PageActions::chooseFolder(model, QStringLiteral("Add App")))
        model.setPendingAdd(*folder);
}

void chooseSetupFile(AppModel& model) {
    // Accepts the same two file types as the picker in InstallGameSheet. The app flag is left
    // alone, since this route sets a pending setup and not a pending folder.
    if (auto file = PageActions::chooseFile(model, {QStringLiteral("exe"), QStringLiteral("msi")},
                                            QStringLiteral("Choose Setup")))
        model.setPendingSetup(*file);
}

void openStoreSheet(AppModel& model) { model.setSheet(AppSheet::storeGame()); }

} // namespace AddGameActions

std::vector<MenuChoice> addGameMenuChoices(AppModel& model) {
    AppModel* m = &model;
    // The same two conditions on the model that installEnabled() applies: the engine is there and
    // no setup install is running. The value is taken when the list is built and does not follow
    // later changes, so the list should be made fresh each time the menu opens.
    const bool setupAllowed = model.hasGameEngine() && !model.setupInstallStatus();
    return {
        {QStringLiteral("Add Installed Game Folder\u2026"), true, false, false,
         [m] { AddGameActions::addGameFolder(*m); }},
        {QStringLiteral("Install from Setup File\u2026"), setupAllowed, false, false,
         [m] { AddGameActions::chooseSetupFile(*m); }},
        {QStringLiteral("Install from Steam, Epic or Another Store\u2026"), true, false, false,
         [m] { AddGameActions::openStoreSheet(*m); }},
        {QStringLiteral("Add Windows App\u2026"), true, false, true, [m] { AddGameActions::addAppFolder(*m); }},
    };
}

const std::vector<ShelfCardText>& emptyShelfCards() {
    // Built on the first call and then shared, so the returned reference stays valid for the rest
    // of the program. The order matters: EmptyShelf pairs each entry with an action by its index.
    static const std::vector<ShelfCardText> cards = {
        {QStringLiteral("01"), QStringLiteral("A game folder"),
         QStringLiteral("Already installed on a drive, or copied from your PC. Drag the folder or its .exe here.")},
        {QStringLiteral("02"), QStringLiteral("A store"),
         QStringLiteral("Steam, Epic, EA, Ubisoft, GOG or Battle.net. Nuvik installs the store, then you download "
                        "games in it.")},
        {QStringLiteral("03"), QStringLiteral("A setup file"),
         QStringLiteral("An offline installer (setup.exe or .msi). Nuvik runs it in a new environment and adds the "
                        "game.")},
    };
    return cards;
}

namespace {

// A card-styled button whose whole rectangle is clickable.
class ShelfCard : public QPushButton {
public:
    explicit ShelfCard(const ShelfCardText& text) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        // QPushButton takes its size hint from its text and icon, not from a layout inside it.
        // This button has neither, so the minimum keeps room for the labels.
        setMinimumHeight(190);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Its words are in labels it draws over itself; a screen reader hears the title.
        setAccessibleName(text.title);
        setAccessibleDescription(text.description);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(10);
        auto* number = textLabel(text.number, Theme::font(11, QFont::Medium, true), Color::textTertiary);
        auto* title = textLabel(text.title, Theme::font(15, QFont::Bold), Color::textPrimary);
        auto* description =
            textLabel(text.description, Theme::font(Theme::TextStyle::callout), Color::secondaryStyle, true);
        // Child widgets would otherwise receive the mouse events first. Making them transparent,
        // like the glyph and the word below, lets a click anywhere on the card reach the button.
        for (QLabel* label : {number, title, description})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(number);
        column->addWidget(title);
        column->addWidget(description);
        column->addStretch(1);
        auto* add = new QHBoxLayout;
        add->setSpacing(6);
        auto* glyph = new GlyphView(Glyph::add, 11, 1.6);
        glyph->setForeground(QBrush(Color::textPrimary));
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* word = textLabel(QStringLiteral("Add"), Theme::font(12, QFont::DemiBold), Color::textPrimary);
        word->setAttribute(Qt::WA_TransparentForMouseEvents);
        add->addWidget(glyph);
        add->addWidget(word);
        add->addStretch(1);
        column->addLayout(add);
    }

protected:
    // Replaces the QPushButton drawing altogether, so no native button frame appears. The labels
    // are child widgets and are painted afterwards, which keeps them above both the card and the
    // hover layer.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintCardStyle(painter, QRectF(rect()), 20);
        if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::white(0.03));
            painter.drawPath(continuousRoundedRect(QRectF(rect()), cardCornerRadius(20)));
        }
    }
};

} // namespace

EmptyShelf::EmptyShelf(AppModel& model, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(36, 8, 36, 0);
    row->setSpacing(18);
    AppModel* m = &model;
    // In the order of emptyShelfCards(), which is not the order of the menu: index 0 is the
    // folder, 1 the store, 2 the setup file. The loop runs over the cards and indexes this list
    // unchecked, so a new card needs an action at the same position.
    const std::vector<std::function<void()>> actions = {
        [m] { AddGameActions::addGameFolder(*m); },
        [m] { AddGameActions::openStoreSheet(*m); },
        [m] { AddGameActions::chooseSetupFile(*m); },
    };
    for (std::size_t i = 0; i < emptyShelfCards().size(); ++i) {
        auto* card = new ShelfCard(emptyShelfCards()[i]);
        // connect() copies the function, so the handler still works after the local vector is
        // gone.
        connect(card, &QPushButton::clicked, this, actions[i]);
        row->addWidget(card, 1, Qt::AlignTop);
        cards_.push_back(card);
    }
}

WelcomeCard::WelcomeCard(AppModel& model, QWidget* parent)
    : Card(24, parent), button_(new PrimaryCapsule(QStringLiteral("Open Setup"), Color::textPrimary)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(20);
    auto* icon = new QLabel;
    // Asks for the icon at 64 * 2 = 128 and scales it down smoothly to fit the 64 by 64 label.
    icon->setPixmap(appIconImage(64 * 2).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedSize(64, 64);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    // This stretch and the one after the texts share the spare height equally, which keeps the
    // text block centred beside the icon and the button.
    column->addStretch(1);
    column->addWidget(new Kicker(QStringLiteral("First, one download")));
    column->addWidget(
        textLabel(QStringLiteral("Welcome to Nuvik"), Theme::font(26, QFont::ExtraBold), Color::textPrimary));
    column->addWidget(textLabel(QStringLiteral("Install the game engine once (one download), then add your Windows "
                                               "games and press Play. Nuvik picks the fastest graphics and installs "
                                               "what each game needs."),
                                Theme::font(Theme::TextStyle::body), Color::secondaryStyle, true));
    column->addStretch(1);
    row->addLayout(column, 1);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    AppModel* m = &model;
    // Only changes the sidebar selection; nothing is downloaded from here.
    connect(button_, &QPushButton::clicked, this, [m] { m->setSelection(SidebarItem::setup); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

AddGameMenu::AddGameMenu(AppModel& model, QWidget* parent)
    : QWidget(parent), button_(new PrimaryCapsule(QStringLiteral("Add Game"), Color::textPrimary)) {
    button_->setGlyph(Glyph::add);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button_);
    // Keeps the widget at the size of its button, so a surrounding layout does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AppModel* m = &model;
    // The choices are built at each click, so the setup entry is enabled or disabled by the state
    // of the model at that moment and the button needs no refresh when the model changes.
    connect(button_, &QPushButton::clicked, this, [m] { popUpMenu(addGameMenuChoices(*m)); });
}

} // namespace nuvik
