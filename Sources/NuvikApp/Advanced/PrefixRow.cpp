/*
 * Shows one environment as a row and carries out the operations in its menu. inputs() gathers what
 * the row depends on: facts read from the environment's files through a cache, and the model's
 * launch states, installs and games. prefixRowContent() turns them into texts, flags and menu
 * entries without touching a widget, and refresh() copies the result into the labels. A chosen
 * menu entry goes through run() to the model, the file manager, a sheet or the owner's callback.
 * The row follows the model only when refresh() is called, so a change there needs such a call to
 * be seen.
 */
#include "NuvikApp/Advanced/PrefixRow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "NuvikApp/Kit/Accessibility.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/PopUpMenu.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikApp/Kit/StatusPill.h"
#include "NuvikApp/Library/ComponentRows.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Wine/PrefixManager.h"

namespace nuvik {

namespace {
using Action = PrefixMenuEntry::Action;
using VisualCppRuntime::Architecture;
} // namespace

// The values are given by position, so their order must stay that of the fields in PrefixFacts.
PrefixFacts readPrefixFacts(const WinePrefix& prefix) {
    return PrefixFacts{prefix.isInitialized(), PrefixManager::hasDXVKInstalled(prefix),
                       VisualCppRuntime::installedVersion(Architecture::x64, prefix)};
}

// Paths are listed without a check that they exist, so a file that appears later is already on the
// list. A new fact in readPrefixFacts() needs its file here too, or a change to it would not make
// the old reading stale.
std::vector<std::filesystem::path> prefixFactFiles(const WinePrefix& prefix) {
    std::vector<std::filesystem::path> files{prefix.path / "system.reg", prefix.path / ".nuvik-dxvk"};
    const auto dllFolder = prefix.path / VisualCppRuntime::dllFolder(Architecture::x64);
    for (const auto& dll : VisualCppRuntime::testedDLLs(Architecture::x64))
        files.push_back(dllFolder / dll);
    return files;
}

// Works from the inputs alone, so the same inputs give the same row. Work in progress hides
// Initialise, and so do files that have not been read yet.
PrefixRowContent prefixRowContent(const PrefixRowInputs& in) {
    PrefixRowContent c;
    c.dxvkTag = in.facts.dxvk;
    c.working = in.state.isRunning() || in.settingUp;
    // An idle environment that was read and found uninitialised gives true. With settingUp set, or
    // factsKnown false, the same environment gives false.
    c.showInitialise = !c.working && in.factsKnown && !in.facts.initialized;
    // Before the first reading the line stays empty and without the caution colour, because the
    // default facts would otherwise read as "Not initialised".
    if (in.factsKnown)
        c.statusLine = in.facts.initialized ? QStringLiteral("Initialised")
                                            : QStringLiteral("Not initialised — click Initialise to run wineboot");
    c.statusIsCaution = in.factsKnown && !in.facts.initialized;
    // A running install takes the line from a known version. With neither, the value stays unset
    // and refresh() hides the label.
    if (in.componentStatus)
        c.visualCppLine = *in.componentStatus;
    else if (in.visualCppVersion)
        c.visualCppLine = QStringLiteral("Visual C++ runtime ") + *in.visualCppVersion;
    if (!in.users.empty()) {
        QStringList names(in.users.begin(), in.users.end());
        c.usersLine = QStringLiteral("Used by: ") + names.join(QStringLiteral(", "));
    }
    // A state other than Exited gives a null pointer here and so no line, and neither does exit
    // code 0. Code 1 gives "Last operation exited with code 1. See Diagnostics."
    if (const auto* exited = in.state.as<LaunchState::Exited>(); exited && exited->code != 0)
        c.failureLine = QStringLiteral("Last operation exited with code %1. See Diagnostics.").arg(exited->code);

    const bool visualCppKnown = in.visualCppVersion.has_value();
    c.menu.push_back({hostText("Reveal in Finder"), Action::reveal});
    c.menu.push_back({QStringLiteral("Stop all programs in this environment"), Action::stopAll});
    // Just one of the two DXVK entries is shown. The three flags after the action are enabled,
    // destructive and separatorBefore: installing needs an initialised environment, while removing
    // is offered whenever DXVK was found.
    if (in.facts.dxvk)
        c.menu.push_back(
            {QStringLiteral("Remove DXVK (restore original DLLs)"), Action::removeDXVK, true, false, true});
    else
        c.menu.push_back(
            {hostText("Install DXVK-macOS DLLs\u2026"), Action::installDXVK, in.facts.initialized, false, true});
    // Enabled only in an initialised environment with no known runtime version and no component
    // install under way. Before the files are read, initialized is still false, so the entry is
    // disabled then as well.
    c.menu.push_back({QStringLiteral("Install Visual C++ Runtime…"), Action::installVisualCpp,
                      in.facts.initialized && !visualCppKnown && !in.componentStatus});
    c.menu.push_back({QStringLiteral("Move to Trash…"), Action::trash, true, true, true});
    return c;
}

// The callback given to facts_ runs refresh(), so a reading that becomes available later can still
// reach the row.
PrefixRow::PrefixRow(AppModel& model, WinePrefix prefix, std::function<void()> onTrash, QWidget* parent)
    : QWidget(parent), model_(model), prefix_(std::move(prefix)), onTrash_(std::move(onTrash)),
      facts_(this, [this] { refresh(); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    // A name made from a long folder name must not push Initialise and the menu out of the window.
    name_ = new ElidedLabel({}, Theme::font(Theme::TextStyle::headline), Color::textPrimary);
    name_->setElideMode(Qt::ElideRight);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    architecture_ = lineLabel({}, Theme::TextStyle::caption, Color::secondaryStyle);
    dxvkTag_ = new CapabilityTag(CapabilityStatus::experimental("DXVK"));
    working_ = new QWidget;
    auto* workingRow = new QHBoxLayout(working_);
    workingRow->setContentsMargins(0, 0, 0, 0);
    workingRow->addWidget(new ProgressIndicator(ProgressIndicator::Size::small));
    workingRow->addWidget(lineLabel(QStringLiteral("Working…"), Theme::TextStyle::caption));
    initialise_ = new PrimaryCapsule(QStringLiteral("Initialise"), Color::textPrimary);
    // prefix_ is read at the click, not when the button is made, so a row given another
    // environment by setPrefix() initialises that one.
    connect(initialise_, &QPushButton::clicked, this, [this] { model_.initializeEnvironment(prefix_); });
    menuButton_ = new QPushButton;
    menuButton_->setFlat(true);
    menuButton_->setFixedWidth(30);
    menuButton_->setIcon(glyphIcon(glyphFromSymbolName("ellipsis.circle"), Color::textSecondary, 16));
    setIconButtonHelp(*menuButton_, QStringLiteral("Environment actions"));
    connect(menuButton_, &QPushButton::clicked, this, &PrefixRow::showMenu);
    header->addWidget(name_);
    header->addWidget(architecture_);
    header->addWidget(dxvkTag_);
    header->addStretch(1);
    header->addWidget(working_);
    header->addWidget(initialise_);
    header->addWidget(menuButton_);
    column->addLayout(header);

    status_ = lineLabel({}, Theme::TextStyle::caption);
    visualCpp_ = lineLabel({}, Theme::TextStyle::caption, Color::secondaryStyle);
    users_ = new ElidedLabel({}, Theme::font(Theme::TextStyle::caption), Color::secondaryStyle);
    users_->setMaximumLines(0);
    failure_ = new ElidedLabel({}, Theme::font(Theme::TextStyle::caption), Color::negative);
    failure_->setMaximumLines(0);
    for (QLabel* label : {status_, visualCpp_})
        column->addWidget(label);
    column->addWidget(users_);
    column->addWidget(failure_);
    // Has to come last: refresh() writes to the labels, the tag and the button made above, whose
    // pointers have no value before that.
    refresh();
}

void PrefixRow::setPrefix(const WinePrefix& prefix) {
    prefix_ = prefix;
    refresh();
}

// The model's records are looked up by the environment's id, the file facts by its path. An id
// missing from a map leaves the matching input at its default.
PrefixRowInputs PrefixRow::inputs() {
    PrefixRowInputs in;
    if (auto state = model_.states().find(prefix_.id); state != model_.states().end())
        in.state = state->second;
    in.settingUp = model_.environmentsSettingUp().count(prefix_.id) > 0;
    // The reading runs off the GUI thread, so the lambda holds its own copy. Capturing this would
    // let it read prefix_ while setPrefix() changes it, or after the row is gone.
    const WinePrefix prefix = prefix_;
    const auto facts =
        facts_.get(prefix.path.string(), prefixFactFiles(prefix), [prefix] { return readPrefixFacts(prefix); });
    // Without a reading the default facts stay in place, and factsKnown tells prefixRowContent()
    // not to take them for findings.
    in.factsKnown = facts.has_value();
    if (facts)
        in.facts = *facts;
    if (auto status = model_.componentStatus().find(prefix_.id); status != model_.componentStatus().end())
        in.componentStatus = status->second;
    // The model's record after an install wins over what the files said.
    if (auto version = model_.visualCppInstalled().find(prefix_.id); version != model_.visualCppInstalled().end())
        in.visualCppVersion = version->second;
    else if (in.facts.visualCppVersion)
        in.visualCppVersion = QString::fromStdString(*in.facts.visualCppVersion);
    for (const Game& game : model_.games())
        if (game.prefixID == prefix_.id)
            in.users.push_back(QString::fromStdString(game.name));
    return in;
}

void PrefixRow::refresh() {
    // The same test as for the working flag in prefixRowContent(). It is made ahead of inputs()
    // because the cache must be cleared before inputs() asks it for facts.
    const auto state = model_.states().find(prefix_.id);
    const bool working = (state != model_.states().end() && state->second.isRunning()) ||
                         model_.environmentsSettingUp().count(prefix_.id) > 0;
    // What the files said while the work ran is out of date once it ends: they are read afresh
    // before the row says anything about them.
    if (wasWorking_ && !working)
        facts_.clear();
    // Remembered at each refresh, so the cache is cleared once when work ends. If the flag stayed
    // true, every later refresh would throw the reading away again.
    wasWorking_ = working;
    content_ = prefixRowContent(inputs());
    name_->setText(QString::fromStdString(prefix_.name));
    architecture_->setText(QString::fromStdString(prefix_.architecture));
    dxvkTag_->setVisible(content_.dxvkTag);
    working_->setVisible(content_.working);
    initialise_->setVisible(content_.showInitialise);
    status_->setText(content_.statusLine);
    Theme::setForeground(*status_, content_.statusIsCaution ? Color::caution : Color::secondaryStyle);
    // An unset line empties its label and hides it, and the layout then leaves no gap for it. The
    // two lines below work the same way.
    visualCpp_->setText(content_.visualCppLine.value_or(QString()));
    visualCpp_->setVisible(content_.visualCppLine.has_value());
    users_->setText(content_.usersLine.value_or(QString()));
    users_->setVisible(content_.usersLine.has_value());
    failure_->setText(content_.failureLine.value_or(QString()));
    failure_->setVisible(content_.failureLine.has_value());
}

QPushButton* PrefixRow::initialiseButton() const { return initialise_; }

// Offers the entries of the last refresh(). Each choice captures its action by value, since
// content_ may be replaced by a refresh while the menu is open.
void PrefixRow::showMenu() {
    std::vector<MenuChoice> choices;
    for (const PrefixMenuEntry& entry : content_.menu)
        choices.push_back({entry.title, entry.enabled, entry.destructive, entry.separatorBefore,
                           [this, action = entry.action] { run(action); }});
    popUpMenu(choices);
}

// The enabled flag counts only in the menu and is not looked at here, so code that calls this
// directly has to check it first.
void PrefixRow::run(PrefixMenuEntry::Action action) {
    switch (action) {
    case Action::reveal:
        revealInFileManager(prefix_.path);
        break;
    case Action::stopAll:
        model_.stopAllPrograms(prefix_);
        break;
    case Action::installDXVK:
        model_.installDXVK(prefix_);
        break;
    case Action::removeDXVK:
        removeDXVK();
        break;
    case Action::installVisualCpp:
        showVisualCppSheet();
        break;
    case Action::trash:
        // The owner decides what moving to the Trash involves. An empty callback is allowed and
        // makes the entry do nothing.
        if (onTrash_)
            onTrash_();
        break;
    }
}

void PrefixRow::showVisualCppSheet() {
    // One sheet at a time: the pointer is set from here until the sheet finishes, and a second
    // request leaves the open one as it is.
    if (visualCppSheet_)
        return;
    visualCppSheet_ = new QDialog(this);
    // The dialog deletes itself once closed, taking the row inside it along, so nothing else may
    // delete either of them.
    visualCppSheet_->setAttribute(Qt::WA_DeleteOnClose);
    visualCppSheet_->setWindowModality(Qt::WindowModal);
    visualCppSheet_->setWindowTitle(QStringLiteral("Visual C++ Runtime"));
    visualCppSheet_->setFixedWidth(520);
    auto* column = new QVBoxLayout(visualCppSheet_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    visualCppSheetRow_ = new VisualCppRow(model_);
    visualCppSheetRow_->setPrefix(prefix_, false);
    column->addWidget(visualCppSheetRow_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new PrimaryCapsule(QStringLiteral("Done"), Color::textPrimary);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, visualCppSheet_, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);
    // Both pointers are cleared as the sheet finishes. Otherwise they would dangle after its
    // deletion, and the check at the top would keep the sheet from opening again.
    connect(visualCppSheet_, &QDialog::finished, this, [this] {
        visualCppSheet_ = nullptr;
        visualCppSheetRow_ = nullptr;
    });
    // open() returns at once instead of waiting for the answer, which is why the sheet is kept in
    // members and not in a local variable.
    visualCppSheet_->open();
}

// Calls the prefix manager directly and waits for it. After an exception the user sees the message
// and the model's list is not replaced; after success the list is read again and handed to the
// model.
void PrefixRow::removeDXVK() {
    try {
        model_.prefixManager().uninstallDXVK(prefix_);
    } catch (const std::exception& error) {
        model_.showError(error, QStringLiteral("Could not restore original DLLs"));
        return;
    }
    model_.setPrefixes(model_.prefixManager().allPrefixes());
}

} // namespace nuvik
