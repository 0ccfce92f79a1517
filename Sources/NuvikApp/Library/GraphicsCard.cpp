/*
 * Decides what a game's graphics settings panel offers and builds it. The free functions at the
 * top hold the choices, such as which tiles, which note and which frame generation control, and
 * take their facts mostly as arguments; GraphicsCard collects those facts from the model and the
 * display and turns the answers into widgets. setGame() boils the facts down to a signature string
 * and calls rebuild() only when that string differs from the last one. rebuild() throws the whole
 * content widget away and makes a new one, so the widgets hold no state worth keeping. User
 * actions go out through PageActions or the model, and the card changes its tiles only when
 * setGame() is called again.
 */
#include "NuvikApp/Library/GraphicsCard.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/EntryStore.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Platform/DisplayInfo.h"
#include "NuvikCore/Platform/HostInfo.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nuvik {

// ---- Rules

std::vector<PlayMode> offeredPlayModes(GraphicsBackendKind backend, const BackendCapabilities& capabilities,
                                       int displayRefreshRate, const std::optional<PlayMode>& current) {
    // A game can hold a mode that the backend does not offer at this refresh rate. It is added at
    // the end, so the selected tile does not vanish: with balanced and sharp offered and
    // batterySaver current, the result is balanced, sharp, batterySaver. An empty current adds
    // nothing, and a mode already in the list is not repeated.
    auto modes = PlayModes::available(backend, capabilities, displayRefreshRate);
    if (current && std::find(modes.begin(), modes.end(), *current) == modes.end())
        modes.push_back(*current);
    return modes;
}

QString playModeNote(const std::optional<PlayMode>& current, int displayRefreshRate) {
    // An empty current means the game's settings match none of the modes, which is why the
    // fallback sentence speaks of custom settings.
    if (current)
        return QString::fromStdString(PlayModes::summary(*current, displayRefreshRate));
    return QStringLiteral("Custom settings, changed under Advanced settings. Choosing a mode replaces them.");
}

QString compatibilityHelp(bool isApp) {
    return isApp ? QStringLiteral("Turn on if the app's window is blank or draws incorrectly.")
                 : hostText("Turn on if the game won't start or draws incorrectly. Slower than the default Metal "
                            "graphics.");
}

bool compatibilityModeOn(const GraphicsConfiguration& graphics) {
    // The switch has no stored flag of its own; its state is derived from the backend. Whatever
    // changes the backend therefore changes what the switch shows.
    return graphics.backend == GraphicsBackendKind::wined3dOpenGL;
}

bool showsFrameGenerationRow(const Game& game, bool traitsKnown, bool storeEntry) {
    return !game.isApp && traitsKnown && !storeEntry;
}

// Maps a state to exactly one control. hasChoice matters only for switchAvailable: without a
// configuration to switch to, a button would have nothing to apply, so the minus icon is shown.
// Off a Mac both buttons are ruled out before the switch, so needsD3DMetal4 gives the minus icon
// there and addD3DMetalButton on a Mac.
FrameGenerationControl frameGenerationControl(FrameGeneration state, bool hasChoice) {
    // Nothing supplies D3DMetal, which frame generation runs on, off a Mac.
    if (!HostInfo::isMac())
        return state == FrameGeneration::available ? FrameGenerationControl::onIcon : FrameGenerationControl::minusIcon;
    // There is no default label, so a compiler with switch warnings on can point out a newly added
    // state that has no control yet.
    switch (state) {
    case FrameGeneration::available:
        return FrameGenerationControl::onIcon;
    case FrameGeneration::switchAvailable:
        return hasChoice ? FrameGenerationControl::switchButton : FrameGenerationControl::minusIcon;
    case FrameGeneration::needsD3DMetal4:
        return FrameGenerationControl::addD3DMetalButton;
    case FrameGeneration::gameRuns:
    case FrameGeneration::unsupported:
        break;
    }
    return FrameGenerationControl::minusIcon;
}

QString backendLine(GraphicsBackendKind backend) {
    return QStringLiteral("Graphics: ") + QString::fromUtf8(displayName(backend)) + QStringLiteral(", for ") +
           QString::fromUtf8(directXVersions(backend));
}

// ---- ModeTile

namespace {
Glyph modeGlyph(PlayMode mode) {
    switch (mode) {
    case PlayMode::batterySaver:
        return Glyph::battery;
    case PlayMode::balanced:
        return Glyph::balanced;
    case PlayMode::sharp:
        return Glyph::sharp;
    }
    // Reached only for a value outside the enumerators; the three modes return above.
    return Glyph::balanced;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    // A plain QFrame has no frame shape and would draw nothing. The one pixel line is its
    // background, filled with the palette's Window colour, so both the auto fill and the palette
    // entry are needed.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color::cardStroke);
    line->setPalette(palette);
    return line;
}
} // namespace

// The selected state is fixed for the life of the tile and is not toggled by a click. A new
// selection appears when GraphicsCard::rebuild() makes new tiles.
ModeTile::ModeTile(PlayMode mode, bool selected, QWidget* parent)
    : QAbstractButton(parent), mode_(mode), selected_(selected) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // paintEvent() reads this text back through text(), so the painted name and the button's own
    // text cannot differ.
    setText(QString::fromUtf8(PlayModes::displayName(mode)));
}

void ModeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QColor ink = selected_ ? Color::charcoal : Color::textPrimary;
    // The selected tile is a solid light box with dark ink. The others get a faint fill and need
    // the outline to stand out from the panel.
    if (selected_) {
        painter.fillPath(continuousRoundedRect(box, 12), Color::textPrimary);
    } else {
        painter.fillPath(continuousRoundedRect(box, 12), Color::white(0.03));
        strokeInside(painter, box, 12, 1, Color::white(0.10));
    }
    // The glyph is 20 by 20 and centred vertically: at a height of 64 its top is (64 - 20) / 2 =
    // 22. The stroke width works out at 1.5 * 16 / 20 = 1.2.
    paintGlyph(painter, modeGlyph(mode_), QRectF(14, (height() - 20) / 2.0, 20, 20), 1.5 * 16 / 20, QBrush(ink));
    const QFont nameFont = Theme::font(13.5, QFont::Bold);
    QFont stateFont = Theme::tracked(Theme::font(10, QFont::Normal, true), 0.6);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF stateMetrics(stateFont);
    // Centres the name, a gap of 2 and the state line as one block. With line heights of 17 and 13
    // in a tile 64 high, top is (64 - 17 - 2 - 13) / 2 = 16.
    const double top = (height() - nameMetrics.height() - 2 - stateMetrics.height()) / 2;
    // Left margin 14, glyph 20 and gap 12 put the text at 46. With 8 kept free on the right, a
    // tile 180 wide leaves 180 - 46 - 8 = 126 for the text.
    const double left = 14 + 20 + 12;
    painter.setFont(nameFont);
    painter.setPen(ink);
    painter.drawText(QRectF(left, top, width() - left - 8, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    QColor faded = ink;
    faded.setAlphaF(0.6);
    painter.setFont(stateFont);
    painter.setPen(faded);
    painter.drawText(QRectF(left, top + nameMetrics.height() + 2, width() - left - 8, stateMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, selected_ ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

// ---- GraphicsCard

GraphicsCard::GraphicsCard(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), panel_(new Panel(QStringLiteral("Graphics"))) {
    // The panel stays for the life of the card; rebuild() swaps only the content widget inside it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel_);
}

// The label pointers double as flags: rebuild() resets them to null and sets only those whose rows
// it makes. These getters therefore give false or an empty string for a row that is not there.
bool GraphicsCard::showsFrameGeneration() const { return frameText_ != nullptr; }
QString GraphicsCard::frameGenerationText() const { return frameText_ ? frameText_->text() : QString(); }
QString GraphicsCard::noteText() const { return note_ ? note_->text() : QString(); }
QString GraphicsCard::backendText() const { return backend_ ? backend_->text() : QString(); }

void GraphicsCard::setGame(const Game& game) {
    // Stored before the comparison because the signature and rebuild() both read game_.
    game_ = game;
    const auto capabilities = model_.capabilities(game_);
    const auto traits = model_.traits().find(game_.id);
    QStringList parts;
    // Everything that decides how the card looks has to be in this list, or a change to it would
    // leave old widgets standing. The parts are the game's hash, whether capabilities and traits
    // are known, the refresh rate and whether the runtime is there, then two sizes if capabilities
    // exist. After the hash, a signature may read "|1|1|120|0|3|2".
    parts << QString::number(static_cast<qulonglong>(std::hash<Game>{}(game_)))
          << QString::number(capabilities.has_value()) << QString::number(traits != model_.traits().end())
          << QString::number(DisplayInfo::refreshRate()) << QString::number(model_.hasFrameGenerationRuntime());
    if (capabilities)
        parts << QString::number(capabilities->metalFXSpatialUpscaling.size())
              << QString::number(capabilities->metalFXFrameGeneration.size());
    const QString signature = parts.join(QLatin1Char('|'));
    // Returning here keeps the present widgets, and with them focus and hover, when setGame() is
    // called again with nothing new. The first call always builds, since signature_ starts empty
    // and a joined signature contains separators.
    if (signature == signature_)
        return;
    signature_ = signature;
    rebuild();
}

void GraphicsCard::rebuild() {
    // The old content is hidden at once but deleted later, from the event loop. A rebuild that
    // starts inside a signal of one of these widgets would otherwise destroy the sender while it
    // is still emitting.
    if (content_) {
        panel_->contentLayout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // These point into the content just discarded. They must be cleared before the early return
    // below, which leaves them null.
    tiles_.clear();
    compatibility_ = nullptr;
    note_ = nullptr;
    frameText_ = nullptr;
    backend_ = nullptr;
    content_ = new QWidget;
    panel_->addContent(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    AppModel* m = &model_;
    // The handlers capture this copy, so they pass on the game as it was when the controls were
    // built. They hold the model by pointer, so the model has to outlive the card.
    const Game game = game_;

    const auto capabilities = model_.capabilities(game_);
    // Without capabilities there is nothing to choose from, so the message is the whole content:
    // no tiles, no switch and no backend line.
    if (!capabilities) {
        column->addWidget(textLabel(QStringLiteral("Install the game engine from Setup to choose graphics settings."),
                                    Theme::font(Theme::TextStyle::callout), Color::caution, true));
        return;
    }
    const int refresh = DisplayInfo::refreshRate();
    // Apps get no play modes. Tiles, note, guide button and the divider below them are left out
    // together, and the card starts with the compatibility row.
    if (!game_.isApp) {
        const auto current = PlayModes::current(game_.graphics);
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(12);
        for (PlayMode mode : offeredPlayModes(game_.graphics.backend, *capabilities, refresh, current)) {
            // This compares an optional with a value, and an empty optional equals no mode. With
            // custom settings every tile is therefore OFF.
            auto* tile = new ModeTile(mode, current == mode);
            connect(tile, &QAbstractButton::clicked, this,
                    [m, mode, game] { PageActions::setPlayMode(*m, mode, game); });
            tiles->addWidget(tile, 1);
            tiles_.push_back(tile);
        }
        column->addLayout(tiles);
        auto* noteRow = new QHBoxLayout;
        note_ = textLabel(playModeNote(current, refresh), Theme::font(Theme::TextStyle::callout), Color::secondaryStyle,
                          true);
        noteRow->addWidget(note_, 1, Qt::AlignTop);
        auto* guide = new QPushButton(QStringLiteral("Which should I choose?"));
        guide->setFlat(true);
        guide->setCursor(Qt::PointingHandCursor);
        guide->setFont(Theme::font(Theme::TextStyle::callout));
        Theme::setForeground(*guide, Color::textSecondary);
        QPalette palette = guide->palette();
        palette.setColor(QPalette::ButtonText, Color::textSecondary);
        guide->setPalette(palette);
        connect(guide, &QPushButton::clicked, this, [m] { m->setSheet(AppSheet::guide()); });
        auto* guideIcon = new Icon(glyphFromSymbolName("questionmark.circle"), Theme::font(Theme::TextStyle::callout));
        guideIcon->setForeground(Color::textSecondary);
        auto* guideRow = new QHBoxLayout;
        guideRow->setSpacing(2);
        guideRow->addWidget(guideIcon, 0, Qt::AlignVCenter);
        guideRow->addWidget(guide, 0, Qt::AlignVCenter);
        noteRow->addLayout(guideRow);
        column->addLayout(noteRow);
        column->addWidget(divider());
    }

    auto* compatibilityRow = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        textLabel(QStringLiteral("Compatibility mode"), Theme::font(Theme::TextStyle::body), Color::textPrimary));
    texts->addWidget(
        textLabel(compatibilityHelp(game_.isApp), Theme::font(Theme::TextStyle::caption), Color::secondaryStyle, true));
    compatibilityRow->addLayout(texts, 1);
    compatibility_ = new QCheckBox;
    compatibility_->setAccessibleName(QStringLiteral("Compatibility mode"));
    // Set before the connection is made, so showing the stored state does not run the handler.
    compatibility_->setChecked(compatibilityModeOn(game_.graphics));
    connect(compatibility_, &QCheckBox::toggled, this, [this, m, game](bool on) {
        PageActions::setCompatibilityMode(*m, on, game);
        // Refused or not saved, the switch goes back: it shows what is stored.
        const QSignalBlocker blocker(compatibility_);
        // Reads the game again from the model rather than trusting the requested state, and falls
        // back to the captured copy if the model no longer has it. If turning on was refused, the
        // box returns to off; without the blocker that would emit toggled(false) and run the
        // action a second time.
        compatibility_->setChecked(compatibilityModeOn(m->game(game.id).value_or(game).graphics));
    });
    compatibilityRow->addWidget(compatibility_, 0, Qt::AlignVCenter);
    column->addLayout(compatibilityRow);

    const auto traits = model_.traits().find(game_.id);
    const bool traitsKnown = traits != model_.traits().end();
    // This test also guards the iterator: it is false when the traits are unknown, so
    // traits->second below is never read from the end iterator.
    if (showsFrameGenerationRow(game_, traitsKnown, entryStore(game_).has_value())) {
        column->addWidget(divider());
        const FrameGeneration state =
            frameGenerationStatus(traits->second, game_.graphics, capabilities, model_.hasFrameGenerationRuntime());
        const auto choice = PageActions::frameGenerationChoice(model_, game_, traits->second);
        auto* row = new QHBoxLayout;
        auto* frameTexts = new QVBoxLayout;
        frameTexts->setSpacing(2);
        frameTexts->addWidget(
            textLabel(QStringLiteral("Frame generation"), Theme::font(Theme::TextStyle::body), Color::textPrimary));
        frameText_ = textLabel(QString::fromUtf8(summary(state)), Theme::font(Theme::TextStyle::caption),
                               Color::secondaryStyle, true);
        frameTexts->addWidget(frameText_);
        row->addLayout(frameTexts, 1);
        switch (frameGenerationControl(state, choice.has_value())) {
        case FrameGenerationControl::onIcon:
        case FrameGenerationControl::minusIcon: {
            // The two icon cases share this code, and the state alone picks the symbol. That
            // agrees with frameGenerationControl(), which gives onIcon exactly when the state is
            // available.
            const bool on = state == FrameGeneration::available;
            auto* icon = new Icon(glyphFromSymbolName(on ? "checkmark.circle.fill" : "minus.circle"),
                                  Theme::font(Theme::TextStyle::title3));
            icon->setForeground(Color::textSecondary);
            row->addWidget(icon, 0, Qt::AlignTop);
            break;
        }
        case FrameGenerationControl::switchButton: {
            auto* button = new GhostCapsule(QStringLiteral("Switch to D3DMetal"));
            // Dereferencing choice is valid here because switchButton is returned only when
            // hasChoice was true. The configuration is copied into the handler, as the local is
            // gone by the time of a click.
            connect(button, &QPushButton::clicked, this,
                    [m, game, choice = *choice] { PageActions::setGraphics(*m, choice, game); });
            row->addWidget(button, 0, Qt::AlignTop);
            break;
        }
        case FrameGenerationControl::addD3DMetalButton: {
            auto* button = new GhostCapsule(QStringLiteral("Add D3DMetal\u2026"));
            connect(button, &QPushButton::clicked, this, [m] { PageActions::importD3DMetal(*m); });
            row->addWidget(button, 0, Qt::AlignTop);
            break;
        }
        }
        column->addLayout(row);
    }
    // Outside the conditions above, so apps and games both get this line once capabilities are
    // known.
    backend_ = textLabel(backendLine(game_.graphics.backend), Theme::font(Theme::TextStyle::caption),
                         Color::textTertiary, true);
    column->addWidget(backend_);
}

} // namespace nuvik
