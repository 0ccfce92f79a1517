/*
 * Decides which graphics offer a game gets, words it and draws it as a card with up to two
 * buttons. Data runs one way: setGame asks shownUpgrade for the model's choice, upgradeBannerText
 * turns that choice into plain strings, and the strings fill widgets that the constructor made
 * once. The banner keeps the game and choice it was last given, and the button handlers act on
 * that pair. Nothing here connects to a model signal, so the owner has to call setGame again after
 * the game, its traits or its graphics change.
 */
#include "NuvikApp/Library/UpgradeBanner.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Platform/HostInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvik {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

UpgradeOffer upgradeOffer(const GraphicsDefaults::Choice& choice) {
    return choice.frameGeneration ? UpgradeOffer::frameGeneration : UpgradeOffer::fasterGraphics;
}

QString upgradeTargetName(GraphicsBackendKind backend) {
    return backend == GraphicsBackendKind::dxmt ? QStringLiteral("DXMT") : QStringLiteral("D3DMetal");
}

// Compares two optionals, so one absent side counts as a difference: no environment against a
// choice with a runtime gives true, and so does an environment on runtime A against a choice
// without one.
bool upgradeNeedsNewEnvironment(const std::optional<WinePrefix>& environment, const GraphicsDefaults::Choice& choice) {
    const std::optional<std::string> current = environment ? environment->runtimeID : std::nullopt;
    const std::optional<std::string> offered = choice.runtime ? std::optional(choice.runtime->id()) : std::nullopt;
    return current != offered;
}

// Builds the text without touching a widget. For a choice of DXMT on runtime B without frame
// generation, and an environment on runtime A, the result is the bolt symbol, an environment line
// naming B, the title "Switch to DXMT" and no decline.
UpgradeBannerText upgradeBannerText(const Game& game, const GraphicsDefaults::Choice& choice,
                                    const std::optional<WinePrefix>& environment) {
    UpgradeBannerText text;
    const QString name = QString::fromStdString(game.name);
    if (upgradeOffer(choice) == UpgradeOffer::frameGeneration) {
        text.symbol = QStringLiteral("square.stack.3d.forward.dottedline.fill");
        text.headline = QStringLiteral("Frame generation available");
        text.message = name + QStringLiteral(" ships NVIDIA DLSS Frame Generation. On D3DMetal 4 it "
                                             "runs as Apple MetalFX frame generation, "
                                             "made from the game's own motion data, for up to twice "
                                             "the frames on screen. After switching, "
                                             "turn on DLSS Frame Generation in the game's graphics "
                                             "settings. It works best when the game "
                                             "already runs at 40 FPS or more, and adds a little "
                                             "input delay. Not yet tested in a game in "
                                             "Nuvik.");
        // Declining exists for this offer alone, since the Not now button calls
        // declineFrameGeneration; the other branch leaves the flag false.
        text.offersDecline = true;
    } else {
        text.symbol = QStringLiteral("bolt.fill");
        text.headline = QStringLiteral("Faster graphics available");
        // The backend named here is the one the game has now, while the closing reason comes from
        // the offered choice.
        text.message = name + QStringLiteral(" is set to ") + qs(displayName(game.graphics.backend)) +
                       QStringLiteral(", which is far slower than Metal. ") + QString::fromStdString(choice.reason);
    }
    // The runtime is checked first because the comparison is also true for a choice without one,
    // and the line below dereferences it to get its name.
    if (choice.runtime && upgradeNeedsNewEnvironment(environment, choice))
        text.environmentLine = QStringLiteral("Switching makes a new environment on ") +
                               QString::fromStdString(choice.runtime->displayName()) +
                               QStringLiteral(". The current environment stays on disk with its saves.");
    if (choice.runtime)
        text.switchTitle = QStringLiteral("Switch to ") + upgradeTargetName(choice.backend);
    return text;
}

std::optional<GraphicsDefaults::Choice> shownUpgrade(const AppModel& model, const Game& game) {
    // Every offer is a Metal path (DXMT, D3DMetal, frame generation), which nothing supplies off a Mac.
    if (game.isApp || !HostInfo::isMac())
        return std::nullopt;
    const auto traits = model.traits().find(game.id);
    if (traits == model.traits().end())
        return std::nullopt;
    return model.upgradeChoice(game, traits->second);
}

// Widgets go in without a parent and are owned by the card once their layout is installed on it.
// Texts start empty and the card hidden, so nothing shows until setGame finds an offer.
UpgradeBanner::UpgradeBanner(AppModel& model, QWidget* parent) : Card(22, parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(14);

    icon_ = new Icon(Glyph::bolt, Theme::font(Theme::TextStyle::title2));
    icon_->setForeground(Color::textSecondary);
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    headline_ = textLabel({}, Theme::TextStyle::headline);
    message_ = textLabel({}, Theme::TextStyle::body, Color::secondaryStyle);
    environment_ = textLabel({}, Theme::TextStyle::caption, Color::secondaryStyle);
    column->addWidget(headline_);
    column->addWidget(message_);
    column->addWidget(environment_);
    row->addLayout(column, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    switch_ = new PrimaryCapsule(QString(), Color::textPrimary);
    notNow_ = new QPushButton(QStringLiteral("Not now"));
    notNow_->setFlat(true);
    notNow_->setCursor(Qt::PointingHandCursor);
    Theme::setForeground(*notNow_, Color::secondaryStyle);
    notNow_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                          "padding: 2px 6px; }"));
    buttons->addWidget(switch_, 0, Qt::AlignRight);
    buttons->addWidget(notNow_, 0, Qt::AlignRight);
    // The stretch takes the spare height, which keeps both buttons at the top beside a long
    // message.
    buttons->addStretch(1);
    row->addLayout(buttons);

    // The handler reads the members at the time of the click, so it acts on the latest setGame;
    // the check covers a click while no offer is held.
    connect(switch_, &QPushButton::clicked, this, [this] {
        if (choice_)
            model_.setGraphics(*choice_, game_);
    });
    connect(notNow_, &QPushButton::clicked, this, [this] { model_.declineFrameGeneration(game_); });
    setVisible(false);
}

// The game and choice are stored before the early return, so the handlers cannot keep the previous
// game's offer after the banner hides.
void UpgradeBanner::setGame(const Game& game) {
    game_ = game;
    choice_ = shownUpgrade(model_, game);
    if (!choice_) {
        setVisible(false);
        return;
    }
    const UpgradeBannerText text = upgradeBannerText(game, *choice_, model_.prefix(game.prefixID));
    icon_->setGlyph(glyphFromSymbolName(text.symbol.toStdString()));
    headline_->setText(text.headline);
    message_->setText(text.message);
    // An absent line is cleared as well as hidden: no text of the previous game stays behind, and
    // a hidden label takes no room in the column.
    environment_->setText(text.environmentLine.value_or(QString()));
    environment_->setVisible(text.environmentLine.has_value());
    switch_->setText(text.switchTitle.value_or(QString()));
    switch_->setVisible(text.switchTitle.has_value());
    notNow_->setVisible(text.offersDecline);
    setVisible(true);
}

} // namespace nuvik
