/*
 * Keeps a combo box in step with a list of games and a selection. The selected id is held as text
 * apart from the box's current row, so the games and the selection can arrive in either order.
 * Changes made through the setters are silent; a choice by the user is announced.
 */
#include "NuvikApp/Kit/GamePicker.h"

#include "NuvikApp/Kit/ElidedText.h"

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Library/Game.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace nuvik {

namespace {
const QString noneTitle = QStringLiteral("Select a game");
}

GamePicker::GamePicker(QWidget* parent) : QWidget(parent), combo_(new QComboBox) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("Game"));
    label->setBuddy(combo_);
    layout->addWidget(label);
    layout->addWidget(combo_, 1);
    combo_->addItem(noneTitle, QString());
    elideLongItems(*combo_, 12);
    setMaximumWidth(280);
    // `activated` fires for the user's choices only, even when the same row is picked again. The
    // id is stored before the signal, so listeners already read the new selection.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        const QString id = combo_->itemData(index).toString();
        selected_ = id;
        Q_EMIT selectionChosen(id);
    });
}

void GamePicker::setGames(const std::vector<Game>& games) {
    QStringList ids, names;
    for (const Game& game : games) {
        ids << QString::fromStdString(game.id.uuidString());
        names << QString::fromStdString(game.name);
    }
    if (ids == rowIDs_ && names == rowNames_) {
        return;
    }
    rowIDs_ = ids;
    rowNames_ = names;
    // Only the box is blocked. Its model still signals, so the new rows get their tooltips.
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    combo_->addItem(noneTitle, QString());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        combo_->addItem(names[i], ids[i]);
    }
    // findData gives -1 for an unlisted id, which becomes row 0. `selected_` stays as it was, so
    // the game is selected again if a later list holds it.
    combo_->setCurrentIndex(std::max(0, combo_->findData(selected_)));
}

void GamePicker::setSelectedGameID(std::optional<Uuid> id) {
    selected_ = id ? QString::fromStdString(id->uuidString()) : QString();
    const QSignalBlocker blocker(combo_);
    const int index = id ? combo_->findData(selected_) : 0;
    // A selection that names no listed game shows as no selection.
    combo_->setCurrentIndex(index < 0 ? 0 : index);
}

// Reads the stored id, not the row shown, so it can name a game that is not listed.
std::optional<Uuid> GamePicker::selectedGameID() const { return Uuid::fromString(selected_.toStdString()); }

QStringList GamePicker::rowTitles() const {
    QStringList titles;
    for (int i = 0; i < combo_->count(); ++i) {
        titles << combo_->itemText(i);
    }
    return titles;
}

} // namespace nuvik
