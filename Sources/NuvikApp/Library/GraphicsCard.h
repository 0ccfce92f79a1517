// The game page's "Graphics" card: the play modes as tiles, the Compatibility mode switch, whether
// frame generation can work with the one action that makes it possible, and the backend in use.
#pragma once

#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/FrameGeneration.h"
#include "NuvikCore/Wine/GraphicsBackend.h"
#include "NuvikCore/Wine/PlayMode.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QHBoxLayout;

namespace nuvik {

class AppModel;
class Icon;
class Panel;
class PrimaryCapsule;

// ---- Rules

// The modes the backend offers on this display, with the game's own mode appended when missing.
std::vector<PlayMode> offeredPlayModes(GraphicsBackendKind backend, const BackendCapabilities& capabilities,
                                       int displayRefreshRate, const std::optional<PlayMode>& current);
// The current mode's sentence, or the custom-settings sentence.
QString playModeNote(const std::optional<PlayMode>& current, int displayRefreshRate);
QString compatibilityHelp(bool isApp);
// On for WineD3D on OpenGL only.
bool compatibilityModeOn(const GraphicsConfiguration& graphics);
// For games with known traits that are no store entry.
bool showsFrameGenerationRow(const Game& game, bool traitsKnown, bool storeEntry);
enum class FrameGenerationControl { onIcon, switchButton, addD3DMetalButton, minusIcon };
FrameGenerationControl frameGenerationControl(FrameGeneration state, bool hasChoice);
// "Graphics: " + the backend's name + ", for " + its DirectX versions.
QString backendLine(GraphicsBackendKind backend);

// ---- Views

// One selectable play mode: glyph, name and ON/OFF; bright when selected.
class ModeTile : public QAbstractButton {
    Q_OBJECT
public:
    ModeTile(PlayMode mode, bool selected, QWidget* parent = nullptr);
    PlayMode mode() const { return mode_; }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {180, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlayMode mode_;
    bool selected_;
};

class GraphicsCard : public QWidget {
    Q_OBJECT
public:
    explicit GraphicsCard(AppModel& model, QWidget* parent = nullptr);
    void setGame(const Game& game);
    // For tests.
    const std::vector<ModeTile*>& tiles() const { return tiles_; }
    QCheckBox* compatibilitySwitch() const { return compatibility_; }
    bool showsFrameGeneration() const;
    QString frameGenerationText() const;
    QString noteText() const;
    QString backendText() const;

private:
    void rebuild();

    AppModel& model_;
    Game game_;
    Panel* panel_;
    QWidget* content_ = nullptr;
    std::vector<ModeTile*> tiles_;
    QCheckBox* compatibility_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* frameText_ = nullptr;
    QLabel* backend_ = nullptr;
    QString signature_;
};

} // namespace nuvik
