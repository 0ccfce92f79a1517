/*
 * Edits a copy of the app settings and hands it to the model on Save. draft_ is what the controls
 * show, loaded_ is the state the edits started from, and a field counts as edited where the two
 * differ. Handlers change draft_ and call refresh, which brings the controls back in line with the
 * draft and updates the buttons. save and followModel both merge through applyDraft, so settings
 * changed elsewhere survive unless the person edited the same field. The constructor must create
 * the widgets before its closing refresh, which uses them.
 */
#include "NuvikApp/Advanced/SettingsView.h"

#include "NuvikApp/Library/PageParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Model/Updater.h"
#include "NuvikApp/Shell/SoftwareUpdateWindow.h"
#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/BuildInfo.h"
#include "NuvikCore/Installers/AppUpdate.h"
#include "NuvikCore/Launch/LogRedactor.h"
#include "NuvikCore/Wine/MetricsHUD.h"

namespace nuvik {

namespace {

// save compares this with the title of the model's alert to detect a failed write, so it has to
// match the model's wording exactly. With a different text, a failure would pass for a success.
const QString saveFailedTitle = QStringLiteral("Could not save settings");

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<int>(value.size())); }

// A row of a label over its path value, and "Change…".
QWidget* locationRow(const QString& label, QLabel*& value, QPushButton*& change) {
    // The row is returned, and the two parts the caller still needs come back through the
    // reference parameters: the label that refresh fills and the button to connect.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(lineLabel(label, Theme::TextStyle::body));
    value = lineLabel({}, Theme::TextStyle::caption, Color::secondaryStyle);
    value->setFont(Theme::font(10, QFont::Normal, true));
    // Lets the layout shrink the label below the width of its text, so a long path does not force
    // the whole page wider.
    value->setMinimumWidth(1);
    texts->addWidget(value);
    change = new QPushButton(QStringLiteral("Change…"));
    layout->addLayout(texts, 1);
    layout->addWidget(change);
    return row;
}

// Shown on one line, cut in the middle when too long.
void setElidedPath(QLabel* label, const QString& path) {
    // The tooltip keeps the whole path, since the visible text may lose its middle.
    label->setToolTip(path);
    label->setText(path);
    // The label may not have its final width before the page is laid out, so the cut is made for
    // at least 200 pixels: a width of 80 counts as 200, a width of 340 stays 340. refresh calls
    // this again, which renews the cut for the width of that moment.
    const int width = std::max(200, label->width());
    label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, width));
}

} // namespace

QString logLevelLabel(LogLevel level) {
    // There is no default case, so a compiler that checks switches can point out a newly added
    // level. The empty result below is reached only by a value outside the named ones.
    switch (level) {
    case LogLevel::errors:
        return QStringLiteral("Errors only");
    case LogLevel::standard:
        return QStringLiteral("Standard");
    case LogLevel::verbose:
        return QStringLiteral("Verbose (slower)");
    }
    return {};
}

QString wineDebugCaption(LogLevel level) {
    return QStringLiteral("Sets WINEDEBUG=") + text(wineDebug(level)) +
           QStringLiteral(". Verbose logging can reduce game performance.");
}

std::optional<std::string> componentsOverride(const QString& value) {
    if (value.isEmpty())
        return std::nullopt;
    const std::string typed = value.toStdString();
    const auto url = URL::parse(typed);
    if (!url || !url->hasScheme())
        return std::nullopt;
    return typed;
}

QString componentsPlaceholder() {
    // The placeholder is visible only while the field is empty and is not part of its text, so the
    // built-in address never gets into the draft as an override.
    const QString builtIn = QString::fromUtf8(BuildInfo::componentsURL);
    return builtIn.isEmpty() ? QStringLiteral("Not set in this build") : builtIn;
}

AppSettings applyDraft(const AppSettings& current, const AppSettings& loaded, const AppSettings& draft) {
    // A three-way merge: start from the current settings and copy over only the fields where the
    // draft departs from what was loaded. If logging was loaded as Standard and drafted as Verbose
    // while the update check was switched off elsewhere, the result has Verbose and the check off.
    // Where both sides changed the same field, the draft wins.
    AppSettings out = current;
    auto take = [&](auto member) {
        if (!(draft.*member == loaded.*member))
            out.*member = draft.*member;
    };
    // A field missing from this list keeps its current value, so an edit to it would neither
    // enable Save nor be stored. A new setting that this page can edit needs a line here.
    take(&AppSettings::defaultRuntimeID);
    take(&AppSettings::libraryLocation);
    take(&AppSettings::prefixStorageLocation);
    take(&AppSettings::logLevel);
    take(&AppSettings::customRuntimeRoots);
    take(&AppSettings::dxvkLocation);
    take(&AppSettings::autoInstallComponents);
    take(&AppSettings::componentsURLOverride);
    take(&AppSettings::acceptedTermsVersion);
    take(&AppSettings::metricsShortcut);
    take(&AppSettings::checkForUpdates);
    return out;
}

SettingsView::SettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), loaded_(model.settings()), draft_(model.settings()) {
    // The window is shown before the check starts, so it is already up when an answer comes in.
    checkNow_ = [this] {
        SoftwareUpdateWindow::showShared(model_);
        Updater::shared().check();
    };
    auto* page = new ScrollPage;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    page->setHeader(new PageHeader(QStringLiteral("Settings"), QStringLiteral("Defaults for all games")));

    // About Nuvik.
    auto* about = new Panel(QStringLiteral("About Nuvik"));
    auto* aboutRow = new QHBoxLayout;
    aboutRow->addWidget(
        lineLabel(QStringLiteral("Version ") + appVersionString(), Theme::TextStyle::body, Color::secondaryStyle));
    aboutRow->addStretch(1);
    const std::pair<QString, AppSheet> documents[] = {{QStringLiteral("Graphics Guide"), AppSheet::guide()},
                                                      {QStringLiteral("Terms & Privacy"), AppSheet::terms()},
                                                      {QStringLiteral("Licences"), AppSheet::licences()}};
    // The title is copied before "&" is doubled, and each handler captures its own copy of the
    // sheet, because the array is gone once the constructor returns.
    for (const auto& [title, sheet] : documents) {
        // A button reads "&" as the mark of its shortcut letter.
        auto* button = new QPushButton(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(button, &QPushButton::clicked, this, [this, sheet] { model_.setSheet(sheet); });
        aboutRow->addWidget(button);
    }
    about->contentLayout()->addLayout(aboutRow);
    about->addContent(textLabel(
        QStringLiteral("Nuvik is independent and not affiliated with CodeWeavers, Apple, Microsoft, Valve, Epic Games "
                       "or any game store or publisher. Their names are used only to describe compatibility."),
        Theme::TextStyle::caption, Color::secondaryStyle));
    page->addItem(about);

    // Compatibility backend.
    auto* backend = new Panel(QStringLiteral("Compatibility backend"));
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    runtimes_ = new QComboBox;
    elideLongItems(*runtimes_, 32);
    // activated is sent for a person's choice and not for setCurrentIndex, so refresh can select
    // an entry without coming back here. The "First available" entry carries an empty ID, which is
    // stored as no default at all.
    connect(runtimes_, &QComboBox::activated, this, [this](int index) {
        const QString id = runtimes_->itemData(index).toString();
        draft_.defaultRuntimeID = id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
        refresh();
    });
    logLevel_ = new QComboBox;
    // The level travels as item data, so the handler and refresh find it by value and don't depend
    // on the position of an entry.
    for (LogLevel level : allCases<LogLevel>())
        logLevel_->addItem(logLevelLabel(level), static_cast<int>(level));
    connect(logLevel_, &QComboBox::activated, this, [this](int index) {
        draft_.logLevel = static_cast<LogLevel>(logLevel_->itemData(index).toInt());
        refresh();
    });
    form->addRow(QStringLiteral("Default Wine runtime"), runtimes_);
    form->addRow(QStringLiteral("Logging level"), logLevel_);
    backend->contentLayout()->addLayout(form);
    wineDebug_ = textLabel({}, Theme::TextStyle::body, Color::secondaryStyle);
    backend->addContent(wineDebug_);
    page->addItem(backend);

    // Playing.
    auto* playing = new Panel(QStringLiteral("Playing"));
    metrics_ = new QCheckBox(hostText("Show or hide game metrics with \u2325\u2318M"));
    // Unlike activated, toggled is also sent when code changes the box, so refresh has to block it
    // while it sets the state.
    connect(metrics_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.metricsShortcut = on;
        refresh();
    });
    playing->addContent(metrics_);
    playing->addContent(textLabel(hostText("Metrics (FPS, frame time, memory) start hidden. While a game runs, "
                                           "\u2325\u2318M works even when the game is in front. With this off, games "
                                           "start without the metrics overlay loaded."),
                                  Theme::TextStyle::caption, Color::secondaryStyle));
    // Created in every case; refresh shows it only when no metrics overlay is available.
    metricsUnavailable_ =
        textLabel(QString::fromUtf8(MetricsHUD::unavailableReason), Theme::TextStyle::caption, Color::secondaryStyle);
    playing->addContent(metricsUnavailable_);
    page->addItem(playing);

    // Updates.
    auto* updates = new Panel(QStringLiteral("Updates"));
    auto* updatesRow = new QHBoxLayout;
    dailyCheck_ = new QCheckBox(QStringLiteral("Check for new versions of Nuvik every day"));
    connect(dailyCheck_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.checkForUpdates = on;
        refresh();
    });
    checkNowButton_ = new QPushButton(QStringLiteral("Check Now"));
    connect(checkNowButton_, &QPushButton::clicked, this, [this] {
        // Looked up at the click and not when connecting, so a checkNow_ replaced later takes
        // effect, and an empty one makes the click do nothing.
        if (checkNow_)
            checkNow_();
    });
    updatesRow->addWidget(dailyCheck_);
    updatesRow->addStretch(1);
    updatesRow->addWidget(checkNowButton_);
    updates->contentLayout()->addLayout(updatesRow);
    updates->addContent(textLabel(QStringLiteral("The check asks ") + QString::fromStdString(AppUpdate::updateHost()) +
                                      hostText(" for the latest version number and sends nothing about you or your "
                                               "Mac. Nothing is installed until you click Install."),
                                  Theme::TextStyle::caption, Color::secondaryStyle));
    page->addItem(updates);

    // Downloads.
    auto* downloads = new Panel(QStringLiteral("Downloads"));
    autoComponents_ = new QCheckBox(QStringLiteral("Install the Windows components games need automatically"));
    connect(autoComponents_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.autoInstallComponents = on;
        refresh();
    });
    downloads->addContent(autoComponents_);
    auto* componentsForm = new QFormLayout;
    components_ = new QLineEdit;
    components_->setPlaceholderText(componentsPlaceholder());
    // Only what the person types changes the draft; the field is never rewritten while they type.
    connect(components_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        // textEdited is not sent for setText, so refresh can fill the field without triggering
        // this handler.
        draft_.componentsURLOverride = componentsOverride(typed);
        refresh();
    });
    componentsForm->addRow(QStringLiteral("Components address (components.json)"), components_);
    downloads->contentLayout()->addLayout(componentsForm);
    downloads->addContent(textLabel(QStringLiteral("Leave the address empty to use the one this release was built "
                                                   "with. Set it to test a release folder before uploading it, for "
                                                   "example http://localhost:8000/components.json."),
                                    Theme::TextStyle::caption, Color::secondaryStyle));
    page->addItem(downloads);

    // Locations.
    auto* locations = new Panel(QStringLiteral("Locations"));
    // One variable serves all three rows. Each locationRow call points it at that row's new
    // button, so the connect has to come before the next call, or the button would be lost to a
    // later one.
    QPushButton* change = nullptr;
    locations->addContent(locationRow(QStringLiteral("Library file"), library_, change));
    connect(change, &QPushButton::clicked, this, &SettingsView::chooseLibraryFolder);
    locations->addContent(locationRow(QStringLiteral("Environment storage"), environments_, change));
    connect(change, &QPushButton::clicked, this, &SettingsView::chooseEnvironmentFolder);
    locations->addContent(locationRow(hostText("DXVK-macOS build (optional)"), dxvk_, change));
    connect(change, &QPushButton::clicked, this, &SettingsView::chooseDXVKFolder);
    locations->addContent(textLabel(
        QStringLiteral("Changing a location does not move existing data. DXVK must be a build you downloaded yourself "
                       "(zlib licence); it is used only after you install it into an environment."),
        Theme::TextStyle::caption, Color::secondaryStyle));
    page->addItem(locations);

    // Custom Wine installs.
    auto* custom = new Panel(QStringLiteral("Custom Wine installs"));
    customRoots_ = new QVBoxLayout;
    customRoots_->setSpacing(4);
    custom->contentLayout()->addLayout(customRoots_);
    auto* addRoot = new QPushButton(QStringLiteral("Add Folder Containing bin/wine…"));
    connect(addRoot, &QPushButton::clicked, this, &SettingsView::addCustomRoot);
    custom->addContent(addRoot);
    custom->contentLayout()->setAlignment(addRoot, Qt::AlignLeft);
    custom->addContent(textLabel(hostText("Use this for a Game Porting Toolkit build you obtained from Apple "
                                          "yourself, or any other Wine install."),
                                 Theme::TextStyle::caption, Color::secondaryStyle));
    page->addItem(custom);

    // Shader cache.
    auto* shaders = new Panel(QStringLiteral("Shader cache"));
    shaders->addContent(textLabel(
        hostText("The shader cache location is configurable per game only for DXVK (DXVK_STATE_CACHE_PATH). For "
                 "D3DMetal and WineD3D, macOS manages Metal shader caches itself, and there is no supported setting."),
        Theme::TextStyle::callout, Color::secondaryStyle));
    page->addItem(shaders);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    revert_ = new QPushButton(QStringLiteral("Revert"));
    connect(revert_, &QPushButton::clicked, this, &SettingsView::revert);
    save_ = new PrimaryCapsule(QStringLiteral("Save Settings"), Color::textPrimary);
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &SettingsView::save);
    footer->addWidget(revert_);
    footer->addWidget(save_);
    page->column()->addLayout(footer);

    connect(&model_, &AppModel::settingsChanged, this, &SettingsView::followModel);
    connect(&model_, &AppModel::runtimesChanged, this, &SettingsView::refresh);
    refresh();
}

QPushButton* SettingsView::saveButton() const { return save_; }

// Compares the merged result with the model, not the draft with loaded_. If logging was drafted as
// Verbose and the model has since become Verbose too, there is nothing left to save and the answer
// is false.
bool SettingsView::hasChanges() const { return !(applyDraft(model_.settings(), loaded_, draft_) == model_.settings()); }

void SettingsView::setDraft(AppSettings draft) {
    // loaded_ stays as it was, so every listed field in which the new draft differs from it counts
    // as an edit.
    draft_ = std::move(draft);
    refresh();
}

void SettingsView::followModel() {
    const AppSettings current = model_.settings();
    if (current == loaded_)
        return;
    // The merge needs the old loaded_ and must run before the next line replaces it. Say Standard
    // was loaded and left alone, and the model turns to Verbose: against the old base the field is
    // unedited and becomes Verbose, while against the new one Standard would look like an edit and
    // stay.
    draft_ = applyDraft(current, loaded_, draft_);
    loaded_ = current;
    refresh();
}

void SettingsView::revert() {
    // Goes back to the model's settings of this moment, not to those the page was opened with.
    loaded_ = model_.settings();
    draft_ = loaded_;
    refresh();
}

void SettingsView::save() {
    if (!hasChanges())
        return;
    // Kept as a copy because it is what the model gets back if the write fails.
    const AppSettings previous = model_.settings();
    const AppSettings saved = applyDraft(previous, loaded_, draft_);
    // An earlier failure may still be on display with the same title. Comparing with this copy
    // keeps it from being mistaken for the outcome of this save.
    const std::optional<AlertItem> alertBefore = model_.alert();
    // The stores follow the new settings only when the file was written.
    loaded_ = saved;
    draft_ = saved;
    // loaded_ already equals these settings, so if the model announces the change, followModel
    // finds nothing new and returns at once.
    model_.setSettings(saved);
    model_.saveSettings();
    const auto& alert = model_.alert();
    // The outcome is read from the model's alert: the write counts as failed when an alert is
    // present, differs from the one before and carries the failure title.
    if (alert && alert != alertBefore && alert->title == saveFailedTitle) {
        // Not written: the settings in memory stay those in the file, and the draft keeps the edits.
        loaded_ = previous;
        // loaded_ went back first for the same reason as above: followModel then sees no
        // difference. With the edits still in draft_, hasChanges stays true and the person can
        // press Save again.
        model_.setSettings(previous);
        draft_ = saved;
    }
    refresh();
}

void SettingsView::refresh() {
    // The list has to be current before an entry is selected in it, so this call does both.
    rebuildRuntimes();
    const int levelIndex = logLevel_->findData(static_cast<int>(draft_.logLevel));
    logLevel_->setCurrentIndex(levelIndex);
    wineDebug_->setText(wineDebugCaption(draft_.logLevel));
    // toggled handlers write the draft and call refresh, so setting a box unblocked would re-enter
    // this function halfway through. The blockers last until it returns.
    const QSignalBlocker metrics(metrics_), daily(dailyCheck_), components(autoComponents_);
    metrics_->setChecked(draft_.metricsShortcut);
    const bool hasOverlay = MetricsHUD::overlay() != MetricsHUD::Overlay::none;
    // Without an overlay the box is greyed out but still shows the draft's value, and that value
    // is left untouched.
    metrics_->setEnabled(hasOverlay);
    metricsUnavailable_->setVisible(!hasOverlay);
    dailyCheck_->setChecked(draft_.checkForUpdates);
    autoComponents_->setChecked(draft_.autoInstallComponents);
    // Rewritten only when the draft changed for another reason than the typing (load, Revert).
    if (componentsOverride(components_->text()) != draft_.componentsURLOverride)
        components_->setText(QString::fromStdString(draft_.componentsURLOverride.value_or("")));
    setElidedPath(library_, shownPath(draft_.libraryLocation));
    setElidedPath(environments_, shownPath(draft_.prefixStorageLocation));
    setElidedPath(dxvk_, draft_.dxvkLocation ? shownPath(*draft_.dxvkLocation) : QStringLiteral("Not set"));
    rebuildCustomRoots();
    // Computed once for both buttons, which are enabled just while saving would alter the model's
    // settings.
    const bool changes = hasChanges();
    revert_->setEnabled(changes);
    save_->setEnabled(changes);
}

void SettingsView::rebuildRuntimes() {
    // The entries are rebuilt only when the runtimes changed, so that an edit elsewhere on the
    // page does not clear the box. The count test covers the first call: with no runtimes found,
    // both lists are empty and equal, yet "First available" still has to be added.
    if (!(shownRuntimes_ == model_.runtimes()) || runtimes_->count() == 0) {
        shownRuntimes_ = model_.runtimes();
        runtimes_->clear();
        runtimes_->addItem(QStringLiteral("First available"), QString());
        for (const WineRuntime& runtime : shownRuntimes_)
            runtimes_->addItem(QString::fromStdString(runtime.displayName()), QString::fromStdString(runtime.id()));
    }
    // A default that names no discovered runtime matches no choice.
    const QString id = QString::fromStdString(draft_.defaultRuntimeID.value_or(""));
    // For an ID that is not in the list, findData gives -1 and the box shows no selection. The
    // draft keeps that ID until the person picks an entry.
    runtimes_->setCurrentIndex(runtimes_->findData(id));
}

void SettingsView::rebuildCustomRoots() {
    // refresh runs after each edit, so the rows are left alone unless the folders changed.
    // rootsShown_ lets the first call through whatever the list holds.
    if (rootsShown_ && shownRoots_ == draft_.customRuntimeRoots)
        return;
    rootsShown_ = true;
    shownRoots_ = draft_.customRuntimeRoots;
    // takeAt hands over the layout item but not the widget in it, so the two are disposed of
    // separately.
    while (QLayoutItem* item = customRoots_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The rebuild can be started by the Remove button inside this very row, so the widget
            // must outlive the click that is still being handled. deleteLater waits for the event
            // loop, and hiding keeps the old row from showing next to the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& root : shownRoots_) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* path = lineLabel(shownPath(root), Theme::TextStyle::callout);
        path->setFont(Theme::font(12, QFont::Normal, true));
        auto* remove = new QPushButton;
        remove->setFlat(true);
        remove->setIcon(glyphIcon(glyphFromSymbolName("minus.circle"), Color::textSecondary));
        setIconButtonHelp(*remove, QStringLiteral("Remove"));
        // root is captured by copy, because the click leads to a rebuild that replaces
        // shownRoots_, where the loop variable points.
        connect(remove, &QPushButton::clicked, this, [this, root] { removeCustomRoot(root); });
        layout->addWidget(path, 1);
        layout->addWidget(remove);
        customRoots_->addWidget(row);
    }
}

QStringList SettingsView::customRootTexts() const {
    // Read from the draft and not from the row widgets, so unsaved additions and removals are
    // included.
    QStringList out;
    for (const auto& root : draft_.customRuntimeRoots)
        out << shownPath(root);
    return out;
}

void SettingsView::removeCustomRoot(const std::filesystem::path& root) {
    // Removes every entry equal to this path, so a folder that was added twice loses both rows
    // with one click.
    std::erase(draft_.customRuntimeRoots, root);
    refresh();
}

void SettingsView::chooseLibraryFolder() {
    // Without a chosen folder the draft stays as it is, here and in the three functions below.
    if (auto folder = model_.chooseFolder(QStringLiteral("Store Library Here"))) {
        // The person picks a folder but the setting names a file: choosing /Volumes/Games gives
        // /Volumes/Games/library.json. The other choosers store the folder itself.
        draft_.libraryLocation = *folder / "library.json";
        refresh();
    }
}

void SettingsView::chooseEnvironmentFolder() {
    if (auto folder = model_.chooseFolder(QStringLiteral("Store Environments Here"))) {
        draft_.prefixStorageLocation = *folder;
        refresh();
    }
}

void SettingsView::chooseDXVKFolder() {
    if (auto folder = model_.chooseFolder(QStringLiteral("Use This DXVK Folder"))) {
        draft_.dxvkLocation = *folder;
        refresh();
    }
}

void SettingsView::addCustomRoot() {
    if (auto folder = model_.chooseFolder(QStringLiteral("Add Wine Install"))) {
        // Added at the end without a check for duplicates, so the rows follow the order of adding.
        // Like the other choices, it reaches the model only through save.
        draft_.customRuntimeRoots.push_back(*folder);
        refresh();
    }
}

} // namespace nuvik
