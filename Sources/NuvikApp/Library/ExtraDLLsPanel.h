// The "Extra DLLs" card: the DLL files the user added to a game, with adding more and removing each
// one; the copying, checks and saving are the model's.
#pragma once

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/WinePrefix.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;

namespace nuvik {

class AppModel;
class GhostCapsule;
class Panel;

// Only for an environment of Nuvik's own; not without one, nor for a CrossOver bottle.
bool addDLLEnabled(const std::optional<WinePrefix>& environment);
// The machine's name ("x86-64", "x86 (32-bit)", "Unknown"...).
QString dllArchitectureText(const CustomDLL& dll);
QString extraDLLsExplanation();

class ExtraDLLsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ExtraDLLsPanel(AppModel& model, QWidget* parent = nullptr);
    void setGame(const Game& game);
    GhostCapsule* addButton() const { return add_; }
    const std::vector<GhostCapsule*>& removeButtons() const { return removes_; }

private:
    AppModel& model_;
    Game game_;
    Panel* panel_;
    QWidget* list_ = nullptr;
    GhostCapsule* add_;
    std::vector<GhostCapsule*> removes_;
    std::vector<CustomDLL> shown_;
    bool built_ = false;
};

} // namespace nuvik
