/*
 * Builds one row of widgets per store in the constructor and afterwards changes only their text,
 * visibility and enabled state. refresh() reads the library, the connectivity results and the
 * running installations from the model and writes them into rows_; the constructor calls it once,
 * and nothing here listens for model changes, so whoever changes the model's state has to call it
 * again. A click on an install button only emits installRequested, while storeConfirmation()
 * supplies the question to ask before anything is downloaded. The network check goes straight to
 * the model, either from the first showing or from its button.
 */
#include "NuvikApp/Setup/GameStoresCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikApp/Model/AppModel.h"

namespace nuvik {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qText(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// The store tables' own order.
std::vector<GameStore> everyStore() { return allCases<GameStore>(); }

} // namespace

QString storesStatus(int installed) {
    return installed > 0 ? QString::number(installed) + QStringLiteral(" installed") : QStringLiteral("None installed");
}

// Joins fragments into one running sentence, so each piece brings its own leading space or comma,
// and a new piece has to do the same.
QString storeInstallMessage(GameStore store) {
    QString message = QStringLiteral("Nuvik downloads ") + qText(installerFileName(store));
    // Only these two stores get a size; for the others the sentence goes straight on to the
    // vendor.
    if (id(store) == "steam" || id(store) == "ea")
        message += QStringLiteral(" (about 2 MB)");
    message += QStringLiteral(" from ") + qText(vendor(store)) + QStringLiteral(", makes a \u201c") +
               qText(environmentName(store)) + QStringLiteral("\u201d environment on the game engine and ");
    // An installer without arguments is described as one whose steps the user follows; one with
    // arguments is described as installing by itself, with the sign-in coming at first start.
    message += installerArguments(store).empty()
                   ? QStringLiteral("runs it there; follow its steps, then sign in.")
                   : QStringLiteral("installs it there. On first start it may download an update, then asks you to "
                                    "sign in.");
    return message + QStringLiteral(" Games you install there appear in your library.");
}

ConfirmationRequest storeConfirmation(GameStore store) {
    return {QStringLiteral("Install ") + qText(displayName(store)) + QStringLiteral("?"),
            storeInstallMessage(store),
            {QStringLiteral("Install"), QStringLiteral("Cancel")},
            1,
            -1};
}

// An empty optional compares unequal to both values, so a store that has not been checked falls
// through to no warning without a test of its own.
std::optional<QString> storeWarning(std::optional<StoreConnectivity::Status> status) {
    if (status == StoreConnectivity::Status::offline)
        return QStringLiteral("No internet connection");
    if (status == StoreConnectivity::Status::blockedByNetwork)
        return QStringLiteral("Blocked by this network: sign-in will fail");
    return std::nullopt;
}

// The header starts as "None installed" and not ready; the refresh() at the end replaces that with
// the model's real count.
GameStoresCard::GameStoresCard(AppModel& model, QWidget* parent)
    : SetupCard(QStringLiteral("bag.fill"), QStringLiteral("Game stores (optional)"), storesStatus(0), false, parent),
      model_(model) {
    content()->addWidget(textLabel(QStringLiteral("Buy, download and update games in each store\u2019s own app. Games "
                                                  "you install in Steam or the Epic Games Launcher appear in your "
                                                  "library."),
                                   Theme::TextStyle::body, Color::secondaryStyle));

    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    const auto stores = everyStore();
    // The rows appear on screen in this list's order. The map rows_ is sorted by its key instead,
    // which does not matter to refresh() because it treats each row on its own.
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const GameStore store = stores[i];
        Row r;
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 9, 0, 9);
        layout->setSpacing(12);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(lineLabel(qText(displayName(store)), Theme::TextStyle::headline));
        texts->addWidget(
            textLabel(QString::fromStdString(note(store)), Theme::TextStyle::caption, Color::secondaryStyle));

        // Icon and text share one container, so hiding it removes both from the column and one
        // tooltip covers the whole warning.
        r.warning = new QWidget;
        auto* warningRow = new QHBoxLayout(r.warning);
        warningRow->setContentsMargins(0, 0, 0, 0);
        warningRow->setSpacing(4);
        auto* warningIcon =
            new Icon(glyphFromSymbolName("exclamationmark.triangle.fill"), Theme::font(Theme::TextStyle::caption));
        warningIcon->setForeground(Color::caution);
        r.warningText = lineLabel({}, Theme::TextStyle::caption, Color::caution, QFont::Bold);
        warningRow->addWidget(warningIcon);
        warningRow->addWidget(r.warningText);
        warningRow->addStretch(1);
        texts->addWidget(r.warning);

        // Built like the warning: spinner and text appear and disappear together through their
        // container.
        r.status = new QWidget;
        auto* statusRow = new QHBoxLayout(r.status);
        statusRow->setContentsMargins(0, 0, 0, 0);
        statusRow->setSpacing(6);
        statusRow->addWidget(new ProgressIndicator(ProgressIndicator::Size::mini));
        r.statusText = lineLabel({}, Theme::TextStyle::caption, Color::secondaryStyle);
        statusRow->addWidget(r.statusText, 1);
        texts->addWidget(r.status);
        layout->addLayout(texts, 1);

        r.inLibrary =
            lineLabel(QStringLiteral("In your library"), Theme::TextStyle::caption, Color::positive, QFont::Bold);
        r.inLibrary->setContentsMargins(0, 2, 0, 0);
        layout->addWidget(r.inLibrary, 0, Qt::AlignTop);
        r.install = new GhostCapsule(QStringLiteral("Install\u2026"));
        // The store is captured by value because the loop variable is gone by the time of a click.
        // Passing this as the context ends the connection when the card is destroyed.
        connect(r.install, &QPushButton::clicked, this, [this, store] { Q_EMIT installRequested(store); });
        layout->addWidget(r.install, 0, Qt::AlignTop);

        // The row is copied into the map only now, when its pointers are all set; Qt's parent
        // widgets own the widgets themselves.
        rows_[store] = r;
        list->addWidget(row);
        // Draws a line between rows but not after the last: with six stores, after indexes 0 to 4.
        // Adding to i, rather than subtracting from the unsigned size, also keeps the test right
        // for an empty list.
        if (i + 1 < stores.size())
            list->addWidget(hairline(0.4));
    }
    content()->addLayout(list);

    auto* checkRow = new QHBoxLayout;
    checking_ = new QWidget;
    auto* checkingLayout = new QHBoxLayout(checking_);
    checkingLayout->setContentsMargins(0, 0, 0, 0);
    checkingLayout->addWidget(new ProgressIndicator(ProgressIndicator::Size::small));
    checkingLayout->addWidget(
        lineLabel(QStringLiteral("Checking this network\u2026"), Theme::TextStyle::body, Color::secondaryStyle));
    checkNetwork_ = new GhostCapsule(QStringLiteral("Check Network"));
    connect(checkNetwork_, &QPushButton::clicked, this, [this] { model_.checkStoreConnectivity(everyStore()); });
    checkRow->addWidget(checking_, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);
    checkRow->addWidget(checkNetwork_, 0, Qt::AlignVCenter);
    content()->addLayout(checkRow);
    // Has to come last, since refresh() uses the rows, checking_ and checkNetwork_, and the latter
    // two are null until created above.
    refresh();
}

void GameStoresCard::showEvent(QShowEvent* event) {
    SetupCard::showEvent(event);
    // Later visits keep the known results; "Check Network" asks again.
    if (model_.storeConnectivity().empty())
        model_.checkStoreConnectivity(everyStore());
}

// Recomputes each row from the model and carries nothing over from the previous call, so it can be
// called at any time and as often as needed.
void GameStoresCard::refresh() {
    int installed = 0;
    const bool hasEngine = model_.hasGameEngine();
    const auto& connectivity = model_.storeConnectivity();
    const auto& installing = model_.storeInstallStatus();
    for (auto& [store, row] : rows_) {
        const bool inLibrary = model_.launcherGame(store).has_value();
        installed += inLibrary ? 1 : 0;

        // Stays empty when the results have no entry for this store, which means not checked, as
        // opposed to a known status.
        std::optional<StoreConnectivity::Status> status;
        if (const auto found = connectivity.find(store); found != connectivity.end())
            status = found->second;
        const std::optional<QString> warning = storeWarning(status);
        row.warning->setVisible(warning.has_value());
        row.warningText->setText(warning.value_or(QString()));
        // There can be no explanation without a status, and a status may come without one. In both
        // cases the tooltip is cleared, so an old reason does not outlive its problem.
        const auto explanation = status ? StoreConnectivity::explanation(*status, store) : std::nullopt;
        row.warning->setToolTip(explanation ? QString::fromStdString(*explanation) : QString());

        const auto progress = installing.find(store);
        // The mere presence of an entry means an installation is running, even if its text is
        // empty.
        const bool busy = progress != installing.end();
        row.status->setVisible(busy);
        row.statusText->setText(busy ? progress->second : QString());

        row.inLibrary->setVisible(inLibrary);
        row.install->setVisible(!inLibrary);
        // Without an engine the button of a missing store stays visible but disabled. A running
        // installation disables only its own store's button.
        row.install->setEnabled(!busy && hasEngine);
    }
    // One store is enough for the ready colour: a count of 2 gives "2 installed" as ready, a count
    // of 0 gives "None installed" as not ready.
    setStatus(storesStatus(installed), installed > 0);
    // Both follow the same flag, so the button cannot ask for a second check while one is running.
    checking_->setVisible(model_.checkingStores());
    checkNetwork_->setEnabled(!model_.checkingStores());
}

// at() throws for a store without a row; the constructor makes one for each store in everyStore().
QPushButton* GameStoresCard::installButton(GameStore store) const { return rows_.at(store).install; }
QPushButton* GameStoresCard::checkNetworkButton() const { return checkNetwork_; }

// isVisibleTo(this) tells whether the part would show once the card does, so the answer is right
// even while the card is off screen, where isVisible() would be false. The accessors below rely on
// the same test.
QString GameStoresCard::warningText(GameStore store) const {
    const Row& row = rows_.at(store);
    return row.warning->isVisibleTo(this) ? row.warningText->text() : QString();
}

QString GameStoresCard::warningToolTip(GameStore store) const {
    const Row& row = rows_.at(store);
    return row.warning->isVisibleTo(this) ? row.warning->toolTip() : QString();
}

QString GameStoresCard::statusText(GameStore store) const {
    const Row& row = rows_.at(store);
    return row.status->isVisibleTo(this) ? row.statusText->text() : QString();
}

bool GameStoresCard::showsInLibrary(GameStore store) const { return rows_.at(store).inLibrary->isVisibleTo(this); }

bool GameStoresCard::showsChecking() const { return checking_->isVisibleTo(this); }

} // namespace nuvik
