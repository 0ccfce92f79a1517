/*
 * Edits one library entry as a private draft, shown in three panels for the game, its graphics and
 * its environment variables. Controls write into draft_, while the launch arguments stay raw text
 * in argumentText_ and are parsed when the draft is compared or saved. Save and Revert are enabled
 * by comparing the draft with the record the model holds at that moment. A panel is not patched in
 * place: its content widget is dropped and built again from the draft, so a value must reach the
 * draft or its companion fields before a rebuild. The free functions hold the rules and labels and
 * touch no widget.
 */
#include "NuvikApp/Library/GameEditor.h"

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Launch/ArgumentParser.h"
#include "NuvikCore/Launch/EnvironmentValidator.h"
#include "NuvikCore/Wine/MetricsHUD.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace nuvik {

namespace {
// Keep this ascending: the option lists below are sorted only when a value from outside the table
// is inserted.
constexpr std::array<int, 8> frameRateTable = {30, 40, 60, 90, 120, 144, 165, 240};
} // namespace

// ---- Rules of the editor

std::optional<Game> editedGame(const std::optional<Game>& saved, const Game& draft, const std::string& argumentText) {
    // Without a stored record there is nothing to lay the draft over, so a removed game yields no
    // result and cannot be brought back by saving.
    if (!saved)
        return std::nullopt;
    // Starting from the stored record rather than the draft keeps fields this editor does not own.
    // If isApp is flipped elsewhere while the editor is open, saving does not flip it back. A new
    // editable field must be added to the list below, or its edits are neither detected nor
    // stored.
    Game edited = *saved;
    edited.name = draft.name;
    edited.executableRelativePath = draft.executableRelativePath;
    edited.prefixID = draft.prefixID;
    edited.runtimeID = draft.runtimeID;
    // The arguments come from the text, because draft.arguments is not updated while the user
    // types.
    edited.arguments = ArgumentParser::split(argumentText);
    edited.environment = draft.environment;
    edited.graphics = draft.graphics;
    edited.artwork = draft.artwork;
    edited.notes = draft.notes;
    return edited;
}

// Compares parsed records, not text: typing in the arguments field that splits into the same list
// counts as no change. A result from editedGame implies that saved has a value, so dereferencing
// it is sound.
bool editorHasChanges(const std::optional<Game>& saved, const Game& draft, const std::string& argumentText) {
    const auto edited = editedGame(saved, draft, argumentText);
    return edited && *edited != *saved;
}

// Puts the current path first, whether or not the scan found it, so that index 0 is the selection.
// With current "bin/game.exe" and candidates "setup.exe" and "bin/game.exe" the result is
// "bin/game.exe", "setup.exe".
std::vector<std::string> executableChoices(const std::string& current,
                                           const std::vector<ExecutableScanner::Candidate>& candidates) {
    std::vector<std::string> choices{current};
    for (const auto& candidate : candidates)
        if (candidate.relativePath != current)
            choices.push_back(candidate.relativePath);
    return choices;
}

// ---- Rules of the graphics panel

std::vector<int> frameRateOptions(int current, int refreshRate) {
    // Takes the table's rates up to and including the refresh rate, then makes sure the current
    // one is present so that the combo box can select it. On a 100 Hz display with 75 stored, the
    // table gives 30, 40, 60, 90 and the result is 30, 40, 60, 75, 90.
    std::vector<int> options;
    for (int rate : frameRateTable)
        if (rate <= refreshRate)
            options.push_back(rate);
    // A stored rate above the refresh rate is kept as well: 144 on a 120 Hz display appears after
    // 120.
    if (std::find(options.begin(), options.end(), current) == options.end()) {
        options.push_back(current);
        std::sort(options.begin(), options.end());
    }
    return options;
}

std::vector<int> frameRateCapOptions(const FrameRateCap& current, int refreshRate) {
    // The comparison is strict here, unlike in frameRateOptions, because the "Display maximum"
    // item already stands for the refresh rate. At 120 Hz the table gives 30, 40, 60 and 90.
    std::vector<int> options;
    for (int rate : frameRateTable)
        if (rate < refreshRate)
            options.push_back(rate);
    // Only a fixed cap carries a number. Adding a missing one guarantees that the panel's findData
    // finds it, even when it equals the refresh rate: a stored 120 at 120 Hz gets its own entry.
    if (current.kind() == FrameRateCap::Kind::fixed) {
        const auto stored = static_cast<int>(current.fixedValue());
        if (std::find(options.begin(), options.end(), stored) == options.end()) {
            options.push_back(stored);
            std::sort(options.begin(), options.end());
        }
    }
    return options;
}

// Offers the supported factors plus a stored one that is not among them, in ascending order. No
// stored factor adds nothing, since the panel supplies "Off" itself.
std::vector<double> metalFXFactorOptions(const std::optional<double>& current) {
    std::vector<double> options(MetalFXSpatialUpscaling::factors.begin(), MetalFXSpatialUpscaling::factors.end());
    if (current && std::find(options.begin(), options.end(), *current) == options.end()) {
        options.push_back(*current);
        std::sort(options.begin(), options.end());
    }
    return options;
}

QString targetFrameRateLabel(int rate) {
    // Zero or less has no frame time, and dividing by it would print a meaningless number. For 60
    // the second form gives "60 FPS (16.67 ms)", from 1000 / 60.
    if (rate <= 0)
        return QString::asprintf("%lld FPS", static_cast<long long>(rate));
    return QString::asprintf("%lld FPS (%.2f ms)", static_cast<long long>(rate), 1000.0 / static_cast<double>(rate));
}

QString displayMaximumLabel(int refreshRate) {
    return QString::asprintf("Display maximum (%lld FPS)", static_cast<long long>(refreshRate));
}

QString fixedCapLabel(int rate) { return QString::asprintf("%lld FPS", static_cast<long long>(rate)); }

QString backendChoiceLabel(GraphicsBackendKind backend) {
    return QString::fromUtf8(displayName(backend)) + QStringLiteral(" \u2014 ") +
           QString::fromUtf8(directXVersions(backend));
}

// Experimental backends stay in the list and are explained by experimentalNote; those with the
// status unavailable are left out. The stored backend may therefore be missing from the result,
// which the panel has to handle.
std::vector<GraphicsBackendKind> backendChoices(const BackendCapabilities& capabilities) {
    std::vector<GraphicsBackendKind> choices;
    for (GraphicsBackendKind backend : allCases<GraphicsBackendKind>())
        if (capabilities.status(backend).kind != CapabilityStatus::Kind::unavailable)
            choices.push_back(backend);
    return choices;
}

// Gives the reason text for an experimental backend and nothing for any other status, so the
// caller can add the caution row on the result alone.
std::optional<QString> experimentalNote(const BackendCapabilities& capabilities, GraphicsBackendKind backend) {
    const CapabilityStatus status = capabilities.status(backend);
    if (status.kind != CapabilityStatus::Kind::experimental)
        return std::nullopt;
    return QString::fromStdString(status.reason);
}

// Builds the text sentence by sentence: what the backend does comes first, then what the
// inspection found in the game. Absent traits mean the result is not known, so nothing is said
// about the game's files; that differs from traits with an empty DLSS set, which say that none
// were found.
QString dlssHelpText(const BackendCapabilities& capabilities, GraphicsBackendKind backend,
                     const std::optional<GameTraits>& traits) {
    QStringList sentences{QStringLiteral("Games that support NVIDIA DLSS use Apple MetalFX upscaling instead, as "
                                         "CrossOver's game bottles do. Turn DLSS on in the game's graphics settings.")};
    // The hint about what frame generation needs appears only when this backend lacks it and the
    // game is known to have it.
    if (capabilities.metalFXFrameGeneration.contains(backend))
        sentences << QStringLiteral("DLSS Frame Generation runs as MetalFX frame interpolation (DirectX 12 games).");
    else if (traits && traits->dlss.contains(DLSSUsage::frameGeneration))
        sentences << QStringLiteral("This game also has DLSS Frame Generation; on this Mac that needs D3DMetal 4 with "
                                    "DirectX 12 (turn off Force DirectX 11).");
    if (traits) {
        const bool upscaling = traits->dlss.contains(DLSSUsage::upscaling);
        const bool frameGeneration = traits->dlss.contains(DLSSUsage::frameGeneration);
        if (!upscaling && !frameGeneration)
            sentences << QStringLiteral("No DLSS files were found in this game's folder.");
        else
            sentences << QStringLiteral("This game ships ") +
                             (frameGeneration ? QStringLiteral("DLSS and DLSS Frame Generation")
                                              : QStringLiteral("DLSS")) +
                             QStringLiteral(".");
    }
    return sentences.join(QLatin1Char(' '));
}

QString metalFXHelpText(const std::optional<DisplayInfo::SizeAndScale>& display, bool dlssOn) {
    QStringList sentences{QStringLiteral("For games without DLSS. MetalFX upscales every frame to this many times the "
                                         "game's resolution before the display shows it. That costs about 2 ms of GPU "
                                         "time per frame at full Retina size.")};
    // The advice to multiply the resolution makes sense only on a display with at least two pixels
    // per point. An unknown display gets the general sentence below.
    if (display && display->scale >= 2) {
        const int w = display->width;
        const int h = display->height;
        sentences << QStringLiteral(
                         "At the game's usual %1\u00D7%2, %3\u00D7 fills this Retina display pixel for pixel: "
                         "sharper, a little slower.")
                         .arg(w)
                         .arg(h)
                         .arg(display->scale);
        // Two thirds of the point size, tripled, gives twice the point size, which is the pixel
        // size at scale 2. For 1512×982 the integer division gives 2 × 504 = 1008 by 2 × 327 =
        // 654. Dividing before multiplying rounds down and keeps both numbers even.
        sentences << QStringLiteral(
                         "For more FPS, lower the in-game resolution to about %1\u00D7%2 and choose 3\u00D7: "
                         "under half the pixels to render, about 50% more FPS in a GPU-bound test.")
                         .arg(2 * (w / 3))
                         .arg(2 * (h / 3));
    } else {
        sentences << QStringLiteral("The frame rate rises only when you lower the in-game resolution.");
    }
    if (dlssOn)
        sentences << QStringLiteral("If the game's DLSS is on, use that instead: both together upscale twice.");
    return sentences.join(QLatin1Char(' '));
}

QString metricsCaption(bool shortcutOn) {
    return shortcutOn
               ? hostText("Metrics show FPS, frame time and memory. Press \u2325\u2318M while playing to show or "
                          "hide them.")
               : QStringLiteral("Metrics show FPS, frame time and memory. Turn on the metrics shortcut in Settings "
                                "to show them while playing.");
}

// ---- Rules of the variables panel

std::vector<std::string> sortedVariableNames(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> names;
    for (const auto& [name, value] : environment)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Strips spaces and tabs from both ends and leaves those inside the name for the validator to
// judge. "  MY_VAR\t" becomes "MY_VAR". Text made only of blanks moves start up to end and gives
// an empty string.
std::string trimmedVariableName(const QString& typed) {
    qsizetype start = 0;
    qsizetype end = typed.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(typed[start]))
        ++start;
    while (end > start && blank(typed[end - 1]))
        --end;
    return typed.mid(start, end - start).toStdString();
}

// The validator reports a refusal by throwing, so the call is wrapped here and turned into a
// message; no value means the pair was accepted. The pair is checked alone, without the rest of
// the draft's environment.
std::optional<QString> variableError(const std::string& name, const std::string& value) {
    try {
        EnvironmentValidator::validate({{name, value}});
        return std::nullopt;
    } catch (const std::exception& error) {
        return AppModel::errorMessage(error);
    }
}

// ---- The editor

namespace {

QLabel* caption(const QString& text, const QColor& colour = Color::secondaryStyle) {
    return textLabel(text, Theme::font(Theme::TextStyle::caption), colour, true);
}

// Returns a row without a parent; adding it to a form or layout hands it over to the widget tree.
QWidget* cautionLabel(const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new Icon(glyphFromSymbolName("exclamationmark.triangle"), Theme::font(Theme::TextStyle::caption));
    icon->setForeground(Color::caution);
    // Aligned to the top so that the icon stays beside the first line when the text takes several.
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(textLabel(text, Theme::font(Theme::TextStyle::caption), Color::caution, true), 1);
    return row;
}

QFormLayout* formOf(QWidget* widget) {
    auto* form = new QFormLayout(widget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    // The macOS style keeps form fields at their size hint by default, which would leave the text
    // fields narrow in a wide panel.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return form;
}

} // namespace

// Copies the game into the draft and joins its arguments into one line of text, builds the three
// panels, then starts a scan of the game's folder for executables. The page is usable before the
// scan ends; until then the executable list holds just the current path.
GameEditor::GameEditor(AppModel& model, const Game& game, std::optional<GameTraits> traits, QWidget* parent)
    : QWidget(parent), model_(model), traits_(std::move(traits)), draft_(game),
      argumentText_(QString::fromStdString(ArgumentParser::join(game.arguments))),
      gamePanel_(new Panel(QStringLiteral("Game"))),
      graphicsPanel_(new Panel(QStringLiteral("Graphics & performance"))),
      variablesPanel_(new Panel(QStringLiteral("Environment variables (advanced)"))),
      revert_(new QPushButton(QStringLiteral("Revert"))),
      save_(new PrimaryCapsule(QStringLiteral("Save Changes"), Color::textPrimary)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(gamePanel_);
    column->addWidget(graphicsPanel_);
    column->addWidget(variablesPanel_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(revert_);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    connect(revert_, &QPushButton::clicked, this, &GameEditor::revert);
    connect(save_, &QPushButton::clicked, this, &GameEditor::save);
    rebuildGamePanel();
    rebuildGraphicsPanel();
    rebuildVariablesPanel();
    // Runs after the panels are built and sets the first state of Revert and Save from the model's
    // record.
    updateButtons();

    // The scan may outlive the editor, so the result handler holds a guarded pointer that turns
    // null when the widget is destroyed.
    QPointer<GameEditor> self(this);
    runInBackground(
        model_.lifetime(),
        [folder = draft_.folder] { return ExecutableScanner::scan(folder, ExecutableScanner::standardDepth); },
        [self](auto& outcome) {
            // A failed scan leaves the list with the current executable, which is still a valid
            // choice.
            if (self && !outcome.failed())
                self->setCandidates(std::move(outcome.get()));
        });
}

QPushButton* GameEditor::saveButton() const { return save_; }

// Looks the record up by id on each call instead of keeping a copy, so changes stored from
// elsewhere are taken into account. Empty when the game is no longer in the library.
std::optional<Game> GameEditor::edited() const {
    return editedGame(model_.game(draft_.id), draft_, argumentText_.toStdString());
}

bool GameEditor::hasChanges() const {
    return editorHasChanges(model_.game(draft_.id), draft_, argumentText_.toStdString());
}

// Must be called after each change to draft_ or argumentText_ and after a save; nothing else
// refreshes the two buttons. With the game gone from the library, hasChanges is false and both are
// disabled.
void GameEditor::updateButtons() {
    const bool changes = hasChanges();
    revert_->setEnabled(changes);
    save_->setEnabled(changes);
}

// The common path for edits from the controls: callers copy draft_, change the copy and pass it
// in. The graphics panel depends on the graphics settings and on the capabilities the model
// reports for the draft, so a new runtime or environment rebuilds it too. Changes of name,
// executable or artwork do not.
void GameEditor::setDraft(Game draft) {
    // Compared before the assignment below, which overwrites the old values.
    const bool optionsChange =
        draft.graphics != draft_.graphics || draft.runtimeID != draft_.runtimeID || draft.prefixID != draft_.prefixID;
    draft_ = std::move(draft);
    if (optionsChange) {
        // The sender may be one of the panel's own controls: rebuild after its signal returns.
        QTimer::singleShot(0, this, [this] { rebuildGraphicsPanel(); });
    }
    updateButtons();
}

void GameEditor::setTraits(std::optional<GameTraits> traits) {
    // A rebuild replaces every control of the panel and would take the focus from one in use, so
    // equal traits are ignored.
    if (traits == traits_)
        return;
    traits_ = std::move(traits);
    rebuildGraphicsPanel();
}

// Stores the text as typed and does not parse it back into the field, so a half-typed quote or a
// trailing space is not altered under the cursor.
void GameEditor::setArgumentText(const QString& text) {
    argumentText_ = text;
    updateButtons();
}

// Rebuilding the whole panel loses no input, because the new fields are filled from draft_ and
// argumentText_.
void GameEditor::setCandidates(std::vector<ExecutableScanner::Candidate> candidates) {
    candidates_ = std::move(candidates);
    rebuildGamePanel();
}

void GameEditor::save() {
    const auto record = edited();
    if (!record)
        return;
    // Through the model, so a change of environment takes the game's extra DLLs along.
    model_.saveGameRecord(*record);
    // Compares again with what the model now holds: the buttons go grey once the stored record
    // matches the draft, and stay enabled if it does not.
    updateButtons();
}

// Replaces the whole draft with the stored record, including the fields the editor does not show,
// and rebuilds all panels because any control may differ. A half-typed new variable is kept, since
// newKey_ and newValue_ are not part of the draft.
void GameEditor::revert() {
    auto saved = model_.game(draft_.id);
    if (!saved)
        return;
    draft_ = *saved;
    argumentText_ = QString::fromStdString(ArgumentParser::join(saved->arguments));
    rebuildGamePanel();
    rebuildGraphicsPanel();
    rebuildVariablesPanel();
    updateButtons();
}

// Keeps the unfinished entry in members so that it survives a rebuild of the panel. Only the Add
// button is updated; the text fields already show what was typed.
void GameEditor::setNewVariable(const QString& name, const QString& value) {
    newKey_ = name;
    newValue_ = value;
    if (addVariable_)
        addVariable_->setEnabled(!newKey_.isEmpty());
}

// Trims the name but takes the value exactly as typed, since blanks in a value may matter. A name
// that is already in the draft has its value replaced.
void GameEditor::addVariable() {
    const std::string name = trimmedVariableName(newKey_);
    const std::string value = newValue_.toStdString();
    if (auto error = variableError(name, value)) {
        // Returning here leaves the typed name and value in place, so they can be corrected.
        model_.setAlert(AlertItem::make(QStringLiteral("Invalid variable"), *error));
        return;
    }
    Game draft = draft_;
    draft.environment[name] = value;
    draft_ = draft;
    // Cleared before the queued rebuild, which fills the new entry fields from these two members.
    newKey_.clear();
    newValue_.clear();
    // Queued, because the Add button whose click is being handled belongs to the content that the
    // rebuild removes.
    QTimer::singleShot(0, this, [this] { rebuildVariablesPanel(); });
    updateButtons();
}

// Changes the draft alone; the stored record keeps the variable until Save. The rebuild is queued
// because the clicked button sits in the row that goes away.
void GameEditor::removeVariable(const std::string& name) {
    draft_.environment.erase(name);
    QTimer::singleShot(0, this, [this] { rebuildVariablesPanel(); });
    updateButtons();
}

void GameEditor::rebuildGamePanel() {
    // The old content leaves the layout and is hidden at once, so that it never shows beside the
    // new one. Its deletion waits for the event loop, because this may run inside a signal sent by
    // one of its own controls.
    if (gameContent_) {
        gamePanel_->contentLayout()->removeWidget(gameContent_);
        gameContent_->hide();
        gameContent_->deleteLater();
    }
    gameContent_ = new QWidget;
    gamePanel_->addContent(gameContent_);
    QFormLayout* form = formOf(gameContent_);

    auto* name = new QLineEdit(QString::fromStdString(draft_.name));
    // textEdited fires for typing and not for text set by code, so filling the field does not
    // write to the draft.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) {
        Game draft = draft_;
        draft.name = text.toStdString();
        setDraft(draft);
    });
    form->addRow(QStringLiteral("Name"), name);

    executable_ = new QComboBox;
    for (const auto& path : executableChoices(draft_.executableRelativePath, candidates_))
        executable_->addItem(QString::fromStdString(path));
    executable_->setCurrentIndex(0);
    // Connected after the items are added and the index is set: currentTextChanged also fires for
    // changes made by code, and would otherwise write to the draft during the build.
    connect(executable_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        Game draft = draft_;
        draft.executableRelativePath = text.toStdString();
        setDraft(draft);
    });
    elideLongItems(*executable_);
    form->addRow(QStringLiteral("Executable"), executable_);

    auto* environment = new QComboBox;
    environment->addItem(QStringLiteral("None"));
    for (const WinePrefix& prefix : model_.ownPrefixes()) {
        // The id travels as item data, so the handler identifies the environment without relying
        // on its name.
        environment->addItem(QString::fromStdString(prefix.name), QString::fromStdString(prefix.id.uuidString()));
        if (draft_.prefixID == prefix.id)
            environment->setCurrentIndex(environment->count() - 1);
    }
    // The combo box selects its first item by itself, so index 0 together with a stored id means
    // that the loop found no match. Leaving it there would show "None" for a game that has an
    // environment.
    if (draft_.prefixID && environment->currentIndex() == 0)
        environment->setCurrentIndex(-1); // a bottle or a removed environment: no choice matches
    connect(environment, &QComboBox::activated, this, [this, environment](int index) {
        Game draft = draft_;
        // Index 0 is "None" and has no data; it clears the environment instead of parsing an empty
        // id.
        draft.prefixID =
            index <= 0 ? std::nullopt : Uuid::fromString(environment->itemData(index).toString().toStdString());
        setDraft(draft);
    });
    elideLongItems(*environment);
    form->addRow(QStringLiteral("Environment"), environment);

    auto* runtime = new QComboBox;
    runtime->addItem(QStringLiteral("Default"));
    for (const WineRuntime& candidate : model_.runtimes()) {
        runtime->addItem(QString::fromStdString(candidate.displayName()), QString::fromStdString(candidate.id()));
        if (draft_.runtimeID == candidate.id())
            runtime->setCurrentIndex(runtime->count() - 1);
    }
    connect(runtime, &QComboBox::activated, this, [this, runtime](int index) {
        Game draft = draft_;
        draft.runtimeID =
            index <= 0 ? std::nullopt : std::optional<std::string>(runtime->itemData(index).toString().toStdString());
        setDraft(draft);
    });
    elideLongItems(*runtime);
    form->addRow(QStringLiteral("Wine runtime"), runtime);

    // Filled from argumentText_ and not from the draft's list, so a rebuild brings back the text
    // exactly as typed.
    auto* arguments = new QLineEdit(argumentText_);
    arguments->setPlaceholderText(QStringLiteral("e.g. -dx11 -windowed"));
    connect(arguments, &QLineEdit::textEdited, this, &GameEditor::setArgumentText);
    form->addRow(QStringLiteral("Launch arguments"), arguments);

    auto* artwork = new QWidget;
    auto* artworkRow = new QHBoxLayout(artwork);
    artworkRow->setContentsMargins(0, 0, 0, 0);
    artworkRow->addStretch(1);
    auto* choose = new QPushButton(QStringLiteral("Choose Image\u2026"));
    artworkRow->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QStringList extensions{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("webp"), QStringLiteral("ico"), QStringLiteral("bmp")};
        // No chosen file leaves the draft as it was.
        if (auto file = PageActions::chooseFile(model_, extensions, QStringLiteral("Use Image"))) {
            Game draft = draft_;
            draft.artwork = *file;
            setDraft(draft);
            // setDraft does not rebuild this panel, and the Clear button below exists only while
            // the draft has artwork.
            rebuildGamePanel();
        }
    });
    if (draft_.artwork) {
        auto* clear = new QPushButton(QStringLiteral("Clear"));
        artworkRow->addWidget(clear);
        connect(clear, &QPushButton::clicked, this, [this] {
            Game draft = draft_;
            draft.artwork.reset();
            setDraft(draft);
            // Queued because the rebuild removes the Clear button whose click is being handled.
            QTimer::singleShot(0, this, [this] { rebuildGamePanel(); });
        });
    }
    form->addRow(QStringLiteral("Artwork"), artwork);
}

// Builds the controls that the draft's backend and runtime support, so the set of rows can change
// with a single choice. That is why a changed option leads to a full rebuild through setDraft.
// Options without a row keep their value in the draft.
void GameEditor::rebuildGraphicsPanel() {
    if (graphicsContent_) {
        graphicsPanel_->contentLayout()->removeWidget(graphicsContent_);
        graphicsContent_->hide();
        graphicsContent_->deleteLater();
    }
    graphicsContent_ = new QWidget;
    graphicsPanel_->addContent(graphicsContent_);
    auto* column = new QVBoxLayout(graphicsContent_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const auto capabilities = model_.capabilities(draft_);
    // Without capabilities there is no basis for any option, so the panel shows just this message.
    // A later rebuild fills it in once the model can report them.
    if (!capabilities) {
        column->addWidget(textLabel(QStringLiteral("Install a Wine runtime to see the graphics options it supports."),
                                    Theme::font(Theme::TextStyle::callout), Color::caution, true));
        return;
    }
    // A reference into draft_, valid for reading during this build only. The handlers below run
    // later and must not capture it; they receive the current settings through edit.
    const GraphicsConfiguration& g = draft_.graphics;
    const int refresh = DisplayInfo::refreshRate();
    auto* formHolder = new QWidget;
    QFormLayout* form = formOf(formHolder);
    column->addWidget(formHolder);
    // Copies the draft when the signal arrives, not when the panel is built, so successive edits
    // add up. Handlers capture this small function by value because they outlive the call.
    auto edit = [this](auto change) {
        Game draft = draft_;
        change(draft.graphics);
        setDraft(draft);
    };

    auto* backend = new QComboBox;
    for (GraphicsBackendKind kind : backendChoices(*capabilities)) {
        backend->addItem(backendChoiceLabel(kind), static_cast<int>(kind));
        if (kind == g.backend)
            backend->setCurrentIndex(backend->count() - 1);
    }
    // A stored backend that is not offered leaves the selection empty. Otherwise the automatically
    // selected first item would be shown as the game's backend, although the draft says something
    // else. The draft stays unchanged until the user picks one.
    if (backend->findData(static_cast<int>(g.backend)) < 0)
        backend->setCurrentIndex(-1);
    // activated fires for a choice by the user and not for setCurrentIndex, so the selection made
    // above does not count as an edit.
    connect(backend, &QComboBox::activated, this, [edit, backend](int index) {
        const auto kind = static_cast<GraphicsBackendKind>(backend->itemData(index).toInt());
        edit([kind](GraphicsConfiguration& graphics) { graphics.backend = kind; });
    });
    form->addRow(QStringLiteral("Graphics backend"), backend);
    if (auto note = experimentalNote(*capabilities, g.backend))
        form->addRow(QString(), cautionLabel(*note));

    auto* preset = new QComboBox;
    for (QualityPreset kind : allCases<QualityPreset>()) {
        preset->addItem(QString::fromUtf8(displayName(kind)), static_cast<int>(kind));
        if (kind == g.preset)
            preset->setCurrentIndex(preset->count() - 1);
    }
    connect(preset, &QComboBox::activated, this, [edit, preset](int index) {
        const auto kind = static_cast<QualityPreset>(preset->itemData(index).toInt());
        edit([kind](GraphicsConfiguration& graphics) { graphics.preset = kind; });
    });
    form->addRow(QStringLiteral("Preset"), preset);
    // Describes the preset at build time; choosing another one changes the graphics and so
    // rebuilds this line too.
    form->addRow(QString(), caption(QString::fromUtf8(summary(g.preset))));

    auto* target = new QComboBox;
    for (int rate : frameRateOptions(static_cast<int>(g.targetFPS), refresh)) {
        target->addItem(targetFrameRateLabel(rate), rate);
        if (rate == g.targetFPS)
            target->setCurrentIndex(target->count() - 1);
    }
    connect(target, &QComboBox::activated, this, [edit, target](int index) {
        const int rate = target->itemData(index).toInt();
        edit([rate](GraphicsConfiguration& graphics) { graphics.targetFPS = rate; });
    });
    form->addRow(QStringLiteral("Target frame rate"), target);

    if (FrameRateCap::isSupported(g.backend)) {
        auto* cap = new QComboBox;
        // The handler and the selection below rely on this layout: the display maximum first, the
        // fixed rates in between, "Off" last. The two special items carry text as data, the fixed
        // ones a number.
        cap->addItem(displayMaximumLabel(refresh), QStringLiteral("max"));
        for (int rate : frameRateCapOptions(g.frameRateCap, refresh))
            cap->addItem(fixedCapLabel(rate), rate);
        cap->addItem(QStringLiteral("Off"), QStringLiteral("off"));
        switch (g.frameRateCap.kind()) {
        case FrameRateCap::Kind::displayMaximum:
            cap->setCurrentIndex(0);
            break;
        case FrameRateCap::Kind::off:
            cap->setCurrentIndex(cap->count() - 1);
            break;
        case FrameRateCap::Kind::fixed:
            // Always finds an entry, because frameRateCapOptions adds the stored value when the
            // table lacks it.
            cap->setCurrentIndex(cap->findData(static_cast<int>(g.frameRateCap.fixedValue())));
            break;
        }
        connect(cap, &QComboBox::activated, this, [edit, cap](int index) {
            const QVariant data = cap->itemData(index);
            // A number converts to text such as "60", which matches neither word, so it falls
            // through to the fixed cap.
            FrameRateCap chosen = data.toString() == QStringLiteral("max")   ? FrameRateCap::displayMaximum()
                                  : data.toString() == QStringLiteral("off") ? FrameRateCap::off()
                                                                             : FrameRateCap::fixed(data.toInt());
            edit([chosen](GraphicsConfiguration& graphics) { graphics.frameRateCap = chosen; });
        });
        form->addRow(QStringLiteral("Frame rate cap"), cap);
        form->addRow(
            QString(),
            caption(QStringLiteral("A game that renders faster than the display shows its frames unevenly, which looks "
                                   "like stutter. The display maximum is the smoothest; the in-game limit can stay on "
                                   "Unlimited.")));
    }

    // Adds a check box that applies change to the graphics of the draft. The outer function
    // captures by reference and is used only during this build, while the inner handler copies
    // what it needs.
    auto toggle = [&](const QString& label, bool on, auto change) {
        auto* box = new QCheckBox(label);
        // Set before connecting, because toggled fires for changes made by code as well.
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, [edit, change](bool value) {
            edit([change, value](GraphicsConfiguration& graphics) { change(graphics, value); });
        });
        form->addRow(QString(), box);
    };
    toggle(QStringLiteral("Force DirectX 11 (-dx11, Unreal Engine)"), g.forceDX11,
           [](GraphicsConfiguration& graphics, bool value) { graphics.forceDX11 = value; });
    if (capabilities->metalFXUpscaling.contains(g.backend)) {
        toggle(QStringLiteral("DLSS \u2192 MetalFX"), g.dlss,
               [](GraphicsConfiguration& graphics, bool value) { graphics.dlss = value; });
        form->addRow(QString(), caption(dlssHelpText(*capabilities, g.backend, traits_)));
    }
    if (capabilities->metalFXSpatialUpscaling.contains(g.backend)) {
        auto* factor = new QComboBox;
        factor->addItem(QStringLiteral("Off"));
        for (double value : metalFXFactorOptions(g.metalFXSpatialFactor)) {
            factor->addItem(QString::fromStdString(MetalFXSpatialUpscaling::displayName(value)), value);
            // An absent factor equals no value, so the combo box stays on "Off", its first item.
            if (g.metalFXSpatialFactor == value)
                factor->setCurrentIndex(factor->count() - 1);
        }
        connect(factor, &QComboBox::activated, this, [edit, factor](int index) {
            const std::optional<double> value =
                index <= 0 ? std::nullopt : std::optional<double>(factor->itemData(index).toDouble());
            edit([value](GraphicsConfiguration& graphics) { graphics.metalFXSpatialFactor = value; });
        });
        form->addRow(QStringLiteral("MetalFX upscaling"), factor);
        form->addRow(QString(), caption(metalFXHelpText(DisplayInfo::pointSizeAndScale(), g.dlss)));
    }
    // Three outcomes: a working check box where the metrics are supported; a disabled one with the
    // reason where no overlay exists at all; and no row where an overlay exists but these
    // capabilities do not support it.
    if (capabilities->supportsMetalHUD) {
        toggle(QStringLiteral("Show metrics when the game starts"), g.metalHUD,
               [](GraphicsConfiguration& graphics, bool value) { graphics.metalHUD = value; });
        form->addRow(QString(), caption(metricsCaption(model_.settings().metricsShortcut)));
    } else if (MetricsHUD::overlay() == MetricsHUD::Overlay::none) {
        toggle(QStringLiteral("Show metrics when the game starts"), g.metalHUD,
               [](GraphicsConfiguration& graphics, bool value) { graphics.metalHUD = value; });
        // Reaches the check box that toggle has just added, as the field of the last row. It has
        // to run before the caption is added, which would then be the last row.
        form->itemAt(form->rowCount() - 1, QFormLayout::FieldRole)->widget()->setEnabled(false);
        form->addRow(QString(), caption(QString::fromUtf8(MetricsHUD::unavailableReason)));
    }
    if (capabilities->supportsAVXAdvertisement)
        toggle(QStringLiteral("Advertise AVX to the game (Rosetta 2)"), g.advertiseAVX,
               [](GraphicsConfiguration& graphics, bool value) { graphics.advertiseAVX = value; });
    // With fewer than two modes there is nothing to choose, so the row is left out.
    if (capabilities->syncModes.size() >= 2) {
        auto* sync = new QComboBox;
        for (SyncMode mode : capabilities->syncModes) {
            sync->addItem(QString::fromUtf8(displayName(mode)), static_cast<int>(mode));
            if (mode == g.syncMode)
                sync->setCurrentIndex(sync->count() - 1);
        }
        connect(sync, &QComboBox::activated, this, [edit, sync](int index) {
            const auto mode = static_cast<SyncMode>(sync->itemData(index).toInt());
            edit([mode](GraphicsConfiguration& graphics) { graphics.syncMode = mode; });
        });
        form->addRow(QStringLiteral("Synchronisation"), sync);
    }
    if (g.backend == GraphicsBackendKind::dxvk) {
        // An unset path shows as an empty field, and an emptied field becomes unset again instead
        // of an empty path. Typing a path and deleting it therefore leaves no change against a
        // record without one.
        auto* cache = new QLineEdit(QString::fromStdString(g.shaderCachePath.value_or(std::string())));
        connect(cache, &QLineEdit::textEdited, this, [this](const QString& text) {
            // Typing changes no option of the panel, so the field keeps its focus.
            draft_.graphics.shaderCachePath =
                text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
            updateButtons();
        });
        form->addRow(QStringLiteral("DXVK shader cache folder"), cache);
    }
    column->addWidget(caption(QStringLiteral("These are launch-level settings. In-game settings (shadows, textures, "
                                             "resolution) are set inside the game; the Performance page records and "
                                             "compares them.")));
}

// Lists the draft's variables, each with a remove button, and ends with the entry row for a new
// one. Existing values are plain labels; to change one, the user adds the same name again, and
// addVariable replaces the value.
void GameEditor::rebuildVariablesPanel() {
    if (variablesContent_) {
        variablesPanel_->contentLayout()->removeWidget(variablesContent_);
        variablesContent_->hide();
        variablesContent_->deleteLater();
    }
    variablesContent_ = new QWidget;
    variablesPanel_->addContent(variablesContent_);
    auto* column = new QVBoxLayout(variablesContent_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(cautionLabel(hostText("Advanced: wrong values can stop a game from starting. DYLD_* and "
                                            "Nuvik-managed variables are blocked.")));
    const QFont mono = Theme::font(13, QFont::Normal, true);
    for (const std::string& name : sortedVariableNames(draft_.environment)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(textLabel(QString::fromStdString(name), mono, Color::textPrimary));
        row->addWidget(textLabel(QStringLiteral("="), mono, Color::textSecondary));
        auto value = draft_.environment.find(name);
        row->addWidget(
            textLabel(QString::fromStdString(value == draft_.environment.end() ? std::string() : value->second), mono,
                      Color::secondaryStyle));
        row->addStretch(1);
        auto* remove = new QPushButton;
        remove->setFlat(true);
        setIconButtonHelp(*remove, QStringLiteral("Remove"));
        auto* icon = new Icon(glyphFromSymbolName("minus.circle"), Theme::font(Theme::TextStyle::body), remove);
        icon->setForeground(Color::textSecondary);
        // The icon is a child placed by hand, without a layout, so the button needs a fixed size.
        // The 8 extra pixels and the offset of 4 leave an equal margin on each side: a 16×16 icon
        // gives a 24×24 button.
        remove->setFixedSize(icon->sizeHint() + QSize(8, 8));
        icon->move(4, 4);
        // The name is captured by value, since the list it comes from is gone when the click
        // arrives.
        connect(remove, &QPushButton::clicked, this, [this, name] { removeVariable(name); });
        row->addWidget(remove);
        column->addLayout(row);
    }
    auto* entry = new QHBoxLayout;
    // Both fields start from the kept entry, so removing another variable does not discard a name
    // or value being typed.
    auto* key = new QLineEdit(newKey_);
    key->setPlaceholderText(QStringLiteral("NAME"));
    key->setAccessibleName(key->placeholderText());
    key->setFixedWidth(200);
    auto* value = new QLineEdit(newValue_);
    value->setPlaceholderText(QStringLiteral("value"));
    value->setAccessibleName(value->placeholderText());
    // The member is pointed at the new button here, because setNewVariable enables or disables it
    // on each edit and the previous button is about to be deleted.
    addVariable_ = new QPushButton(QStringLiteral("Add"));
    addVariable_->setEnabled(!newKey_.isEmpty());
    // Each field passes its own new text together with the stored other half, read when the signal
    // arrives, so the two do not overwrite each other.
    connect(key, &QLineEdit::textEdited, this, [this](const QString& text) { setNewVariable(text, newValue_); });
    connect(value, &QLineEdit::textEdited, this, [this](const QString& text) { setNewVariable(newKey_, text); });
    connect(addVariable_, &QPushButton::clicked, this, &GameEditor::addVariable);
    entry->addWidget(key);
    entry->addWidget(value, 1);
    entry->addWidget(addVariable_);
    column->addLayout(entry);
}

} // namespace nuvik
