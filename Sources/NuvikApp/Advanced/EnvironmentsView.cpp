/*
 * Lists Wine runtimes, the application's own prefixes and CrossOver bottles, and starts the
 * actions on them. The constructor lays out the fixed parts once; refresh, run on every model
 * change, fills three lists, each with a remembered copy of what it shows so that unchanged lists
 * keep their widgets. Actions go through the model and do not edit the lists themselves: new rows
 * appear when the model reports its change. The bottle list offers no action but revealing the
 * folder.
 */
#include "NuvikApp/Advanced/EnvironmentsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "NuvikApp/Advanced/PrefixRow.h"
#include "NuvikApp/Advanced/RuntimeRow.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik {

namespace {

// Takes the items out one by one and deletes each with its widget. Hiding comes first, since
// deleteLater lets the widget live until the event loop runs and it would be seen among the new
// rows until then. Pointers to the rows kept elsewhere must be dropped by the caller.
void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Icon and text share one colour and text style; the trailing stretch keeps them together at the
// left. Without a weight the choice is left to lineLabel.
QWidget* iconLabel(Glyph glyph, const QString& title, const QColor& colour, Theme::TextStyle style,
                   std::optional<QFont::Weight> weight = std::nullopt) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new Icon(glyph, Theme::font(style));
    icon->setForeground(colour);
    layout->addWidget(icon);
    layout->addWidget(lineLabel(title, style, colour, weight));
    layout->addStretch(1);
    return row;
}

} // namespace

// Trimming serves the test alone: "   " is refused, while " Games " is accepted and keeps its
// spaces when createEnvironment passes it on.
bool canCreateEnvironment(const QString& name) { return !name.trimmed().isEmpty(); }

// "Move to Trash" stands first among the buttons because confirmTrash acts on the answer 0.
// Reordering them means changing that comparison as well.
ConfirmationRequest trashConfirmation(const WinePrefix& prefix) {
    return {QStringLiteral("Move %1 to the Trash?").arg(QString::fromStdString(prefix.name)),
            QStringLiteral("Programs and saves installed inside this environment go with it. You can restore it from "
                           "the Trash. Game folders you added are not affected."),
            {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")},
            1,
            0};
}

QString d3dMetalRowCaption() {
    return hostText("Best DirectX 11/12 performance. Download the Toolkit from developer.apple.com, open its "
                    "\u201CEvaluation environment\u201D image and accept Apple's licence, then select the mounted "
                    "volume. Nuvik builds a separate runtime copy; nothing else is modified.");
}

EnvironmentsView::EnvironmentsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), page_(new ScrollPage) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page_);

    rescan_ = new QPushButton(QStringLiteral("Rescan"));
    rescan_->setIcon(glyphIcon(glyphFromSymbolName("arrow.clockwise")));
    connect(rescan_, &QPushButton::clicked, this, &EnvironmentsView::rescan);
    page_->setHeader(
        new PageHeader(QStringLiteral("Environments"), QStringLiteral("Wine runtimes and isolated prefixes"), rescan_));

    // Wine runtimes.
    auto* runtimes = new Panel(QStringLiteral("Wine runtimes"));
    // One container holds the whole notice, so rebuildRuntimes can show or hide it with a single
    // call.
    noRuntime_ = new QWidget;
    auto* noRuntime = new QVBoxLayout(noRuntime_);
    noRuntime->setContentsMargins(0, 0, 0, 0);
    noRuntime->setSpacing(8);
    noRuntime->addWidget(iconLabel(glyphFromSymbolName("exclamationmark.triangle.fill"),
                                   QStringLiteral("No Wine runtime found"), Color::caution, Theme::TextStyle::body));
    // The length is passed along with the pointer, so the summary need not end in a NUL.
    noRuntime->addWidget(textLabel(QString::fromUtf8(RuntimeInstallGuide::summary().data(),
                                                     static_cast<int>(RuntimeInstallGuide::summary().size())),
                                   Theme::TextStyle::callout, Color::secondaryStyle));
    installEngine_ = new QPushButton(QStringLiteral("Install the Game Engine…"));
    // Installing is left to the setup page; this only moves the model's selection there.
    connect(installEngine_, &QPushButton::clicked, this, [this] { model_.setSelection(SidebarItem::setup); });
    noRuntime->addWidget(installEngine_, 0, Qt::AlignLeft);
    noRuntime->addWidget(textLabel(QStringLiteral("You can also add your own Wine install folder in Settings."),
                                   Theme::TextStyle::caption, Color::secondaryStyle));
    runtimes->addContent(noRuntime_);
    runtimeRows_ = new QVBoxLayout;
    runtimeRows_->setSpacing(0);
    runtimes->contentLayout()->addLayout(runtimeRows_);
    runtimes->addContent(hairline());
    auto* d3dMetal = new QHBoxLayout;
    auto* d3dMetalTexts = new QVBoxLayout;
    d3dMetalTexts->setSpacing(2);
    d3dMetalTexts->addWidget(lineLabel(hostText("D3DMetal (Apple Game Porting Toolkit)"), Theme::TextStyle::body,
                                       Color::textPrimary, QFont::Bold));
    d3dMetalTexts->addWidget(textLabel(d3dMetalRowCaption(), Theme::TextStyle::caption, Color::secondaryStyle));
    importing_ = new ProgressIndicator(ProgressIndicator::Size::small);
    d3dMetal_ = new QPushButton(QStringLiteral("Add D3DMetal Runtime…"));
    connect(d3dMetal_, &QPushButton::clicked, this, [this] { model_.importD3DMetal(); });
    d3dMetal->addLayout(d3dMetalTexts, 1);
    d3dMetal->addWidget(importing_);
    d3dMetal->addWidget(d3dMetal_);
    runtimes->contentLayout()->addLayout(d3dMetal);
    page_->addItem(runtimes);

    // The application's environments.
    auto* prefixes = new Panel(QStringLiteral("Nuvik environments"));
    auto* createRow = new QHBoxLayout;
    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("New environment name"));
    name_->setAccessibleName(name_->placeholderText());
    create_ = new QPushButton(QStringLiteral("Create"));
    // An empty new field emits no textChanged, so the button has to be disabled by hand at the
    // start.
    create_->setEnabled(false);
    // This also runs when createEnvironment clears the field, which disables Create again after
    // each use.
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { create_->setEnabled(canCreateEnvironment(text)); });
    connect(create_, &QPushButton::clicked, this, &EnvironmentsView::createEnvironment);
    createRow->addWidget(name_, 1);
    createRow->addWidget(create_);
    prefixes->contentLayout()->addLayout(createRow);
    noPrefixes_ = textLabel(QStringLiteral("No environments yet. Adding a game creates one automatically."),
                            Theme::TextStyle::body, Color::secondaryStyle);
    prefixes->addContent(noPrefixes_);
    prefixList_ = new QVBoxLayout;
    prefixList_->setSpacing(10);
    prefixes->contentLayout()->addLayout(prefixList_);
    page_->addItem(prefixes);

    // CrossOver bottles.
    auto* bottles = new Panel(QStringLiteral("CrossOver bottles (read-only)"));
    bottles->addContent(textLabel(
        QStringLiteral("Listed for reference only. Nuvik never modifies, launches into or deletes CrossOver bottles: "
                       "running a different Wine version in a bottle can upgrade and break it."),
        Theme::TextStyle::caption, Color::secondaryStyle));
    noBottles_ = lineLabel(QStringLiteral("None found."), Theme::TextStyle::body, Color::secondaryStyle);
    bottles->addContent(noBottles_);
    bottleList_ = new QVBoxLayout;
    bottles->contentLayout()->addLayout(bottleList_);
    page_->addItem(bottles);

    connect(&model_, &AppModel::changed, this, &EnvironmentsView::refresh);
    refresh();
}

// Runs on every change of the model, related or not, so the three rebuilds compare with what is
// shown before they touch any row. The D3DMetal button and its progress mark are cheap to set and
// are updated without a comparison.
void EnvironmentsView::refresh() {
    rebuildRuntimes();
    // Nothing supplies D3DMetal off a Mac: there the row tells what serves DirectX 12 and offers nothing.
    const bool offersD3DMetal = HostInfo::isMac();
    importing_->setVisible(offersD3DMetal && model_.importingD3DMetal());
    d3dMetal_->setVisible(offersD3DMetal);
    // Disabled during an import, so that a second one cannot be started from this button.
    d3dMetal_->setEnabled(!model_.importingD3DMetal());
    rebuildPrefixes();
    rebuildBottles();
}

// The rows depend on the default runtime as well as on the list: the same two runtimes with
// another default are rebuilt. The count lets the early return happen only when rows exist; with
// no runtimes the function goes through each time, which costs nothing as there is nothing to add.
void EnvironmentsView::rebuildRuntimes() {
    const auto& runtimes = model_.runtimes();
    noRuntime_->setVisible(runtimes.empty());
    if (runtimes == shownRuntimes_ && model_.settings().defaultRuntimeID == shownDefault_ && runtimeRows_->count())
        return;
    shownRuntimes_ = runtimes;
    shownDefault_ = model_.settings().defaultRuntimeID;
    clearLayout(runtimeRows_);
    for (const WineRuntime& runtime : runtimes)
        runtimeRows_->addWidget(new RuntimeRow(model_, runtime));
}

// Only the ids and their order decide on a rebuild. With A and B shown, a renamed A keeps its row
// and gets the new data through setPrefix, while B before A, or A alone, replaces all the rows.
// Keeping the row widgets matters because changes in the model would otherwise pull them from
// under the user.
void EnvironmentsView::rebuildPrefixes() {
    const std::vector<WinePrefix> own = model_.ownPrefixes();
    noPrefixes_->setVisible(own.empty());
    std::vector<Uuid> ids;
    for (const WinePrefix& prefix : own)
        ids.push_back(prefix.id);
    // Equal ids mean that prefixRows_ has one row for each entry of own, in the same order, which
    // makes the shared index valid.
    if (ids == shownPrefixes_) {
        // The same environments: the rows update in place.
        for (std::size_t i = 0; i < own.size(); ++i)
            prefixRows_[i]->setPrefix(own[i]);
        return;
    }
    shownPrefixes_ = ids;
    clearLayout(prefixList_);
    // These pointers lead to the widgets just scheduled for deletion, so the vector has to be
    // emptied together with the layout.
    prefixRows_.clear();
    for (const WinePrefix& prefix : own) {
        // The prefix is captured by value, as the row's callback outlives both the loop and the
        // local list.
        auto* row = new PrefixRow(model_, prefix, [this, prefix] { confirmTrash(prefix); });
        prefixRows_.push_back(row);
        prefixList_->addWidget(row);
        prefixList_->addWidget(hairline());
    }
}

// Bottles are compared whole, not by id, because their rows have no in-place update: a changed
// name needs a new row. The "None found." line is set before the early return, since an empty
// first list equals the initial shownBottles_ and goes no further.
void EnvironmentsView::rebuildBottles() {
    const std::vector<WinePrefix> bottles = model_.crossOverBottles();
    noBottles_->setVisible(bottles.empty());
    if (bottles == shownBottles_)
        return;
    shownBottles_ = bottles;
    clearLayout(bottleList_);
    for (const WinePrefix& bottle : bottles) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* lock = new Icon(Glyph::lock, Theme::font(Theme::TextStyle::body));
        lock->setForeground(Color::secondaryStyle);
        layout->addWidget(lock);
        layout->addWidget(
            lineLabel(QString::fromStdString(bottle.name), Theme::TextStyle::body, Color::textPrimary, QFont::Bold));
        layout->addWidget(
            lineLabel(QString::fromStdString(bottle.architecture), Theme::TextStyle::body, Color::secondaryStyle));
        layout->addStretch(1);
        auto* reveal = new QPushButton(QStringLiteral("Reveal"));
        // The path is copied into the handler because the bottle belongs to a list that ends with
        // this function.
        connect(reveal, &QPushButton::clicked, this, [path = bottle.path] { revealInFileManager(path); });
        layout->addWidget(reveal);
        bottleList_->addWidget(row);
    }
}

void EnvironmentsView::rescan() {
    // Of overlapping discoveries only the one started last publishes.
    model_.rediscoverRuntimes(model_.makeBackend());
    // The prefixes are read again here, in this call, and handed to the model, whereas the
    // runtimes are left to the model's own discovery.
    model_.setPrefixes(model_.prefixManager().allPrefixes());
}

// Checks the name again because this method is public and can be called without the button. The
// new environment gets the first runtime in the model's list, or none if the list is empty, so
// creation does not depend on Wine being found.
void EnvironmentsView::createEnvironment() {
    const QString name = name_->text();
    if (!canCreateEnvironment(name))
        return;
    std::optional<WineRuntime> runtime;
    if (!model_.runtimes().empty())
        runtime = model_.runtimes().front();
    model_.createEnvironment(name.toStdString(), runtime);
    name_->clear();
}

void EnvironmentsView::confirmTrash(const WinePrefix& prefix) {
    if (askConfirmation(this, trashConfirmation(prefix)) == 0)
        model_.removeEnvironment(prefix.id);
}

} // namespace nuvik
