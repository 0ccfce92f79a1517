/*
 * Compares recorded benchmark runs of the selected game and names the best one for its quality
 * preset and target frame rate. refresh reads the runs from the model, asks OptimizationAdvisor
 * for a recommendation and rebuilds the run rows when the runs or the target have changed. A new
 * run starts in importCapture, which parses a file in the background and hands the frame times to
 * openSheet for a RecordRunSheet. Deleting goes to the benchmark store first and then publishes
 * the store's runs to the model.
 */
#include "NuvikApp/Advanced/PerformanceView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "NuvikApp/Advanced/RecordRunSheet.h"
#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GamePicker.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Model/ModelLifetime.h"
#include "NuvikCore/Benchmarks/FrameTimeStatistics.h"
#include "NuvikCore/Platform/HostWords.h"

namespace nuvik {

namespace {

// An import needs at least this many values: 9 are turned away with an alert, 10 open the sheet.
constexpr std::size_t minimumFrameTimes = 10;

// A string view need not end in a NUL, so its size is passed as well.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<int>(value.size())); }

// Deletes the layout items at once and their widgets later. The delay is needed here: a click on a
// row's Delete button can lead back to this function, and deleting the row directly would destroy
// the button while its signal is still being handled.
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

// A preset displayed as "High" with a target of 60 gives "Recommendation — High, 60 FPS target".
QString recommendationTitle(QualityPreset preset, int targetFPS) {
    return QStringLiteral("Recommendation — %1, %2 FPS target").arg(text(displayName(preset))).arg(targetFPS);
}

// The map is ordered by key, so the text does not depend on the order in which settings were
// entered: Shadows "Low" and AA "TAA" give "AA: TAA · Shadows: Low". No settings give an empty
// string, by which refresh knows to hide the line.
QString inGameSettingsText(const std::map<std::string, std::string>& settings) {
    QStringList pairs;
    for (const auto& [key, value] : settings)
        pairs << QString::fromStdString(key) + QStringLiteral(": ") + QString::fromStdString(value);
    return pairs.join(QStringLiteral(" · "));
}

QString runDetailText(const BenchmarkRun& run) {
    return QString::fromStdString(run.scene) + QStringLiteral(" · ") + text(displayName(run.graphics.backend)) +
           QStringLiteral(" · quality %1").arg(run.qualityScore);
}

// The order is that of the captions in RunRow, which pairs the two lists by index, so a figure
// added here needs a caption there. overBudgetRatio is a fraction and is shown as a percentage:
// 0.053 becomes "5.3%".
QStringList runFigures(const FrameTimeStatistics& stats) {
    return {QString::asprintf("%.1f", stats.averageFPS), QString::asprintf("%.1f", stats.onePercentLowFPS),
            QString::asprintf("%.1f ms", stats.p99FrameTimeMs),
            QString::asprintf("%.1f%%", stats.overBudgetRatio * 100), QString::number(stats.stutterCount)};
}

// One run with its figures, a mark for the target and a delete button. The target is judged once,
// here, and the row has no way to update it, so another target needs a new row; refresh sees to
// that. An empty onDelete is allowed and makes the button do nothing.
RunRow::RunRow(const BenchmarkRun& run, int target, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), meets_(run.stats.meetsTarget(target)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        lineLabel(QString::fromStdString(run.label), Theme::TextStyle::body, Color::textPrimary, QFont::Bold));
    texts->addWidget(lineLabel(runDetailText(run), Theme::TextStyle::caption, Color::secondaryStyle));
    if (run.crashed)
        texts->addWidget(lineLabel(QStringLiteral("Crashed"), Theme::TextStyle::caption, Color::negative));
    if (!run.visualArtifacts.empty()) {
        QStringList names;
        for (const auto& name : run.visualArtifacts)
            names << QString::fromStdString(name);
        texts->addWidget(textLabel(QStringLiteral("Artefacts: ") + names.join(QStringLiteral(", ")),
                                   Theme::TextStyle::caption, Color::caution));
    }
    // The texts take the spare width, which pushes the figures to the right edge.
    row->addLayout(texts, 1);
    const QStringList captions = {"Avg", "1% low", "p99", "Over budget", "Hitches"};
    const QStringList values = runFigures(run.stats);
    for (int i = 0; i < captions.size(); ++i) {
        auto* figure = new QVBoxLayout;
        figure->setSpacing(0);
        QLabel* value = lineLabel(values[i], Theme::TextStyle::callout, Color::textPrimary, QFont::Bold);
        QLabel* caption = lineLabel(captions[i], Theme::TextStyle::caption2, Color::secondaryStyle);
        value->setAlignment(Qt::AlignRight);
        caption->setAlignment(Qt::AlignRight);
        // A common minimum width keeps the figures of different runs in line as columns while the
        // values fit within it.
        value->setMinimumWidth(60);
        figure->addWidget(value);
        figure->addWidget(caption);
        row->addLayout(figure);
    }
    auto* mark = new Icon(glyphFromSymbolName(meets_ ? "checkmark.circle.fill" : "xmark.circle"),
                          Theme::font(Theme::TextStyle::body));
    mark->setForeground(meets_ ? Color::textPrimary : Color::secondaryStyle);
    row->addWidget(mark);
    delete_ = new QPushButton;
    delete_->setFlat(true);
    delete_->setIcon(glyphIcon(Glyph::trash, Color::textSecondary));
    setIconButtonHelp(*delete_, QStringLiteral("Delete"));
    // The callback moves into the button's handler, which keeps it for as long as the button
    // lives; the constructor's parameter must not be used after this.
    connect(delete_, &QPushButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    row->addWidget(delete_);
}

// Builds the whole page once; later changes go through refresh. The tuning order is fixed advice,
// the same for any game, so it is filled here and not touched again. lifetime_ is shared because
// it is handed to background work that may still be running when the view goes.
PerformanceView::PerformanceView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), lifetime_(std::make_shared<ModelLifetime>(this)) {
    picker_ = new GamePicker;
    connect(picker_, &GamePicker::selectionChosen, this,
            [this](const QString& id) { model_.setSelectedGameID(Uuid::fromString(id.toStdString())); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new PageHeader(
        QStringLiteral("Performance"),
        QStringLiteral("Record how a game runs with different settings and keep the best one"), picker_));
    body_ = new QStackedWidget;
    outer->addWidget(body_, 1);
    // The empty state becomes page 0 and the scroll page added next page 1, the indexes that
    // refresh and showsGame rely on.
    body_->addWidget(new EmptyStateView(QStringLiteral("gauge.with.dots.needle.67percent"),
                                        QStringLiteral("Select a game"),
                                        QStringLiteral("Pick a game to record and compare benchmark runs.")));
    auto* page = new ScrollPage;
    body_->addWidget(page);

    recommendationPanel_ = new Panel(QStringLiteral("Recommendation"));
    noRecommendation_ =
        textLabel(QStringLiteral("No valid measurements yet. Recommendations are based only on runs you "
                                 "have measured."),
                  Theme::TextStyle::body, Color::secondaryStyle);
    recommendationPanel_->addContent(noRecommendation_);
    // Everything about a found recommendation sits in this container, so refresh can swap it for
    // the noRecommendation_ text with two visibility calls.
    recommended_ = new QWidget;
    auto* recommended = new QVBoxLayout(recommended_);
    recommended->setContentsMargins(0, 0, 0, 0);
    auto* headline = new QHBoxLayout;
    recommendedIcon_ = new Icon(Glyph::check, Theme::font(Theme::TextStyle::headline));
    recommendedLabel_ = lineLabel({}, Theme::TextStyle::headline);
    headline->addWidget(recommendedIcon_);
    headline->addWidget(recommendedLabel_);
    headline->addStretch(1);
    recommended->addLayout(headline);
    recommendedReason_ = textLabel({}, Theme::TextStyle::body, Color::secondaryStyle);
    recommendedSettings_ = textLabel({}, Theme::TextStyle::callout);
    recommended->addWidget(recommendedReason_);
    recommended->addWidget(recommendedSettings_);
    recommendationPanel_->addContent(recommended_);
    page->addItem(recommendationPanel_);

    auto* runs = new Panel(QStringLiteral("Measured runs"));
    noRuns_ = lineLabel(QStringLiteral("None"), Theme::TextStyle::body, Color::secondaryStyle);
    runs->addContent(noRuns_);
    runList_ = new QVBoxLayout;
    runList_->setSpacing(0);
    runs->contentLayout()->addLayout(runList_);
    import_ = new QPushButton(QStringLiteral("Import Frame-Time Capture…"));
    import_->setIcon(glyphIcon(glyphFromSymbolName("square.and.arrow.down")));
    connect(import_, &QPushButton::clicked, this, &PerformanceView::importCapture);
    runs->addContent(import_);
    // Set after addContent, since a layout can align only a widget it already holds. Without it
    // the button would be stretched over the panel's width.
    runs->contentLayout()->setAlignment(import_, Qt::AlignLeft);
    runs->addContent(textLabel(QStringLiteral("Nuvik does not yet capture frame times automatically. Import a CSV "
                                              "(PresentMon, MangoHud-style, or one millisecond value per line) "
                                              "recorded from the same reproducible scene for every configuration."),
                               Theme::TextStyle::caption, Color::secondaryStyle));
    page->addItem(runs);

    auto* order = new Panel(QStringLiteral("Quality-first tuning order"));
    order->addContent(
        textLabel(QStringLiteral("When a configuration misses the target, change one thing at a time in "
                                 "this order and measure again. Keep a change only if it measurably helps "
                                 "(≥ 5% better 1% lows)."),
                  Theme::TextStyle::caption, Color::secondaryStyle));
    // Numbering starts at 1 and follows the advisor's order, as the panel tells the user to try
    // the steps in turn.
    int position = 1;
    for (const SettingAdjustment& step : OptimizationAdvisor::fallbackOrder()) {
        auto* row = new QHBoxLayout;
        row->setAlignment(Qt::AlignTop);
        QLabel* number =
            lineLabel(QStringLiteral("%1.").arg(position++), Theme::TextStyle::body, Color::textPrimary, QFont::Bold);
        number->setFixedWidth(22);
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            lineLabel(QString::fromStdString(step.category), Theme::TextStyle::body, Color::textPrimary, QFont::Bold));
        texts->addWidget(textLabel(QString::fromStdString(std::string(HostWords::textIfListed(step.advice))),
                                   Theme::TextStyle::callout, Color::secondaryStyle));
        // Steps without an Unreal variable get no such line.
        if (step.unrealCVar) {
            QLabel* cvar = lineLabel(QStringLiteral("Unreal: ") + QString::fromStdString(*step.unrealCVar),
                                     Theme::TextStyle::caption, Color::tertiaryStyle);
            cvar->setFont(Theme::font(10, QFont::Normal, true));
            texts->addWidget(cvar);
        }
        row->addWidget(number, 0, Qt::AlignTop);
        row->addLayout(texts, 1);
        order->contentLayout()->addLayout(row);
    }
    page->addItem(order);

    connect(&model_, &AppModel::changed, this, &PerformanceView::refresh);
    refresh();
}

// Ends the lifetime given to runInBackground, whose reply in importCapture uses this view.
PerformanceView::~PerformanceView() { lifetime_->end(); }

bool PerformanceView::showsGame() const { return body_->currentIndex() == 1; }

QString PerformanceView::recommendationHeading() const {
    return recommendationPanel_->caption() ? recommendationPanel_->caption()->text() : QString();
}

// Reads everything anew from the model. The recommendation is worked out on each call, because it
// depends on the preset as well as on the runs and the target; the rows, costlier to replace, are
// rebuilt only when needed. Without a selected game the hidden page and recommendation_ keep their
// last content.
void PerformanceView::refresh() {
    picker_->setGames(model_.games());
    picker_->setSelectedGameID(model_.selectedGameID());
    const std::optional<Game> game = model_.game(model_.selectedGameID());
    body_->setCurrentIndex(game ? 1 : 0);
    if (!game)
        return;
    // A game with no entry is treated like one with an empty list: no rows, and "None" in their
    // place.
    std::vector<BenchmarkRun> runs;
    if (auto found = model_.benchmarks().find(game->id); found != model_.benchmarks().end())
        runs = found->second;
    recommendationPanel_->caption()->setText(recommendationTitle(game->graphics.preset, game->graphics.targetFPS));
    recommendation_ = OptimizationAdvisor::recommend(runs, game->graphics.preset, game->graphics.targetFPS);
    noRecommendation_->setVisible(!recommendation_);
    recommended_->setVisible(recommendation_.has_value());
    if (recommendation_) {
        recommendedIcon_->setGlyph(glyphFromSymbolName(recommendation_->meetsTarget ? "checkmark.seal.fill"
                                                                                    : "exclamationmark.triangle.fill"));
        recommendedIcon_->setForeground(recommendation_->meetsTarget ? Color::textPrimary : Color::caution);
        recommendedLabel_->setText(QString::fromStdString(recommendation_->run.label));
        recommendedReason_->setText(QString::fromStdString(recommendation_->reason));
        const QString settings = inGameSettingsText(recommendation_->run.inGameSettings);
        recommendedSettings_->setText(settings);
        // Hidden when empty, so that no blank line is left under the reason.
        recommendedSettings_->setVisible(!settings.isEmpty());
    }
    noRuns_->setVisible(runs.empty());
    // The target is compared too because each row's mark depends on it: the same runs with the
    // target moved from 60 to 30 may now meet it.
    if (shownRuns_ == runs && shownTarget_ == game->graphics.targetFPS)
        return;
    shownRuns_ = runs;
    shownTarget_ = game->graphics.targetFPS;
    clearLayout(runList_);
    // The pointers are dropped with the rows they point to, which clearLayout has just scheduled
    // for deletion.
    rows_.clear();
    for (const BenchmarkRun& run : runs) {
        // Only the run's id is kept, by value, as the handler outlives the local list of runs.
        auto* row = new RunRow(run, game->graphics.targetFPS, [this, id = run.id] { deleteRun(id); });
        rows_.push_back(row);
        runList_->addWidget(row);
    }
}

// Removes the run from the store before the model hears of it, and then publishes what the store
// holds instead of editing the model's copy. If the store throws, the model is not given a list
// that lacks a run which is still saved.
void PerformanceView::deleteRun(const Uuid& runID) {
    const std::optional<Game> game = model_.game(model_.selectedGameID());
    if (!game)
        return;
    try {
        model_.benchmarkStore().remove(runID, game->id);
        model_.setBenchmarks(model_.benchmarkStore().runs());
    } catch (const std::exception& error) {
        model_.showError(error, QStringLiteral("Could not delete benchmark"));
        // What is shown is what the file holds.
        model_.reloadBenchmarks();
    }
}

// Chooses a file, parses it off this thread and opens the sheet with the result. A cancelled
// dialog ends it silently, while an unreadable file and one with too few values each raise their
// own alert. The parsing gets only a copy of the path; the reply is the part that uses the view
// and the model.
void PerformanceView::importCapture() {
    const auto file = model_.chooseFile({QStringLiteral("csv"), QStringLiteral("txt")}, QStringLiteral("Import"));
    if (!file)
        return;
    runInBackground(
        lifetime_, [path = *file] { return FrameTimeCSV::parseFile(path); },
        [this](Outcome<std::optional<std::vector<double>>>& outcome) {
            // The failure is tested first, so the result is read only if there is one. An outcome
            // that succeeded but holds no values gets the same alert as a failed one.
            if (outcome.failed() || !outcome.get()) {
                model_.setAlert(AlertItem::make(QStringLiteral("Could not read the capture"),
                                                QStringLiteral("The file could not be read as text.")));
                return;
            }
            // Moved, not copied, as a capture may hold many thousands of values and the outcome is
            // not needed afterwards.
            std::vector<double> values = std::move(*outcome.get());
            if (values.size() < minimumFrameTimes) {
                model_.setAlert(AlertItem::make(QStringLiteral("No frame times found"),
                                                QStringLiteral("Expected a CSV with a MsBetweenPresents, frametime or "
                                                               "frame_time column, or one value per line.")));
                return;
            }
            openSheet(std::move(values));
        });
}

void PerformanceView::openSheet(std::vector<double> frameTimes) {
    // The game is looked up now, not when the import began: the selection may have changed or gone
    // while the file was read, and the sheet belongs to the game selected at this point. If a
    // sheet is already open, the new capture is dropped.
    const std::optional<Game> game = model_.game(model_.selectedGameID());
    if (!game || sheet_)
        return;
    sheet_ = new RecordRunSheet(model_, *game, std::move(frameTimes), this);
    // The dialog deletes itself once closed, so sheet_ has to be reset when it finishes; otherwise
    // the check above would turn away every later import.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QDialog::finished, this, [this] { sheet_ = nullptr; });
    // open returns at once instead of waiting for the dialog, which is why its end is caught
    // through the finished signal.
    sheet_->open();
}

} // namespace nuvik
