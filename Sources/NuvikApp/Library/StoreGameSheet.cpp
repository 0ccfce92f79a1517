/*
 * Runs a dialog that takes a store link or app ID, tells the user whether it can be installed and
 * hands it to the model, with running downloads listed below. The free functions map the text and
 * the available launchers to wording, colours and button state. The model's changed signal leads
 * to refresh, which re-reads the launchers and then updates the link part and the download rows;
 * typing updates the link part only. The sheet keeps the launcher list from the last refresh, so
 * checks between refreshes use that copy.
 */
#include "NuvikApp/Library/StoreGameSheet.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/StoreDownloadRow.h"
#include "NuvikApp/Model/AppModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nuvik {

namespace {

// The length is passed along because a string view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString steamHost() { return qs(StoreGameLink::steamHosts[0]); }
QString epicHost() { return qs(StoreGameLink::epicHosts[0]); }

// True for empty text as well, since all_of holds on an empty range. Only spaces and tabs count as
// blank.
bool blank(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

bool hasStore(const std::vector<GameStore>& stores, GameStore store) {
    return std::find(stores.begin(), stores.end(), store) != stores.end();
}

} // namespace

// ---- Rules

std::optional<StoreGameLink> storeLinkOf(const QString& text) { return StoreGameLink::parse(text.toStdString()); }

// Needs both a text that parses and a launcher for that link's store; a valid Epic link with only
// Steam present is not installable.
bool storeLinkInstallable(const std::optional<StoreGameLink>& link, const std::vector<GameStore>& stores) {
    return link && hasStore(stores, link->store());
}

QString storeSheetExplanation(const std::vector<GameStore>& stores) {
    if (stores.empty())
        return QStringLiteral("Install Steam or the Epic Games Launcher first, from Setup. Nuvik "
                              "sets each one up in "
                              "its own environment, and games you install through it appear here.");
    QStringList names;
    for (const GameStore store : stores)
        names << qs(displayName(store));
    // With one launcher only its name appears; with two, the names are joined by " or ".
    return QStringLiteral("Paste the game's store page link or its Steam app ID. ") +
           names.join(QStringLiteral(" or ")) +
           QStringLiteral(" opens at the game: choose Install there. The store "
                          "checks that you own it and downloads "
                          "it; Nuvik shows the progress and adds the game to "
                          "your library when it's done.");
}

QString storeLinkPlaceholder() {
    return steamHost() + QStringLiteral("/app/\u2026 or ") + epicHost() + QStringLiteral("/p/\u2026");
}

// The cases run from least to most known: blank text gives examples, text that does not parse
// gives a hint, and a parsed link is judged by its launcher. The blank check must come first, or
// an untouched field would be reported as not being a link.
StoreStatusLine storeStatusLine(const QString& text, const std::vector<GameStore>& stores) {
    if (blank(text))
        return {QStringLiteral("Examples: ") + steamHost() + QStringLiteral("/app/620/Portal_2/, 620, ") + epicHost() +
                    QStringLiteral("/p/fortnite"),
                std::nullopt, Color::secondaryStyle};
    const auto link = storeLinkOf(text);
    if (!link)
        return {QStringLiteral("Not a Steam or Epic Games Store link."), QStringLiteral("questionmark.circle"),
                Color::secondaryStyle};
    const QString summary = QString::fromStdString(link->summary());
    if (hasStore(stores, link->store()))
        return {summary, QStringLiteral("checkmark.circle.fill"), Color::textSecondary};
    return {summary + QStringLiteral(". Install ") + qs(displayName(link->store())) +
                QStringLiteral(" from Setup first."),
            QStringLiteral("exclamationmark.triangle"), Color::caution};
}

QString storeInstallTitle(const std::optional<StoreGameLink>& link) {
    if (!link)
        return QStringLiteral("Install");
    return link->store() == GameStore::epic ? QStringLiteral("Install with Epic")
                                            : QStringLiteral("Install with Steam");
}

// ---- View

namespace {

// Buttons of this sheet take no keys: Return in the link field is its only
// binding.
template <class Button> Button* keyless(Button* button) {
    // In a QDialog push buttons are auto-default, so Return in the field could also click one of
    // them. Clearing both flags leaves Return to submit, which does its own check.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

StoreGameSheet::StoreGameSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Install from Steam or Epic"));
    setFixedWidth(540);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The dialog follows its layout's size hint, so it grows and shrinks as the launcher parts and
    // the download list are shown or hidden.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(lineLabel(QStringLiteral("Install from Steam or Epic"), Theme::TextStyle::title2,
                                Color::textPrimary, QFont::Bold));
    explanation_ = textLabel({}, Theme::TextStyle::body, Color::secondaryStyle);
    // The sheet width less the 24-point margin on either side leaves 492, giving the wrapped text
    // a fixed width to compute its height from.
    explanation_->setFixedWidth(540 - 48);
    column->addWidget(explanation_);

    // No launcher yet: only the way to Setup.
    noLauncher_ = new QWidget;
    auto* noRow = new QHBoxLayout(noLauncher_);
    noRow->setContentsMargins(0, 0, 0, 0);
    noRow->addStretch(1);
    cancel_ = keyless(new QPushButton(QStringLiteral("Cancel")));
    openSetup_ = keyless(new PrimaryCapsule(QStringLiteral("Open Setup"), Color::textPrimary));
    noRow->addWidget(cancel_);
    noRow->addWidget(openSetup_);
    column->addWidget(noLauncher_);

    // A launcher: the link field, its status and Install.
    withLauncher_ = new QWidget;
    auto* withColumn = new QVBoxLayout(withLauncher_);
    withColumn->setContentsMargins(0, 0, 0, 0);
    withColumn->setSpacing(16);
    field_ = new QLineEdit;
    field_->setPlaceholderText(storeLinkPlaceholder());
    field_->setClearButtonEnabled(false);
    withColumn->addWidget(field_);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    const QFont callout = Theme::font(Theme::TextStyle::callout);
    statusIcon_ = new Icon(Glyph::guide, callout);
    status_ = textLabel({}, Theme::TextStyle::callout, Color::secondaryStyle);
    statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
    statusRow->addWidget(status_, 1);
    withColumn->addLayout(statusRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = keyless(new QPushButton(QStringLiteral("Close")));
    install_ = keyless(new PrimaryCapsule(QStringLiteral("Install"), Color::textPrimary));
    buttons->addWidget(close_);
    buttons->addWidget(install_);
    withColumn->addLayout(buttons);
    column->addWidget(withLauncher_);

    // Downloads under way.
    downloads_ = new QWidget;
    auto* downloadsColumn = new QVBoxLayout(downloads_);
    downloadsColumn->setContentsMargins(0, 0, 0, 0);
    downloadsColumn->setSpacing(10);
    downloadsColumn->addWidget(hairline());
    downloadsColumn->addWidget(lineLabel(QStringLiteral("Downloading"), Theme::TextStyle::headline));
    downloadList_ = new QVBoxLayout;
    downloadList_->setSpacing(10);
    downloadsColumn->addLayout(downloadList_);
    column->addWidget(downloads_);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(openSetup_, &QPushButton::clicked, this, [this] {
        // Closes the sheet before switching the page, as it is modal to the window whose page
        // changes.
        reject();
        model_.setSelection(SidebarItem::setup);
    });
    connect(install_, &QPushButton::clicked, this, &StoreGameSheet::install);
    connect(field_, &QLineEdit::textChanged, this, &StoreGameSheet::updateLink);
    connect(field_, &QLineEdit::returnPressed, this, &StoreGameSheet::submit);
    connect(&model_, &AppModel::changed, this, &StoreGameSheet::refresh);
    // Runs last because it touches the widgets created above; it also fills the launcher list for
    // the first time and decides which of the two parts is visible.
    refresh();
}

QString StoreGameSheet::text() const { return field_->text(); }

void StoreGameSheet::setText(const QString& text) { field_->setText(text); }

void StoreGameSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    model_.refreshStoreDownloads();
}

void StoreGameSheet::refresh() {
    // The launcher list must be renewed first: the explanation, the visibility of both parts and
    // updateLink all read it.
    stores_ = model_.storesWithLauncher();
    explanation_->setText(storeSheetExplanation(stores_));
    noLauncher_->setVisible(stores_.empty());
    withLauncher_->setVisible(!stores_.empty());
    updateLink();
    updateDownloads();
}

void StoreGameSheet::updateLink() {
    const StoreStatusLine line = storeStatusLine(field_->text(), stores_);
    status_->setText(line.text);
    Theme::setForeground(*status_, line.colour);
    statusIcon_->setVisible(line.symbol.has_value());
    if (line.symbol) {
        statusIcon_->setGlyph(glyphFromSymbolName(line.symbol->toStdString()));
        statusIcon_->setForeground(line.colour);
    }
    // The link is parsed again here because the status line carries only text, symbol and colour,
    // while the button needs the store itself.
    const auto link = storeLinkOf(field_->text());
    install_->setText(storeInstallTitle(link));
    install_->setEnabled(storeLinkInstallable(link, stores_));
    // The title changes between "Install" and the longer store forms, so the layout is told to ask
    // for the button's size again.
    install_->updateGeometry();
}

void StoreGameSheet::updateDownloads() {
    const std::vector<StoreDownload>& downloads = model_.storeDownloads();
    downloads_->setVisible(!downloads.empty());
    // An unchanged list leaves the rows alone, which matters because refresh runs on every change
    // of the model. Visibility is set before this check and so is always current.
    if (downloads == shownDownloads_)
        return;
    shownDownloads_ = downloads;
    // Rows are kept by download id, so a moving bar is not rebuilt on every poll.
    std::vector<StoreDownloadRow*> rows;
    for (const StoreDownload& download : downloads) {
        // Store and id are compared together, as ids of different stores may coincide. Entries
        // already taken over are null and skipped, so one row is never used for two downloads.
        auto kept = std::find_if(rows_.begin(), rows_.end(), [&](StoreDownloadRow* row) {
            return row && row->download().store == download.store && row->download().id == download.id;
        });
        StoreDownloadRow* row = nullptr;
        if (kept != rows_.end()) {
            row = *kept;
            *kept = nullptr;
            row->setDownload(download);
        } else {
            row = new StoreDownloadRow(download, false);
        }
        rows.push_back(row);
    }
    // What is left in the old list are rows whose download has gone; entries taken over are null,
    // and deleting null does nothing. A deleted widget leaves its layout by itself.
    for (StoreDownloadRow* gone : rows_)
        delete gone;
    // Taking each row out and appending it again puts the layout in the model's order: with rows A
    // and B kept and the model now listing B, C, A, they end up as B, C, A. New rows get their
    // parent here.
    for (StoreDownloadRow* row : rows) {
        downloadList_->removeWidget(row);
        downloadList_->addWidget(row);
    }
    rows_ = std::move(rows);
}

// Checks only that the text parses, not that the launcher exists. The callers cover that: the
// button is enabled only for an installable link, and submit tests it first.
void StoreGameSheet::install() {
    const auto link = storeLinkOf(field_->text());
    if (!link)
        return;
    model_.installViaStore(*link);
    // Clearing the field triggers updateLink, which disables Install and brings back the examples.
    // The sheet stays open for another link and for the download list.
    field_->clear();
}

// Return reaches this even while the Install button is disabled, so the same condition is tested
// again; with an unusable link nothing happens and the text stays.
void StoreGameSheet::submit() {
    if (storeLinkInstallable(storeLinkOf(field_->text()), stores_))
        install();
}

} // namespace nuvik
