/*
 * Presents one game's troubleshooting facts by pulling them from the model whenever it reports a
 * change. The constructor builds the widgets once, and refresh fills them for the selected game or
 * turns to an empty page when there is none. Findings come from the model if it has an entry for
 * the game, else from checks run through preflight_, whose callback is refresh itself. User
 * actions look the selected game up again when they run, so the view keeps no game of its own.
 */
#include "NuvikApp/Advanced/DiagnosticsView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <system_error>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/FindingRow.h"
#include "NuvikApp/Kit/GamePicker.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/LogConsole.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/StatusPill.h"
#include "NuvikApp/Platform/RevealInFileManager.h"

namespace nuvik {

namespace {

// Empties a list for rebuilding. takeAt hands over the layout item but not its widget, so each
// needs its own deletion; the widget is hidden first because deleteLater leaves it alive until the
// event loop runs. Rows have to be added as widgets: those inside a nested layout would stay
// behind.
void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// A game named "A/B" gives "Nuvik-A-B-report.md". Without the replacement the slash would be taken
// as a folder separator.
QString suggestedReportName(const std::string& gameName) {
    QString name = QString::fromStdString(gameName);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QChar(u'\0'), QLatin1Char('-'));
    return QStringLiteral("Nuvik-") + name + QStringLiteral("-report.md");
}

// Turns the looked-up parts into display text without touching any widget. A missing runtime or
// prefix reads "None", and a game with no recorded launch state counts as idle.
DiagnosticsSummary diagnosticsSummary(const Game& game, const std::optional<WineRuntime>& runtime,
                                      const std::optional<WinePrefix>& prefix,
                                      const std::optional<LaunchState>& state) {
    DiagnosticsSummary s;
    s.state = state.value_or(LaunchState::idle());
    s.runtime = runtime ? QString::fromStdString(runtime->displayName()) : QStringLiteral("None");
    s.environment = prefix ? QString::fromStdString(prefix->name) : QStringLiteral("None");
    // The backend is the one set for the game, not one observed in a running session, hence the
    // suffix.
    s.graphics = QString::fromUtf8(displayName(game.graphics.backend).data()) + QStringLiteral(" (requested)");
    return s;
}

DiagnosticsView::DiagnosticsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), preflight_(this, [this] { refresh(); }) {
    picker_ = new GamePicker;
    // The choice goes to the model alone; this view follows through the changed signal like any
    // other listener.
    connect(picker_, &GamePicker::selectionChosen, this,
            [this](const QString& id) { model_.setSelectedGameID(Uuid::fromString(id.toStdString())); });
    logsFolder_ = new QPushButton(QStringLiteral("Open Logs Folder"));
    connect(logsFolder_, &QPushButton::clicked, this, &DiagnosticsView::openLogsFolder);
    auto* accessory = new QWidget;
    auto* accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    accessoryRow->addWidget(picker_);
    accessoryRow->addWidget(logsFolder_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new PageHeader(QStringLiteral("Diagnostics"),
                                    QStringLiteral("Logs and troubleshooting. Reports are saved locally; nothing is "
                                                   "uploaded."),
                                    accessory));
    // Page 0 is the empty state and page 1 the game's page. refresh and showsGame use these
    // indexes, so the two addWidget calls must stay in this order.
    body_ = new QStackedWidget;
    outer->addWidget(body_, 1);
    body_->addWidget(
        new EmptyStateView(QStringLiteral("stethoscope"), QStringLiteral("Select a game"),
                           QStringLiteral("Pick a game to see its last launch result, detected problems and log.")));

    auto* page = new ScrollPage;
    auto* summary = new Panel(QStringLiteral("Summary"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    result_ = new StatusPill;
    // Names come from folders and builds: cut to the column, whole in their tooltips, so that a long
    // one cannot widen the page past its window.
    runtime_ = new ElidedLabel({}, Theme::font(Theme::TextStyle::body), Color::textPrimary);
    environment_ = new ElidedLabel({}, Theme::font(Theme::TextStyle::body), Color::textPrimary);
    for (ElidedLabel* value : {runtime_, environment_})
        value->setElideMode(Qt::ElideRight);
    graphics_ = lineLabel({}, Theme::TextStyle::body);
    const std::pair<const char*, QWidget*> rows[] = {
        {"Result", result_}, {"Runtime", runtime_}, {"Environment", environment_}, {"Graphics", graphics_}};
    int row = 0;
    for (const auto& [label, value] : rows) {
        grid->addWidget(lineLabel(QString::fromUtf8(label), Theme::TextStyle::body, Color::secondaryStyle), row, 0);
        grid->addWidget(value, row, 1, Qt::AlignLeft);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    summary->contentLayout()->addLayout(grid);
    page->addItem(summary);

    auto* findings = new Panel(QStringLiteral("Findings"));
    findingsList_ = new QVBoxLayout;
    findingsList_->setSpacing(10);
    findings->contentLayout()->addLayout(findingsList_);
    page->addItem(findings);

    auto* log = new Panel(QStringLiteral("Last session log"));
    console_ = new LogConsole;
    // A fixed height keeps a long log inside the console rather than letting it stretch the page.
    console_->setFixedHeight(320);
    log->addContent(console_);
    page->addItem(log);

    auto* actions = new QHBoxLayout;
    backtraces_ = new QPushButton(QStringLiteral("Save Thread Backtraces"));
    backtraces_->setIcon(glyphIcon(glyphFromSymbolName("list.bullet.indent")));
    backtraces_->setToolTip(QStringLiteral(
        "For a game that has stopped responding: saves where each of its threads is waiting to the Logs folder."));
    // The game is looked up at the click, so the action applies to the selection of that moment,
    // and does nothing if there is none.
    connect(backtraces_, &QPushButton::clicked, this, [this] {
        if (auto game = model_.game(model_.selectedGameID()))
            model_.saveThreadBacktraces(game->id);
    });
    export_ = new PrimaryCapsule(QStringLiteral("Export Diagnostic Report…"), Color::textPrimary);
    export_->setGlyph(glyphFromSymbolName("square.and.arrow.up"));
    connect(export_, &QPushButton::clicked, this, &DiagnosticsView::exportReport);
    actions->addWidget(backtraces_);
    actions->addStretch(1);
    actions->addWidget(export_);
    page->column()->addLayout(actions);
    page->addItem(textLabel(
        QStringLiteral("Reports redact your home folder path and credential-looking values. Review before sharing."),
        Theme::TextStyle::caption, Color::secondaryStyle));
    body_->addWidget(page);

    connect(&model_, &AppModel::changed, this, &DiagnosticsView::refresh);
    refresh();
}

bool DiagnosticsView::showsGame() const { return body_->currentIndex() == 1; }

QPushButton* DiagnosticsView::exportButton() const { return export_; }

// Brings every part in line with the model and may be called at any time. The games go to the
// picker before the selected id, so that the id refers to an entry of the current list. Without a
// selected game it stops after turning the page, leaving the old values in the hidden one.
void DiagnosticsView::refresh() {
    picker_->setGames(model_.games());
    picker_->setSelectedGameID(model_.selectedGameID());
    const std::optional<Game> game = model_.game(model_.selectedGameID());
    body_->setCurrentIndex(game ? 1 : 0);
    if (!game)
        return;
    const std::optional<WineRuntime> runtime = model_.runtime(*game);
    const std::optional<WinePrefix> prefix = model_.prefix(game->prefixID);
    std::optional<LaunchState> state;
    if (auto found = model_.states().find(game->id); found != model_.states().end())
        state = found->second;
    summary_ = diagnosticsSummary(*game, runtime, prefix, state);
    result_->setState(summary_.state);
    runtime_->setText(summary_.runtime);
    environment_->setText(summary_.environment);
    graphics_->setText(summary_.graphics);

    // An entry in the model wins even if its list is empty: that is a result with no findings, not
    // a missing result, and the checks are not run for it.
    if (auto found = model_.findings().find(game->id); found != model_.findings().end()) {
        showFindings(found->second);
    } else {
        // The checks read the game's files: done in the background, read again when those files change.
        std::vector<std::filesystem::path> watched = {game->folder / game->executableRelativePath};
        if (prefix)
            watched.push_back(prefix->path / "system.reg");
        // The key names what the findings depend on, so another runtime or prefix asks for new
        // ones. A missing part stays empty between its bars: game G without a runtime but with
        // prefix P gives "G||P".
        const std::string key = game->id.uuidString() + "|" + (runtime ? runtime->id() : "") + "|" +
                                (prefix ? prefix->id.uuidString() : "");
        // The work gets its own copies of the game, runtime and prefix, since it runs off this
        // thread and must not reach into the model or this view.
        const auto fresh = preflight_.get(
            key, watched, [g = *game, runtime, prefix] { return AppModel::freshFindings(g, runtime, prefix); });
        showFindings(fresh.value_or(std::vector<DiagnosticFinding>{}));
    }

    if (auto found = model_.logs().find(game->id); found != model_.logs().end())
        console_->setLines(found->second);
    else
        console_->setLines({});
    // Backtraces need live threads, so the button is there only while the game runs.
    backtraces_->setVisible(summary_.state.isRunning());
}

// Rebuilds the list only when the findings differ from those shown, as refresh comes with every
// model change and would otherwise replace equal rows. findingsShown_ covers the first call:
// findings_ starts empty, so an empty first list would look unchanged and the "No problems
// detected" row would never be made.
void DiagnosticsView::showFindings(const std::vector<DiagnosticFinding>& findings) {
    if (findingsShown_ && findings == findings_)
        return;
    findingsShown_ = true;
    findings_ = findings;
    clearLayout(findingsList_);
    if (findings.empty()) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* seal = new Icon(glyphFromSymbolName("checkmark.seal.fill"), Theme::font(Theme::TextStyle::body));
        seal->setForeground(Color::textPrimary);
        layout->addWidget(seal);
        layout->addWidget(lineLabel(QStringLiteral("No problems detected"), Theme::TextStyle::body));
        layout->addStretch(1);
        findingsList_->addWidget(row);
    }
    for (const DiagnosticFinding& finding : findings) {
        // This tab offers no fix buttons; the game page does.
        findingsList_->addWidget(new FindingRow(findingAsShown(finding, false)));
        findingsList_->addWidget(hairline());
    }
}

void DiagnosticsView::exportReport() {
    // Held as a copy across the dialog, so the report is of the game its suggested name came from,
    // even if the selection changes meanwhile.
    const std::optional<Game> game = model_.game(model_.selectedGameID());
    if (!game)
        return;
    const auto location = model_.chooseSaveLocation(suggestedReportName(game->name));
    // No location means that no place was chosen, and nothing is written.
    if (location)
        model_.exportReport(*game, *location);
}

void DiagnosticsView::openLogsFolder() {
    const std::filesystem::path logs = AppSettings::supportDirectory() / "Logs";
    // With an error code create_directories reports failure there instead of throwing. A folder
    // that already exists is no error, so this can run on every click.
    std::error_code ignored;
    std::filesystem::create_directories(logs, ignored);
    openFolder(logs);
}

} // namespace nuvik
