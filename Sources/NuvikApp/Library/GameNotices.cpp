/*
 * Builds the header of a game's page and the notice cards that accompany it. Free functions choose
 * the wording from plain values and mostly return nothing when there is no reason for a notice;
 * the cards' setters call them, show themselves when text comes back and hide otherwise. The
 * connections made here answer only clicks and a shortcut, so the owner has to call the setters
 * and refresh() again whenever the game or the model's state changes. The cards that hold a model
 * keep a reference, so it must outlive them.
 */
#include "NuvikApp/Library/GameNotices.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/StatusPill.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Platform/HostInfo.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace nuvik {

// ---- Rules

std::optional<NoticeText> storeBannerText(const std::optional<EntryStore>& store,
                                          const std::optional<StoreProblem>& problem) {
    if (!store)
        return std::nullopt;
    const QString& name = store->displayName;
    // A problem outranks both ordinary texts, even for an entry that starts a game, because
    // nothing can sign in or download until it is solved.
    if (problem) {
        if (problem->offline)
            return NoticeText{QStringLiteral("No internet connection"), problem->explanation};
        return NoticeText{QStringLiteral("This network blocks ") + name, problem->explanation};
    }
    if (store->startsAGame)
        return NoticeText{QStringLiteral("Starts through ") + name,
                          name + QStringLiteral(" opens first, signs you in and keeps the game up to date. Its "
                                                "settings here apply to the game too.")};
    QString text = QStringLiteral("Sign in here, then install games in ") + name +
                   QStringLiteral(". Games you install appear in your library");
    // The match is exact on the raw identifier. Every other store gets the extra clause, giving
    // "Games you install appear in your library once you add them with Add Game."; the full stop
    // comes last so both forms end properly.
    if (store->raw != "steam" && store->raw != "epic")
        text += QStringLiteral(" once you add them with Add Game");
    text += QStringLiteral(".");
    return NoticeText{name, text};
}

std::optional<NoticeText> antiCheatText(const std::vector<std::string>& names) {
    if (names.empty())
        return std::nullopt;
    // Names keep the caller's order and repeats, with " and " between each pair: two give "Uses A
    // and B", three give "Uses A and B and C".
    QStringList joined;
    for (const auto& name : names)
        joined << QString::fromStdString(name);
    return NoticeText{QStringLiteral("Uses ") + joined.join(QStringLiteral(" and ")),
                      hostText("Online modes protected by anti-cheat may refuse to run on a Mac; offline and "
                               "single-player modes usually still work.")};
}

NoticeText directX12Text() {
    return {QStringLiteral("This game needs DirectX 12"),
            hostText("To play it, add Apple's D3DMetal. It comes with Apple's Game Porting Toolkit, which Nuvik "
                     "isn't allowed to include: download the toolkit from Apple, open its \u201CEvaluation "
                     "environment\u201D disk image, accept Apple's licence, then choose the mounted volume.")};
}

// The sources are tried from most to least specific: a component's own status text, then a general
// line while the environment is being set up, then nothing. A game without an environment, or one
// already running, has nothing to wait for.
std::optional<QString> gettingReadyText(const Game& game, const LaunchState& state,
                                        const std::map<Uuid, QString>& componentStatus,
                                        const std::map<Uuid, LaunchState>& states,
                                        const std::optional<WinePrefix>& environment, const std::set<Uuid>& settingUp) {
    if (!game.prefixID || state.isRunning())
        return std::nullopt;
    if (auto status = componentStatus.find(*game.prefixID); status != componentStatus.end())
        return status->second;
    // The states are looked up by the environment's ID, not the game's, so this finds a job
    // running on the environment itself. Either that job or membership in the set is enough.
    const auto job = states.find(*game.prefixID);
    if ((job != states.end() && job->second.isRunning()) || settingUp.count(*game.prefixID)) {
        // The ID can be set while no environment record was passed in; the line then reads
        // "Setting up the environment…".
        const QString name =
            environment ? QString::fromStdString(environment->name) : QStringLiteral("the environment");
        return QStringLiteral("Setting up ") + name + QStringLiteral("\u2026 Play works once this finishes.");
    }
    return std::nullopt;
}

QString gamePortingToolkitAddress() {
    return QStringLiteral("https://developer.apple.com/games/game-porting-toolkit/");
}

// ---- GameHero

namespace {

// The translucent capsule of the "Library" button.
class LibraryButton : public QPushButton {
public:
    LibraryButton() : QPushButton(QStringLiteral("Library")) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(28);
        setFont(Theme::font(12, QFont::DemiBold));
        // Left padding 12, glyph 11, gap 6, the text, right padding 12: the text's width plus 41.
        // paintEvent() repeats these numbers, so change both together. The font must be set before
        // this measurement.
        const int width = QFontMetrics(font()).horizontalAdvance(text()) + 12 + 11 + 6 + 12;
        setFixedWidth(width);
        setToolTip(text());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        painter.fillPath(capsulePath(box), Color::black(0.45));
        strokeInside(painter, box, box.height() / 2, 1, Color::white(0.14));
        paintGlyph(painter, Glyph::back, QRectF(12, (height() - 11) / 2.0, 11, 11), 2 * 16 / 11.0,
                   QBrush(Color::textPrimary));
        painter.setFont(font());
        painter.setPen(Color::textPrimary);
        // The text starts at 29, after padding, glyph and gap. The rectangle runs past the right
        // edge, which does no harm because the text is left-aligned and the fixed width already
        // leaves room for it.
        painter.drawText(QRectF(12 + 11 + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

// The layout takes the passed-in controls as a child of the hero, which then owns them. The
// pointer must not be null.
GameHero::GameHero(AppModel& model, QWidget* controls, QWidget* parent)
    : HeroBackdrop(parent), model_(model), cover_(new CoverArtView(QSize(120, 180))), pill_(new StatusPill),
      name_(new ElidedLabel({}, Theme::tracked(Theme::font(36, QFont::ExtraBold), -0.9), Color::textPrimary)),
      library_(new LibraryButton) {
    setFixedHeight(300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(36, 0, 36, 26);
    row->setSpacing(26);
    row->addWidget(cover_, 0, Qt::AlignBottom);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    // The stretch takes the spare height, pushing pill, name and controls down to line up with the
    // bottom-aligned cover.
    column->addStretch(1);
    column->addWidget(pill_, 0, Qt::AlignLeft);
    // At most two lines; a longer name ends in "…" and shows whole in its tooltip.
    name_->setMaximumLines(2);
    name_->setElideMode(Qt::ElideRight);
    name_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    column->addWidget(name_);
    // Replaces any margins the caller set. The 4 adds to the column's spacing of 10, so the
    // controls' contents begin 14 below the name.
    controls->setContentsMargins(0, 4, 0, 0);
    column->addWidget(controls, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    // The button floats over the backdrop outside the layout, so it needs its parent and position
    // set by hand; 36 matches the row's left margin.
    library_->setParent(this);
    library_->move(36, 18);
    AppModel* m = &model_;
    connect(library_, &QPushButton::clicked, this, [m] { m->setSelectedGameID(std::nullopt); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this);
    shortcut->setContext(Qt::WindowShortcut);
    // The shortcut goes through the button's click, so both ways back run the same code. Qt maps
    // CTRL to the Command key on a Mac.
    connect(shortcut, &QShortcut::activated, library_, &QPushButton::click);
}

void GameHero::setGame(const Game& game, const LaunchState& state) {
    const QString name = QString::fromStdString(game.name);
    // Fetched once and shared, so the backdrop and the cover show the same artwork.
    const auto images = model_.cover(game);
    setCover(images, name);
    const auto store = entryStore(game);
    cover_->setCover(images, name, entryKind(game, store) == EntryKind::store);
    pill_->setState(state);
    name_->setText(name);
}

void GameHero::resizeEvent(QResizeEvent* event) {
    HeroBackdrop::resizeEvent(event);
    // The button is not managed by the layout, so it is put back above its siblings after each
    // resize.
    library_->raise();
}

// ---- StoreBanner

StoreBanner::StoreBanner(AppModel& model, QWidget* parent)
    : NoticeCard(Glyph::store, 18, parent), model_(model),
      checkAgain_(new GhostCapsule(QStringLiteral("Check Again"))) {
    row()->addWidget(checkAgain_, 0, Qt::AlignTop);
    checkAgain_->hide();
    // The store is read at click time, so the button follows the latest setGame(). The braces make
    // a list of one store.
    connect(checkAgain_, &QPushButton::clicked, this, [this] {
        if (store_)
            model_.checkStoreConnectivity({*store_});
    });
}

void StoreBanner::setGame(const Game& game) {
    const auto store = entryStore(game);
    store_ = storeFor(game);
    std::optional<StoreProblem> problem;
    if (store_) {
        // Three cases follow. A known status with an explanation becomes a problem; a known status
        // without one leaves the ordinary text; an unknown status starts a check, and the ordinary
        // text shows until setGame() runs again with the result.
        const auto known = model_.storeConnectivity().find(*store_);
        if (known != model_.storeConnectivity().end()) {
            if (const auto explanation = StoreConnectivity::explanation(known->second, *store_))
                problem = StoreProblem{known->second == StoreConnectivity::Status::offline,
                                       QString::fromStdString(*explanation)};
        } else if (checkedStore_ != store_) {
            // Once per store while nothing is known about it; "Check Again" asks afresh.
            model_.checkStoreConnectivity({*store_});
        }
    }
    // Remembers only the last store, and must follow the test above. Repeated calls for store A
    // ask once, but going from A to B and back asks about A again if its status is still unknown.
    checkedStore_ = store_;
    const auto text = storeBannerText(store, problem);
    setVisible(text.has_value());
    if (!text)
        return;
    setTexts(text->headline, text->text);
    icon()->setGlyph(glyphFromSymbolName(problem ? "wifi.exclamationmark" : "bag.fill"));
    // The same card serves one game after another, so both branches set the colour; otherwise the
    // caution colour would stay after a problem has cleared.
    if (problem)
        icon()->setForeground(Color::caution);
    else
        icon()->setForeground([](const QRectF& area) { return QBrush(LinearGradient::chrome(area)); });
    checkAgain_->setVisible(problem.has_value());
}

// ---- AntiCheatNote

AntiCheatNote::AntiCheatNote(QWidget* parent) : NoticeCard(glyphFromSymbolName("shield.lefthalf.filled"), 18, parent) {
    icon()->setForeground([](const QRectF& area) { return QBrush(LinearGradient::chrome(area)); });
}

void AntiCheatNote::setNames(const std::vector<std::string>& names) {
    const auto text = antiCheatText(names);
    setVisible(text.has_value());
    if (text)
        setTexts(text->headline, text->text);
}

// ---- DirectX12Note

DirectX12Note::DirectX12Note(AppModel& model, QWidget* parent)
    : NoticeCard(glyphFromSymbolName("exclamationmark.triangle.fill"), 18, parent), model_(model),
      spinner_(new Spinner(14)), add_(new GhostCapsule(QStringLiteral("Add D3DMetal\u2026"))) {
    icon()->setForeground(Color::caution);
    column()->setSpacing(8);
    const NoticeText texts = directX12Text();
    // The wording never changes, so it is set once here and refresh() deals only with the import's
    // progress.
    setTexts(texts.headline, texts.text);
    auto* links = new QHBoxLayout;
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#f0f0f0\">Get the Game Porting Toolkit</a>")
                                .arg(gamePortingToolkitAddress()));
    link->setTextFormat(Qt::RichText);
    // The label opens the address in the browser itself, so no click handler is needed.
    link->setOpenExternalLinks(true);
    link->setFont(Theme::font(Theme::TextStyle::callout));
    links->addWidget(link);
    links->addStretch(1);
    links->addWidget(spinner_);
    links->addWidget(add_);
    column()->addLayout(links);
    // Nothing supplies D3DMetal off a Mac: there the note explains and offers nothing.
    if (!HostInfo::isMac()) {
        link->hide();
        add_->hide();
    }
    // The model asks for the toolkit's folder itself.
    connect(add_, &QPushButton::clicked, this, [this] { model_.importD3DMetal(); });
    // Has to come after the button may have been hidden, since refresh() reads that to decide on
    // the spinner.
    refresh();
}

void DirectX12Note::refresh() {
    // isVisibleTo() asks whether the button would show if the note did, so the answer is right
    // even while the note is hidden, when isVisible() would be false. Where the button was hidden
    // for good, the spinner stays hidden too.
    spinner_->setVisible(add_->isVisibleTo(this) && model_.importingD3DMetal());
    // Disabled during an import, so a second click cannot start another one.
    add_->setEnabled(!model_.importingD3DMetal());
}

// ---- GettingReadyBanner

GettingReadyBanner::GettingReadyBanner(QWidget* parent) : ProgressCapsule({}, 18, 14, parent) {}

void GettingReadyBanner::setGame(AppModel& model, const Game& game, const LaunchState& state) {
    // Reads the model's state at this moment only; the banner disappears on the first call after
    // the setup has finished or the game has started.
    const auto text = gettingReadyText(game, state, model.componentStatus(), model.states(),
                                       model.prefix(game.prefixID), model.environmentsSettingUp());
    setVisible(text.has_value());
    if (text)
        setText(*text);
}

// ---- MacConditionsNotice

MacConditionsNotice::MacConditionsNotice(QWidget* parent) : NoticeCard(Glyph::alert, 20, parent) {
    icon()->setForeground(Color::caution);
}

void MacConditionsNotice::setConditions(const std::optional<QString>& conditions) {
    // Without conditions the card hides and keeps its old text, which is replaced before it shows
    // again with new ones.
    setVisible(conditions.has_value());
    if (conditions)
        setTexts(hostText("Your Mac is running slower"), *conditions);
}

} // namespace nuvik
