// Chooses the game a tab is about: "Select a game" for none, then the library's games in order. The
// model feeds it the games and the selection and listens for the user's choice.
#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;

namespace nuvik {

// Declared only: moc cannot read the standard headers the core's records pull in.
struct Game;
struct Uuid;

class GamePicker : public QWidget {
    Q_OBJECT
public:
    explicit GamePicker(QWidget* parent = nullptr);
    // Rebuilds the rows only when the games' ids or names changed; the selection is kept.
    void setGames(const std::vector<Game>& games);
    void setSelectedGameID(std::optional<Uuid> id);
    std::optional<Uuid> selectedGameID() const;
    // The rows' texts in order, "Select a game" first.
    QStringList rowTitles() const;
    QComboBox* comboBox() const { return combo_; }

Q_SIGNALS:
    // The user chose a row; empty for "Select a game", else the game's id text.
    void selectionChosen(const QString& gameID);

private:
    QComboBox* combo_;
    QStringList rowIDs_;
    QStringList rowNames_;
    QString selected_; // the selected game's id text; empty for none
};

} // namespace nuvik
