/*
 * Builds the page of one library entry and keeps it in step with the model. The constructor
 * creates the widgets once; refresh then reads the entry again by its id, derives the header state
 * and hands the new data to every notice and card. The advanced section is built when first shown
 * and updated only while it is open. Each refresh also offers the entry for inspection, which
 * reads its traits in the background and stores them in the model, where a later refresh picks
 * them up. Button handlers work on game_ and controls_ as the last refresh left them.
 */
#include "NuvikApp/Library/GameDetailView.h"

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/LogConsole.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/ComponentRows.h"
#include "NuvikApp/Library/ExtraDLLsPanel.h"
#include "NuvikApp/Library/GameEditor.h"
#include "NuvikApp/Library/GameNotices.h"
#include "NuvikApp/Library/GraphicsCard.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Library/ProblemsCard.h"
#include "NuvikApp/Library/UpgradeBanner.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikCore/Library/AntiCheat.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Wine/GraphicsDefaults.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace nuvik {

// ---- Rules

HeaderControls headerControls(const LaunchState& state, bool preparing) {
    // Running is tested first, so an entry that is both running and still listed as preparing can
    // be stopped.
    if (state.isRunning())
        return HeaderControls::stopAndRestart;
    if (preparing)
        return HeaderControls::gettingReady;
    return HeaderControls::play;
}

QString playTitle(const Game& game) { return game.isApp ? QStringLiteral("Open") : QStringLiteral("Play"); }

// Takes the entry by value and returns the changed copy. Moving to the apps switches DLSS off and
// moving back does not restore it: a game with dlss true that is moved twice ends with isApp false
// and dlss false.
Game movedBetweenGamesAndApps(Game game) {
    game.isApp = !game.isApp;
    if (game.isApp)
        game.graphics.dlss = false;
    return game;
}

// The model receives the library's list only after the update succeeded. When either call throws,
// the error is shown and nothing passes on to the caller.
void moveBetweenGamesAndApps(AppModel& model, const Game& game) {
    try {
        model.library().update(movedBetweenGamesAndApps(game));
        model.setGames(model.library().games());
    } catch (const std::exception& error) {
        model.showError(error, QStringLiteral("Could not save game"));
    }
}

// The actions run after this function has returned, so they capture a pointer to the model and
// copies of the entry or its id. The model must outlive the menu, and an action works on the entry
// as it was when the menu was built.
std::vector<MenuChoice> moreMenuChoices(AppModel& model, const Game& game, std::function<void()> confirmRemove) {
    AppModel* m = &model;
    return {
        {hostText("Show Game Files in Finder"), true, false, false,
         [game] { PageActions::reveal(game.executableURL()); }},
        {QStringLiteral("Diagnostics"), true, false, false,
         [m, id = game.id] {
             // The game and the tab are chosen before the sidebar moves, so both are already set
             // when the Advanced page is selected.
             m->setSelectedGameID(id);
             m->setAdvancedTab(AdvancedTab::diagnostics);
             m->setSelection(SidebarItem::advanced);
         }},
        {QStringLiteral("Add DLL\u2026"), true, false, false, [m, game] { m->chooseDLLs(game); }},
        {game.isApp ? QStringLiteral("Move to Games") : QStringLiteral("Move to Apps"), true, false, false,
         [m, game] { moveBetweenGamesAndApps(*m, game); }},
        {QStringLiteral("Remove from Nuvik\u2026"), true, true, true, std::move(confirmRemove)},
    };
}

QString removalTitle(const Game& game) {
    return QStringLiteral("Remove ") + QString::fromStdString(game.name) + QStringLiteral(" from Nuvik?");
}

QString removalMessage() {
    return QStringLiteral(
        "Only the entry in Nuvik is removed. The game's files and its environment (with saves) stay on disk.");
}

// Joins the id, the environment's id and a hash of the graphics, with an empty middle part when
// there is no environment. Any change to one of the three gives a new string and so a new editor,
// while a change to the name alone leaves the string, and with it the user's draft, as it was.
QString editorIdentity(const Game& game) {
    return QString::fromStdString(game.id.uuidString()) + QLatin1Char('-') +
           QString::fromStdString(game.prefixID ? game.prefixID->uuidString() : std::string()) + QLatin1Char('-') +
           QString::number(static_cast<qulonglong>(std::hash<GraphicsConfiguration>{}(game.graphics)));
}

// ---- The page

namespace {

// The round More button: the glyph on a faint circle with a thin ring.
class MoreButton : public QPushButton {
public:
    MoreButton() {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setIconButtonHelp(*this, QStringLiteral("More"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-point inset keeps the one-point ring inside the widget: on the 32-point button
        // the ellipse runs from 0.5 to 31.5. The glyph's box is centred too, as 8.5 plus half of
        // 15 is 16.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(Color::white(0.05));
        painter.setPen(QPen(Color::white(0.14), 1));
        painter.drawEllipse(box);
        paintGlyph(painter, Glyph::more, QRectF(8.5, 8.5, 15, 15), 1.6 * 16 / 15, QBrush(Color::textPrimary));
    }
};

// "Advanced settings" with a turning chevron.
class DisclosureButton : public QPushButton {
public:
    explicit DisclosureButton(const QString& title) : QPushButton(title) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setFont(Theme::font(15, QFont::Bold));
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Color::textSecondary, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c(6, height() / 2.0);
        // Points down when checked and right otherwise. At the fixed height of 28 the centre is
        // (6, 14), so the open chevron runs (2, 12), (6, 16), (10, 12) and the closed one (4, 10),
        // (8, 14), (4, 18).
        QPolygonF chevron = isChecked() ? QPolygonF{{c.x() - 4, c.y() - 2}, {c.x(), c.y() + 2}, {c.x() + 4, c.y() - 2}}
                                        : QPolygonF{{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
        painter.drawPolyline(chevron);
        painter.setFont(font());
        painter.setPen(Color::textPrimary);
        painter.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The model may hold no state for an entry, which counts as idle.
LaunchState stateOf(const AppModel& model, const Uuid& id) {
    auto found = model.states().find(id);
    return found == model.states().end() ? LaunchState::idle() : found->second;
}

} // namespace

// Widgets are made without a parent and get one when their layout is installed on a widget. The
// initialiser of advancedLayout_ uses advanced_, so advanced_ has to be declared before it in the
// class. An id the model doesn't know leaves game_ at its default, and the closing refresh then
// returns early.
GameDetailView::GameDetailView(AppModel& model, const Uuid& gameID, QWidget* parent)
    : QWidget(parent), model_(model), gameID_(gameID),
      primary_(new PrimaryCapsule(QStringLiteral("Play"), Color::textPrimary)),
      restart_(new GhostCapsule(QStringLiteral("Restart"))), more_(new MoreButton),
      gettingReady_(new GettingReadyBanner), macNotice_(new MacConditionsNotice), storeBanner_(new StoreBanner(model)),
      problems_(new ProblemsCard(model)), antiCheat_(new AntiCheatNote), directX12_(new DirectX12Note(model)),
      graphics_(new GraphicsCard(model)), column_(new QVBoxLayout),
      advancedToggle_(new DisclosureButton(QStringLiteral("Advanced settings"))), advanced_(new QWidget),
      advancedLayout_(new QVBoxLayout(advanced_)) {
    if (auto game = model_.game(gameID_))
        game_ = *game;

    auto* controls = new QWidget;
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(10);
    controlRow->addWidget(primary_);
    controlRow->addWidget(restart_);
    controlRow->addWidget(more_);
    restart_->setGlyph(Glyph::restart);
    hero_ = new GameHero(model_, controls);

    AppModel* m = &model_;
    // One button serves all three header states, so the click is decided by controls_ at that
    // moment and not by what was true when the handler was connected.
    connect(primary_, &QPushButton::clicked, this, [this, m] {
        switch (controls_) {
        case HeaderControls::stopAndRestart:
            PageActions::stop(*m, game_);
            break;
        case HeaderControls::gettingReady:
            break;
        case HeaderControls::play:
            PageActions::play(*m, game_);
            break;
        }
    });
    connect(restart_, &QPushButton::clicked, this, [this, m] { PageActions::restart(*m, game_); });
    // The menu is built anew for each click, which gives its titles and actions the entry as last
    // refreshed.
    connect(more_, &QPushButton::clicked, this,
            [this, m] { popUpMenu(moreMenuChoices(*m, game_, [this] { confirmRemove(); })); });

    auto* body = new QWidget;
    auto* page = new QVBoxLayout(body);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(hero_);
    column_->setContentsMargins(36, 6, 36, 36);
    column_->setSpacing(18);
    upgrade_ = new UpgradeBanner(model_);
    column_->addWidget(upgrade_);
    column_->addWidget(gettingReady_);
    column_->addWidget(macNotice_);
    column_->addWidget(storeBanner_);
    column_->addWidget(problems_);
    column_->addWidget(antiCheat_);
    column_->addWidget(directX12_);
    column_->addWidget(graphics_);
    column_->addWidget(advancedToggle_);
    advancedLayout_->setContentsMargins(0, 10, 0, 0);
    advancedLayout_->setSpacing(18);
    // An explicit hide keeps the section closed when the page itself is shown, as Qt shows child
    // widgets along with their parent otherwise.
    advanced_->hide();
    column_->addWidget(advanced_);
    column_->addStretch(1);
    page->addLayout(column_);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(advancedToggle_, &QPushButton::toggled, this, &GameDetailView::setAdvancedShown);
    // Comes last because refresh uses the hero, the upgrade banner and the other widgets made
    // above.
    refresh();
}

// This accessor and the next two return null unless the header is in the matching state. Play and
// Stop are the same widget, and while the entry is getting ready all three are null.
QPushButton* GameDetailView::playButton() const { return controls_ == HeaderControls::play ? primary_ : nullptr; }
QPushButton* GameDetailView::stopButton() const {
    return controls_ == HeaderControls::stopAndRestart ? primary_ : nullptr;
}
QPushButton* GameDetailView::restartButton() const {
    return controls_ == HeaderControls::stopAndRestart ? restart_ : nullptr;
}

// Called by the toggle and directly. On a direct call setChecked emits toggled and enters this
// method again, but the button then already matches, so the nesting stops there. showAdvanced_ has
// to be set before refresh, which reads it to decide whether to build the section.
void GameDetailView::setAdvancedShown(bool shown) {
    showAdvanced_ = shown;
    if (advancedToggle_->isChecked() != shown)
        advancedToggle_->setChecked(shown);
    advanced_->setVisible(shown);
    refresh();
}

void GameDetailView::refresh() {
    auto current = model_.game(gameID_);
    if (!current)
        return; // the library page replaces this page at its next refresh
    game_ = *current;
    const LaunchState state = stateOf(model_, game_.id);
    const bool preparing = model_.preparing().count(game_.id) > 0;
    controls_ = headerControls(state, preparing);
    // Return plays; it never stops a running game.
    primary_->setDefault(controls_ == HeaderControls::play);
    // Each case sets text, glyph, tint, enabled state and the Restart button in full, because the
    // widgets still carry whatever the previous state gave them.
    switch (controls_) {
    case HeaderControls::stopAndRestart:
        primary_->setText(QStringLiteral("Stop"));
        primary_->setGlyph(Glyph::stop);
        primary_->setTint(Color::negative);
        primary_->setEnabled(true);
        restart_->show();
        break;
    case HeaderControls::gettingReady:
        primary_->setText(QStringLiteral("Getting Ready\u2026"));
        primary_->setGlyph(Glyph::wait);
        primary_->setTint(Color::textPrimary);
        primary_->setEnabled(false);
        restart_->hide();
        break;
    case HeaderControls::play:
        primary_->setText(playTitle(game_));
        primary_->setGlyph(Glyph::play);
        primary_->setTint(Color::textPrimary);
        primary_->setEnabled(true);
        restart_->hide();
        break;
    }
    hero_->setGame(game_, state);

    const auto traits = model_.traits().find(game_.id);
    // Traits are missing until an inspection has delivered them, and until then the DirectX 12
    // note stays hidden. The flag is also tested first below because the end iterator must not be
    // dereferenced.
    const bool traitsKnown = traits != model_.traits().end();
    upgrade_->setGame(game_);
    gettingReady_->setGame(model_, game_, state);
    macNotice_->setConditions(model_.macConditions());
    storeBanner_->setGame(game_);
    auto antiCheat = model_.antiCheat().find(game_.id);
    // An empty list replaces the names when nothing is recorded for this entry, so no earlier
    // names linger.
    antiCheat_->setNames(antiCheat == model_.antiCheat().end() ? std::vector<std::string>{} : antiCheat->second);
    directX12_->setVisible(traitsKnown && GraphicsDefaults::needsD3DMetal(traits->second.usage) &&
                           !model_.hasD3DMetalRuntime());
    directX12_->refresh();
    problems_->setGame(game_);
    graphics_->setGame(game_);

    if (showAdvanced_)
        buildAdvanced(game_);
    // Cheap to call on every refresh, as it returns at once while the executable is the same.
    startInspection(game_);
}

// Creates the panels on the first call and only fills them afterwards. Only the editor is ever
// replaced, since it holds unsaved input that must not outlive the settings it started from.
void GameDetailView::buildAdvanced(const Game& game) {
    // dllPanel_ stands for the whole group: the components panel, the editor's slot and the
    // console are created along with it.
    if (!dllPanel_) {
        componentsPanel_ = new Panel(QStringLiteral("Windows components"));
        componentRows_ = new ComponentRows(model_);
        componentsPanel_->addContent(componentRows_);
        advancedLayout_->addWidget(componentsPanel_);
        dllPanel_ = new ExtraDLLsPanel(model_);
        advancedLayout_->addWidget(dllPanel_);
        // The slot is a layout of its own, so a replaced editor keeps its place between the DLL
        // panel and the output.
        editorSlot_ = new QVBoxLayout;
        editorSlot_->setContentsMargins(0, 0, 0, 0);
        advancedLayout_->addLayout(editorSlot_);
        auto* output = new Panel(QStringLiteral("Output"));
        console_ = new LogConsole;
        console_->setFixedHeight(260);
        output->addContent(console_);
        advancedLayout_->addWidget(output);
    }
    componentsPanel_->setVisible(showsComponents(model_.prefix(game.prefixID)));
    componentRows_->setGame(game);
    dllPanel_->setGame(game);
    // The draft starts again from the stored game when the game, its environment or its graphics change.
    const QString identity = editorIdentity(game);
    const auto found = model_.traits().find(game.id);
    const auto traits = found == model_.traits().end() ? std::nullopt : std::optional<GameTraits>(found->second);
    if (!editor_ || identity != editorIdentity_) {
        if (editor_) {
            editorSlot_->removeWidget(editor_);
            // Hidden now and deleted from the event loop, so that the old editor doesn't show
            // beside the new one and survives if one of its own signals led here.
            editor_->hide();
            editor_->deleteLater();
        }
        editor_ = new GameEditor(model_, game, traits);
        editorSlot_->addWidget(editor_);
        editorIdentity_ = identity;
    } else {
        // With the same identity the editor and its draft stay, and only newly read traits are
        // passed in.
        editor_->setTraits(traits);
    }
    auto logs = model_.logs().find(game.id);
    console_->setLines(logs == model_.logs().end() ? std::vector<LogLine>{} : logs->second);
}

// Runs two background steps in sequence: the traits first, then, for an entry without a store, the
// search of its folder for anti-cheat. A failure of the first step ends the chain, and a failure
// of either leaves the model's stored results untouched.
void GameDetailView::startInspection(const Game& game) {
    const auto executable = game.executableURL();
    if (inspectedExecutable_ == executable)
        return;
    // Recorded before the work starts, so refreshes that arrive while it runs, or because its
    // result was stored, don't start it again. A changed executable path does.
    inspectedExecutable_ = executable;
    AppModel* m = &model_;
    const Uuid id = game.id;
    const bool storeEntry = entryStore(game).has_value();
    // The callbacks capture the model, the id and the entry but not this page, which may be gone
    // when they run. The work is tied to the model's lifetime instead.
    runInBackground(model_.lifetime(), PageActions::traitsReader(model_, game),
                    [m, id, storeEntry, game](auto& outcome) {
                        if (outcome.failed())
                            return;
                        // The map is copied when the result arrives, not when the work starts, so
                        // results stored for other entries in the meantime are kept when the whole
                        // map is set again.
                        auto traits = m->traits();
                        traits[id] = outcome.get();
                        m->setTraits(std::move(traits));
                        if (storeEntry)
                            return;
                        runInBackground(
                            m->lifetime(), [folder = game.folder] { return AntiCheat::detect(folder); },
                            [m, id](auto& names) {
                                if (names.failed())
                                    return;
                                auto antiCheat = m->antiCheat();
                                antiCheat[id] = names.get();
                                m->setAntiCheat(std::move(antiCheat));
                            });
                    });
}

// Opens the question without blocking; the answer arrives in the finished handler. removal_ is
// non-null while the box is open, which keeps a second request from opening another.
void GameDetailView::confirmRemove() {
    if (removal_)
        return;
    removal_ = new QMessageBox(this);
    removal_->setWindowModality(Qt::WindowModal);
    removal_->setIcon(QMessageBox::Warning);
    removal_->setText(removalTitle(game_));
    removal_->setInformativeText(removalMessage());
    auto* remove = removal_->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    removal_->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Return doesn't remove the entry.
    removal_->setDefaultButton(QMessageBox::Cancel);
    // A copy, because a refresh may replace game_ while the box is open, and the entry removed
    // must be the one the title names.
    const Game game = game_;
    AppModel* m = &model_;
    connect(removal_, &QMessageBox::finished, this, [this, remove, game, m] {
        // The clicked button is read before the box is let go. Closing the box with Escape counts
        // as Cancel, so nothing is removed. Clearing removal_ lets the question be asked again,
        // and the removal itself comes last, once the page is done with the box.
        const bool confirmed = removal_->clickedButton() == remove;
        removal_->deleteLater();
        removal_ = nullptr;
        if (confirmed)
            m->removeGame(game);
    });
    removal_->open();
}

} // namespace nuvik
