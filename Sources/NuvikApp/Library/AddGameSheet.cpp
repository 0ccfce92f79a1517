/*
 * Lets the user pick an installed program's folder, scans it for executables in the background and
 * turns the choices into a library entry. The free functions at the top hold the decisions apart
 * from the widgets. load resets the state and starts a scan, scanFinished stores its result and
 * preselects a program, and refresh derives what is visible and enabled from folder_, scanning_,
 * candidates_, selectedExe_ and the name. add then settles the graphics and the environment before
 * it hands the entry to the model.
 */
#include "NuvikApp/Library/AddGameSheet.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Library/ArtworkFinder.h"
#include "NuvikCore/Library/ExecutableValidator.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nuvik {

// ---- Rules

QString addSheetTitle(bool isApp) {
    return isApp ? QStringLiteral("Add a Windows App") : QStringLiteral("Add a Windows Game");
}

QString addSheetExplanation(bool isApp) {
    return isApp ? QStringLiteral("Choose the folder the app is installed in. Nuvik finds the program to start and "
                                  "gives it its own environment. Many Windows apps work; some, especially ones that "
                                  "need drivers or Microsoft services, don't.")
                 : QStringLiteral("Choose the folder the game is installed in. Nuvik finds the program to start and "
                                  "sets up everything else.");
}

QString machineLabel(const std::optional<PEMachine>& machine) {
    if (!machine)
        return QStringLiteral("Not a valid PE");
    return QString::fromUtf8(rawValue(*machine));
}

// A file whose machine could not be read warns just like one Wine on the Mac does not support.
bool machineLabelWarns(const std::optional<PEMachine>& machine) {
    return !machine || !isSupportedByWineOnMac(*machine);
}

// An exact match with the preferred path wins whatever its score. Otherwise the first candidate
// with a score of 0 or more is taken, in the order given: scores of -5, 3 and 9 select the second,
// not the highest. If all are negative the first one is used, so only an empty list gives no
// selection.
std::optional<std::string> preselectedExecutable(const std::vector<ExecutableScanner::Candidate>& candidates,
                                                 const std::optional<std::string>& preferred) {
    if (preferred)
        for (const auto& candidate : candidates)
            if (candidate.relativePath == *preferred)
                return candidate.relativePath;
    for (const auto& candidate : candidates)
        if (candidate.score >= 0)
            return candidate.relativePath;
    if (!candidates.empty())
        return candidates.front().relativePath;
    return std::nullopt;
}

// Strips spaces and tabs only; line breaks stay. Two spaces, "My Game" and a tab give start 2 and
// end 9, hence the seven characters between. In a blank name start runs up to end, and the result
// is empty.
QString trimmedName(const QString& name) {
    qsizetype start = 0;
    qsizetype end = name.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(name[start]))
        ++start;
    while (end > start && blank(name[end - 1]))
        --end;
    return name.mid(start, end - start);
}

// The name is judged after trimming, so one made of blanks keeps Add disabled. add checks the same
// three conditions again.
bool addEnabled(const std::optional<std::filesystem::path>& folder, const std::optional<std::string>& selected,
                const QString& name) {
    return folder && selected && !trimmedName(name).isEmpty();
}

// Accepts a folder or a program: "/Games/Foo/foo.exe" becomes the folder "/Games/Foo" with
// "foo.exe" preferred. The error_code overload does not throw; a path that can't be examined
// counts as a file and is split the same way.
AddSheetStart addSheetStart(const std::filesystem::path& initial) {
    std::error_code error;
    if (std::filesystem::is_directory(initial, error))
        return {initial, std::nullopt};
    return {initial.parent_path(), initial.filename().string()};
}

// The entry starts without an environment and with default graphics; add fills in both before the
// entry is stored.
Game newLibraryEntry(const std::filesystem::path& folder, const std::string& executable, const QString& name,
                     const std::optional<std::filesystem::path>& artwork, bool isApp) {
    Game entry(Uuid::random(), trimmedName(name).toStdString(), folder, executable, std::nullopt, std::nullopt, {}, {},
               GraphicsConfiguration{}, artwork, std::string(), Date::now());
    // Has to be set before applyGraphicsChoice, which reads it to decide about DLSS.
    entry.isApp = isApp;
    return entry;
}

// Apps never get DLSS, whatever the choice says. The reason is noted only when the notes are
// empty, so existing notes are not overwritten.
void applyGraphicsChoice(Game& entry, const GraphicsDefaults::Choice& choice) {
    entry.graphics.backend = choice.backend;
    entry.graphics.forceDX11 = choice.forceDX11;
    entry.graphics.dlss = entry.isApp ? false : choice.dlss;
    if (entry.notes.empty())
        entry.notes = "Graphics default: " + choice.reason;
}

// ---- The sheet

namespace {

// Whether Play would get past the check of the program.
bool canRun(const Game& entry) {
    // The validator reports a refusal by throwing; here only the yes or no is needed.
    try {
        ExecutableValidator::validate(entry);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// The widgets made in the initialiser list have no parent at first and get one when their layouts
// are installed in the dialog, which then owns them. The signals are connected before the initial
// folder is loaded, and the closing refresh also sets up the sheet when there is none.
AddGameSheet::AddGameSheet(AppModel& model, std::optional<std::filesystem::path> initial, bool isApp, QWidget* parent)
    : QDialog(parent), model_(model), isApp_(isApp),
      folderText_(new ElidedLabel(QStringLiteral("No folder selected"), Theme::font(Theme::TextStyle::body),
                                  Color::secondaryStyle)),
      scanRow_(new QWidget), ready_(new QWidget),
      noExecutables_(textLabel(QStringLiteral("No .exe files found in this folder."),
                               Theme::font(Theme::TextStyle::body), Color::caution)),
      list_(new QTreeWidget),
      guessNote_(textLabel(QStringLiteral("The top entry is Nuvik\u2019s best guess. For Unreal Engine games, the "
                                          "launcher in the game\u2019s root folder is usually right."),
                           Theme::font(Theme::TextStyle::caption), Color::secondaryStyle, true)),
      name_(new QLineEdit), environment_(new QComboBox),
      add_(new PrimaryCapsule(QStringLiteral("Add"), Color::textPrimary)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(addSheetTitle(isApp));
    setFixedWidth(620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    QFont titleFont = Theme::font(Theme::TextStyle::title2);
    titleFont.setBold(true);
    column->addWidget(textLabel(addSheetTitle(isApp), titleFont, Color::textPrimary));
    column->addWidget(
        textLabel(addSheetExplanation(isApp), Theme::font(Theme::TextStyle::body), Color::secondaryStyle, true));

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderText_, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose Folder\u2026"));
    // Return is Add's, even while this button has the focus.
    choose->setAutoDefault(false);
    folderRow->addWidget(choose);
    column->addLayout(folderRow);

    // The scan row and the ready block are separate containers, so refresh can swap them as a
    // whole.
    auto* scanLayout = new QHBoxLayout(scanRow_);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    scanLayout->addWidget(new Spinner(14));
    scanLayout->addWidget(textLabel(QStringLiteral("Scanning for executables\u2026"),
                                    Theme::font(Theme::TextStyle::body), Color::secondaryStyle));
    scanLayout->addStretch(1);
    column->addWidget(scanRow_);

    auto* readyLayout = new QVBoxLayout(ready_);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    readyLayout->setSpacing(16);
    readyLayout->addWidget(
        textLabel(QStringLiteral("Main executable"), Theme::font(Theme::TextStyle::headline), Color::textPrimary));
    readyLayout->addWidget(noExecutables_);
    list_->setFixedHeight(180);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    // Long paths lose their middle, which keeps the top folder and the file name readable.
    list_->setTextElideMode(Qt::ElideMiddle);
    // By default the last column can take the spare width; here the path column gets it and the
    // machine column stays as wide as its text.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    readyLayout->addWidget(list_);
    readyLayout->addWidget(guessNote_);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(textLabel(QStringLiteral("Name"), Theme::font(Theme::TextStyle::body), Color::textPrimary));
    // Named by the words beside them, for a screen reader.
    name_->setAccessibleName(QStringLiteral("Name"));
    list_->setAccessibleName(QStringLiteral("Main executable"));
    nameRow->addWidget(name_, 1);
    readyLayout->addLayout(nameRow);
    auto* advancedToggle = new QPushButton(QStringLiteral("\u25B8 Advanced"));
    advancedToggle->setFlat(true);
    advancedToggle->setCheckable(true);
    advancedToggle->setAutoDefault(false);
    auto* advanced = new QWidget;
    auto* advancedLayout = new QHBoxLayout(advanced);
    advancedLayout->setContentsMargins(0, 6, 0, 0);
    advancedLayout->addWidget(
        textLabel(QStringLiteral("Environment"), Theme::font(Theme::TextStyle::body), Color::textPrimary));
    advancedLayout->addWidget(environment_, 1);
    advanced->hide();
    // The settings hide with the toggle but keep their value, so an environment chosen before
    // closing them still counts.
    connect(advancedToggle, &QPushButton::toggled, this, [advanced, advancedToggle](bool open) {
        advanced->setVisible(open);
        advancedToggle->setText(open ? QStringLiteral("\u25BE Advanced") : QStringLiteral("\u25B8 Advanced"));
    });
    readyLayout->addWidget(advancedToggle, 0, Qt::AlignLeft);
    readyLayout->addWidget(advanced);
    column->addWidget(ready_);

    // This entry must stay first and carries no data: add takes index 0 to mean a new environment.
    // The others carry their id, so the choice does not depend on the displayed name.
    environment_->addItem(QStringLiteral("Create a new environment for this game"));
    for (const WinePrefix& prefix : model_.ownPrefixes())
        environment_->addItem(QString::fromStdString(prefix.name), QString::fromStdString(prefix.id.uuidString()));
    elideLongItems(*environment_, 36);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    add_->setDefault(true);
    buttons->addWidget(add_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddGameSheet::add);
    connect(choose, &QPushButton::clicked, this, [this] {
        // An empty result leaves the present folder and its scan untouched.
        if (auto folder = PageActions::chooseFolder(model_, QStringLiteral("Select Game Folder")))
            load(*folder);
    });
    connect(name_, &QLineEdit::textChanged, this, &AddGameSheet::refresh);
    // The current item can become null; the earlier selection is then kept, and only refresh runs.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            selectedExe_ = item->data(0, Qt::UserRole).toString().toStdString();
        refresh();
    });

    if (initial) {
        const AddSheetStart start = addSheetStart(*initial);
        // Set before load, because scanFinished reads it. It is also kept when another folder is
        // chosen later, and then matters only if a candidate there has the same relative path.
        preferredExe_ = start.preferredExe;
        load(start.folder);
    }
    refresh();
}

QPushButton* AddGameSheet::addButton() const { return add_; }

// Goes through the list's current item, so the connected handler updates selectedExe_ and the Add
// button as a click would. An unknown path changes nothing.
void AddGameSheet::selectExecutable(const std::string& relativePath) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(0, Qt::UserRole).toString().toStdString() == relativePath)
            list_->setCurrentItem(list_->topLevelItem(i));
}

void AddGameSheet::load(const std::filesystem::path& folder) {
    folder_ = folder;
    // A path ending in a slash has an empty file name: for "/Games/Foo/" the parent is
    // "/Games/Foo", which yields "Foo". A name typed earlier is replaced.
    name_->setText(QString::fromStdString(folder.filename().empty() ? folder.parent_path().filename().string()
                                                                    : folder.filename().string()));
    scanning_ = true;
    // Dropping the old results keeps Add disabled until the new scan delivers, so a program from
    // the previous folder can't be paired with this one.
    candidates_.clear();
    selectedExe_.reset();
    refresh();
    // The sheet may be closed and deleted during the scan; the pointer then turns null and the
    // result is dropped. The work itself uses only its own copy of the folder.
    QPointer<AddGameSheet> self(this);
    runInBackground(
        model_.lifetime(), [folder] { return ExecutableScanner::scan(folder, ExecutableScanner::standardDepth); },
        [self, folder](auto& outcome) {
            if (self && !outcome.failed())
                self->scanFinished(folder, std::move(outcome.get()));
        });
}

void AddGameSheet::scanFinished(const std::filesystem::path& folder,
                                std::vector<ExecutableScanner::Candidate> candidates) {
    // A scan of a folder the user has since replaced says nothing about the folder shown.
    if (folder_ != folder)
        return;
    candidates_ = std::move(candidates);
    // Chosen before showCandidates, which highlights the row that matches selectedExe_.
    selectedExe_ = preselectedExecutable(candidates_, preferredExe_);
    scanning_ = false;
    showCandidates();
    refresh();
}

void AddGameSheet::showCandidates() {
    // Clearing and filling the list would otherwise run the currentItemChanged handler, which
    // writes selectedExe_ while it is being compared here. The caller refreshes afterwards
    // instead.
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const auto& candidate : candidates_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromStdString(candidate.relativePath));
        // The full path is kept as data, which is what the selection handler and selectExecutable
        // read back.
        item->setData(0, Qt::UserRole, QString::fromStdString(candidate.relativePath));
        item->setText(1, machineLabel(candidate.machine));
        item->setFont(1, Theme::font(Theme::TextStyle::caption));
        item->setForeground(1, machineLabelWarns(candidate.machine) ? Color::negative : Color::textSecondary);
        item->setSizeHint(0, QSize(0, 24));
        if (selectedExe_ == candidate.relativePath)
            list_->setCurrentItem(item);
    }
}

// Works from the state alone and can be called at any time. Without a folder neither block shows,
// during a scan only the spinner row does, and afterwards the ready block holds either the list or
// the note that nothing was found.
void AddGameSheet::refresh() {
    folderText_->setText(folder_ ? shownPath(*folder_) : QStringLiteral("No folder selected"));
    folderText_->setColour(folder_ ? Color::textPrimary : Color::secondaryStyle);
    scanRow_->setVisible(scanning_);
    ready_->setVisible(folder_ && !scanning_);
    noExecutables_->setVisible(candidates_.empty());
    list_->setVisible(!candidates_.empty());
    guessNote_->setVisible(!candidates_.empty());
    add_->setEnabled(addEnabled(folder_, selectedExe_, name_->text()));
}

void AddGameSheet::add() {
    if (!folder_ || !selectedExe_)
        return;
    const QString name = trimmedName(name_->text());
    if (name.isEmpty())
        return;
    Game entry = newLibraryEntry(*folder_, *selectedExe_, name, ArtworkFinder::find(*folder_), isApp_);
    std::optional<Uuid> existing;
    // Index 0 leaves existing empty, which leads to a new environment below.
    if (environment_->currentIndex() > 0)
        existing = Uuid::fromString(environment_->currentData().toString().toStdString());
    // Asked before any environment is created, because the new one is made with the runtime this
    // choice names.
    const auto choice = PageActions::graphicsChoice(model_, entry, existing);
    std::optional<WinePrefix> created;
    if (existing) {
        entry.prefixID = existing;
    } else if ((created = model_.createEnvironment(name.toStdString(), choice.runtime))) {
        entry.prefixID = created->id;
    }
    // Both the graphics and the environment are in place before addGame receives the entry.
    applyGraphicsChoice(entry, choice);
    model_.addGame(entry);
    // Set up at once, so Play works without a visit to the Environments tab; never for a program
    // that cannot run, which Play refuses at once.
    if (created && choice.runtime && canRun(entry))
        model_.initializeEnvironment(*created);
    accept();
}

} // namespace nuvik
