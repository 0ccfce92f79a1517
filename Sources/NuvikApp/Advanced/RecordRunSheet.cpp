/*
 * Asks the user to describe a captured run and stores it as a benchmark of the game. The
 * constructor works out the statistics once, from the frame times and the game's target, and they
 * decide whether the sheet can save at all. The form fields are read only when run() builds the
 * record, where the two parsers turn free text into settings and artefacts. save() adds that
 * record to the store, hands the store's runs to the model and closes the sheet.
 */
#include "NuvikApp/Advanced/RecordRunSheet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/PageLayout.h"

namespace nuvik {

namespace {

// Removes spaces and tabs at both ends, but no other white space. For a space, a tab, "High" and a
// space, start stops at 2 and end at 6, which leaves "High". Text of blanks alone gives an empty
// string.
QString trimmedOfBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Reads "key=value" parts separated by semicolons. "Shadows=High; Textures=Epic" gives two
// entries, the blank before Textures being trimmed. A part without a usable "=" is dropped without
// a message.
std::map<std::string, std::string> parseInGameSettings(const QString& text) {
    std::map<std::string, std::string> out;
    for (const QString& piece : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Leading "=" signs are skipped and the next one divides the part, so "==a=b=c" gives key
        // "a" and value "b=c", while "=High" finds no divider and is dropped.
        qsizetype start = 0;
        while (start < piece.size() && piece[start] == QLatin1Char('='))
            ++start;
        const qsizetype equals = piece.indexOf(QLatin1Char('='), start);
        if (equals < 0)
            continue;
        const QString key = piece.mid(start, equals - start);
        const QString value = piece.mid(equals + 1);
        // A part that is empty before trimming is no part at all.
        if (key.isEmpty() || value.isEmpty())
            continue;
        // A key given twice keeps its last value. Since emptiness was tested before trimming,
        // "Detail= " is stored with an empty value, whereas "Detail=" is not stored.
        out[trimmedOfBlanks(key).toStdString()] = trimmedOfBlanks(value).toStdString();
    }
    return out;
}

std::vector<std::string> parseArtifacts(const QString& text) {
    std::vector<std::string> out;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Unlike the settings, names are tested after trimming: "flicker, , banding" gives two
        // names. Order and duplicates are kept.
        const QString name = trimmedOfBlanks(piece);
        if (!name.isEmpty())
            out.push_back(name.toStdString());
    }
    return out;
}

// Milliseconds per frame: 60 FPS gives about 16.67. A target of 0 or less counts as 1, giving 1000
// instead of a division by zero.
double frameBudget(int targetFPS) { return 1000.0 / std::max(1, targetFPS); }

QString recordSummary(const FrameTimeStatistics& stats) {
    return QString::asprintf("%lld frames · %.1f FPS avg · %.1f FPS 1%% low", static_cast<long long>(stats.frameCount),
                             stats.averageFPS, stats.onePercentLowFPS);
}

// stats_ is computed from the members because the parameters have been moved from by then. Members
// are initialised in the order of their declaration, so game_ and frameTimes_ must be declared
// before stats_.
RecordRunSheet::RecordRunSheet(AppModel& model, Game game, std::vector<double> frameTimes, QWidget* parent)
    : QDialog(parent), model_(model), game_(std::move(game)), frameTimes_(std::move(frameTimes)),
      stats_(FrameTimeStatistics::make(frameTimes_, frameBudget(game_.graphics.targetFPS))) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Record benchmark run"));
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(
        lineLabel(QStringLiteral("Record benchmark run"), Theme::TextStyle::title2, Color::textPrimary, QFont::Bold));
    summary_ = lineLabel(stats_ ? recordSummary(*stats_) : QString(), Theme::TextStyle::body, Color::secondaryStyle);
    summary_->setVisible(stats_.has_value());
    column->addWidget(summary_);

    auto* form = new QFormLayout;
    label_ = new QLineEdit;
    label_->setPlaceholderText(QStringLiteral("e.g. High, shadows Medium"));
    scene_ = new QLineEdit;
    scene_->setPlaceholderText(QStringLiteral("e.g. first level, 60 s walk"));
    form->addRow(QStringLiteral("Label"), label_);
    form->addRow(QStringLiteral("Scene"), scene_);
    auto* qualityGroup = new QWidget;
    auto* qualityColumn = new QVBoxLayout(qualityGroup);
    qualityColumn->setContentsMargins(0, 0, 0, 0);
    qualityColumn->setSpacing(2);
    quality_ = new QSlider(Qt::Horizontal);
    // In steps of 5: the slider counts steps.
    quality_->setRange(0, 20);
    quality_->setValue(16);
    qualityLabel_ = lineLabel({}, Theme::TextStyle::body);
    auto showQuality = [this](int step) { qualityLabel_->setText(QStringLiteral("Visual quality %1").arg(step * 5)); };
    // Called once by hand: the slider got its value before the connection below, so no signal
    // would fill the label. Step 16 shows "Visual quality 80".
    showQuality(quality_->value());
    connect(quality_, &QSlider::valueChanged, this, showQuality);
    qualityColumn->addWidget(qualityLabel_);
    qualityColumn->addWidget(quality_);
    qualityColumn->addWidget(textLabel(QStringLiteral("100 = every setting at maximum at native resolution."),
                                       Theme::TextStyle::caption, Color::secondaryStyle));
    form->addRow(qualityGroup);
    settings_ = new QLineEdit;
    settings_->setPlaceholderText(QStringLiteral("Shadows=High; Textures=Epic; Resolution=2560x1600"));
    form->addRow(QStringLiteral("In-game settings"), settings_);
    artifacts_ = new QLineEdit;
    form->addRow(QStringLiteral("Visual artefacts (comma separated)"), artifacts_);
    crashed_ = new QCheckBox(QStringLiteral("Crashed or became unstable"));
    form->addRow(crashed_);
    column->addLayout(form);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new PrimaryCapsule(QStringLiteral("Save"), Color::textPrimary);
    // Without statistics there is nothing to record, so the form can only be cancelled.
    save_->setEnabled(stats_.has_value());
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &RecordRunSheet::save);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);
}

// Each call makes a new id and date, so two calls describe two different runs. An empty label
// becomes "Run", and the slider's step is multiplied by 5 just as in its label. The graphics
// settings are those the game had when the sheet was made.
BenchmarkRun RecordRunSheet::run() const {
    const QString label = label_->text();
    return BenchmarkRun(Uuid::random(), Date::now(), label.isEmpty() ? std::string("Run") : label.toStdString(),
                        scene_->text().toStdString(), game_.graphics, parseInGameSettings(settings_->text()),
                        quality_->value() * 5, stats_.value_or(FrameTimeStatistics{}), crashed_->isChecked(),
                        parseArtifacts(artifacts_->text()));
}

void RecordRunSheet::save() {
    // Keeps the empty statistics that run() falls back on out of the store, even if save() is
    // reached without the button.
    if (!stats_)
        return;
    try {
        model_.benchmarkStore().add(run(), game_.id);
        model_.setBenchmarks(model_.benchmarkStore().runs());
    } catch (const std::exception& error) {
        model_.showError(error, QStringLiteral("Could not save benchmark"));
        // The run stayed in the store's memory only: show what the file holds.
        model_.reloadBenchmarks();
    }
    // Reached after a failed save as well, so the sheet closes once the error has been reported.
    accept();
}

} // namespace nuvik
