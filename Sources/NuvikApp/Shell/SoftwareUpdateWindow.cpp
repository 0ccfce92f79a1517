/*
 * Shows the updater's state as a small window and turns its buttons into actions.
 * updateViewContent() maps a state and a few flags to plain content, without touching a widget;
 * refresh() puts that content into labels made once in the constructor and rebuilds the note rows
 * and buttons each time. The updater's stateChanged and the model's settingsChanged both lead to
 * refresh(). A click goes to run(), which closes the window, opens a link or folder, or calls the
 * updater. showShared() keeps one window per model.
 */
#include "NuvikApp/Shell/SoftwareUpdateWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Kit/AppIcon.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Platform/RevealInFileManager.h"

namespace nuvik {

namespace {

using Kind = Updater::State::Kind;
using Action = UpdateViewContent::Action;
// The window has a fixed size, so the list is cut: of eight release notes the first five are
// shown.
constexpr int maximumNotes = 5;

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

// Depends on its arguments and fixed wording only. A field that a case leaves alone keeps its
// default, and refresh() hides the empty ones. The available and needsNewerMacOS cases read
// state.release directly, so a state of either kind must carry a release.
UpdateViewContent updateViewContent(const Updater::State& state, const QString& current, bool canReplace,
                                    bool dailyChecks, bool archiveOnly) {
    UpdateViewContent c;
    c.footerNote = dailyChecks ? QStringLiteral("Nuvik also checks once a day.")
                               : QStringLiteral("Daily checks are off in Settings.");
    const QString version = state.release ? text(state.release->version) : QString();
    switch (state.kind) {
    // Idle reads the same as checking because showEvent() starts a check as soon as an idle window
    // is shown.
    case Kind::idle:
    case Kind::checking:
        c.title = QStringLiteral("Checking for updates…");
        c.spinner = true;
        c.buttons = {{QStringLiteral("Close"), Action::close, false, false}};
        break;
    // The newest published version is named only when it differs from the running one. With both
    // at 1.4 the line reads "Version 1.4 is the latest."; running 1.5 while 1.4 is published gives
    // "Version 1.5 is the latest (newest published: 1.4)."
    case Kind::upToDate: {
        const QString latest = text(state.latest);
        const QString suffix = latest == current ? QString() : QStringLiteral(" (newest published: %1)").arg(latest);
        c.title = QStringLiteral("Nuvik is up to date");
        c.secondary = QStringLiteral("Version %1 is the latest%2.").arg(current, suffix);
        c.buttons = {{QStringLiteral("Done"), Action::close, true, true}};
        break;
    }
    case Kind::available:
        c.title = QStringLiteral("Nuvik %1 is available").arg(version);
        c.secondary = QStringLiteral("You have version %1.").arg(current);
        if (state.release->notes)
            for (const std::string& note : *state.release->notes) {
                if (c.notes.size() == maximumNotes)
                    break;
                c.notes << text(note);
            }
        // Tested before canReplace and leaves the case early, so where the updater stops at the
        // archive the offer is a checked download, whatever canReplace says.
        if (archiveOnly) {
            c.caption = QStringLiteral("Nuvik downloads the new version and checks it against its published checksum. "
                                       "You then install it yourself; your games, settings and Wine stay as they are.");
            c.buttons = {{QStringLiteral("Later"), Action::close, false, true},
                         {QStringLiteral("Download"), Action::downloadArchive, true, true}};
            break;
        }
        // Caption and button must follow the same flag: with canReplace the updater installs,
        // without it the button only opens the release's address and the user does the rest.
        c.caption = canReplace ? QStringLiteral("Nuvik restarts to finish. Your games, settings and game engine stay "
                                                "as they are.")
                               : hostText("Nuvik can't replace itself from where it is. Download the new version and "
                                          "drag it into Applications.");
        c.buttons = {{QStringLiteral("Later"), Action::close, false, true},
                     canReplace
                         ? UpdateViewContent::Button{QStringLiteral("Install and Restart"), Action::install, true, true}
                         : UpdateViewContent::Button{QStringLiteral("Download"), Action::download, true, true}};
        break;
    case Kind::needsNewerMacOS:
        // The title takes the version through arg(), the sentence below through replace(), because
        // arg() logs a warning when the text has no marker while replace() leaves such text as it
        // is.
        c.title = hostText("Nuvik %1 needs a newer macOS").arg(version);
        // Off the Mac the sentence names no macOS version, so there is nothing to put in.
        c.secondary = hostText("It needs macOS %1 or later. This version of Nuvik keeps working.")
                          .replace(QStringLiteral("%1"), text(state.release->minimumSystemVersion.value_or("")));
        c.buttons = {{QStringLiteral("Done"), Action::close, true, true}};
        break;
    // Neither this case nor installing sets buttons, so the footer offers none until the state
    // changes.
    case Kind::downloading:
        c.title = QStringLiteral("Downloading Nuvik %1…").arg(version);
        c.progress = state.fraction;
        break;
    case Kind::installing:
        c.title = QStringLiteral("Installing Nuvik %1…").arg(version);
        c.secondary = QStringLiteral("Nuvik will restart in a moment.");
        break;
    case Kind::downloaded:
        c.title = QStringLiteral("Nuvik %1 is downloaded").arg(version);
        c.secondary = QStringLiteral("The checked archive is at %1").arg(text(state.archive.string()));
        c.caption = QStringLiteral("It matches its published checksum. Install it the way you installed this copy of "
                                   "Nuvik.");
        c.buttons = {{QStringLiteral("Show in File Manager"), Action::showArchive, false, true},
                     {QStringLiteral("Done"), Action::close, true, true}};
        break;
    // The updater's message is shown as it came. What Try Again repeats is decided in run(), from
    // the state at the time of the click.
    case Kind::failed:
        c.title = QStringLiteral("The update didn't finish");
        c.secondary = state.message;
        c.buttons = {{QStringLiteral("Open ") + makerWebsiteHost(), Action::openProductPage, false, true},
                     {QStringLiteral("Try Again"), Action::tryAgain, true, true}};
        break;
    }
    return c;
}

// Makes every fixed widget once, without text. The refresh() at the end fills them, so it has to
// stay after the last widget and layout are made.
SoftwareUpdateWindow::SoftwareUpdateWindow(AppModel& model, Updater& updater, QWidget* parent)
    : QWidget(parent), model_(model), updater_(updater) {
    setWindowTitle(QStringLiteral("Software Update"));
    setFixedSize(width, height);

    auto* icon = new QLabel;
    // The icon is asked for at 128 and scaled to the screen's pixels: at a ratio of 1.5 it becomes
    // 96 pixels wide, which setScaledContents fits into the 64-unit label.
    icon->setPixmap(appIconImage(64 * 2).scaled(64 * devicePixelRatio(), 64 * devicePixelRatio(), Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation));
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);

    title_ = new QLabel;
    title_->setFont(Theme::font(Theme::TextStyle::title3));
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setWordWrap(true);
    spinner_ = new QWidget;
    auto* spinnerRow = new QHBoxLayout(spinner_);
    spinnerRow->setContentsMargins(0, 4, 0, 0);
    spinnerRow->addWidget(new ProgressIndicator(ProgressIndicator::Size::small));
    spinnerRow->addStretch(1);
    progress_ = new QProgressBar;
    // refresh() scales the fraction to this range, so 0.375 sets 375. It clamps first, so 1.2
    // still gives 1000.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(300);
    secondary_ = new QLabel;
    secondary_->setWordWrap(true);
    // This label can hold an error message or a file path, so characters such as "<" must show as
    // typed and not be read as markup.
    secondary_->setTextFormat(Qt::PlainText);
    Theme::setForeground(*secondary_, Color::secondaryStyle);
    notes_ = new QWidget;
    auto* notesLayout = new QVBoxLayout(notes_);
    notesLayout->setContentsMargins(0, 4, 0, 0);
    notesLayout->setSpacing(3);
    caption_ = new QLabel;
    caption_->setWordWrap(true);
    caption_->setFont(Theme::font(Theme::TextStyle::caption));
    caption_->setContentsMargins(0, 4, 0, 0);
    Theme::setForeground(*caption_, Color::tertiaryStyle);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->setContentsMargins(0, 0, 0, 0);
    // The order here is the order on screen, and hidden widgets take no room. The bar and the
    // spinner are aligned left to keep their own width; the labels fill the column so that their
    // text can wrap.
    for (QWidget* w : {static_cast<QWidget*>(title_), spinner_, static_cast<QWidget*>(progress_),
                       static_cast<QWidget*>(secondary_), notes_, static_cast<QWidget*>(caption_)})
        column->addWidget(w, 0, w == progress_ || w == spinner_ ? Qt::AlignLeft : Qt::Alignment());
    column->addStretch(1);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(16);
    header->addWidget(icon, 0, Qt::AlignTop);
    header->addLayout(column, 1);

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.09);"));

    footerNote_ = new QLabel;
    footerNote_->setFont(Theme::font(Theme::TextStyle::caption));
    Theme::setForeground(*footerNote_, Color::tertiaryStyle);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 16, 24, 16);
    footer->addWidget(footerNote_);
    footer->addStretch(1);
    footer->addLayout(buttons_);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(header, 1);
    page->addWidget(divider);
    page->addLayout(footer);

    // These are the two inputs that change while the window is open: the updater's state, and the
    // daily check setting behind the footer note.
    connect(&updater_, &Updater::stateChanged, this, &SoftwareUpdateWindow::refresh);
    connect(&model_, &AppModel::settingsChanged, this, &SoftwareUpdateWindow::refresh);
    refresh();
}

// The window deletes itself on close, which empties its QPointer in the map; the next call then
// makes a new one. While it is still open, the same window is raised instead. The map has no lock,
// so call this on the GUI thread, as for any widget.
SoftwareUpdateWindow& SoftwareUpdateWindow::showShared(AppModel& model) {
    static std::map<AppModel*, QPointer<SoftwareUpdateWindow>> windows;
    QPointer<SoftwareUpdateWindow>& window = windows[&model];
    if (!window) {
        window = new SoftwareUpdateWindow(model);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The window goes with the model.
        connect(&model, &QObject::destroyed, window.data(), &QWidget::close);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

// Checks only from idle, so showing the window again keeps a found release, a running download or
// an error as it was.
void SoftwareUpdateWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (updater_.state().kind == Kind::idle)
        updater_.check();
}

void SoftwareUpdateWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::graphite);
}

// Works everything out afresh from the current state, so it can run at any time and any number of
// times. The labels are reused; note rows and buttons are replaced.
void SoftwareUpdateWindow::refresh() {
    content_ = updateViewContent(updater_.state(), appVersionString(), updater_.canReplace(),
                                 model_.settings().checkForUpdates, Updater::stopsAtArchive());
    title_->setText(content_.title);
    spinner_->setVisible(content_.spinner);
    progress_->setVisible(content_.progress.has_value());
    if (content_.progress)
        progress_->setValue(static_cast<int>(std::clamp(*content_.progress, 0.0, 1.0) * 1000));
    secondary_->setText(content_.secondary);
    secondary_->setVisible(!content_.secondary.isEmpty());
    caption_->setText(content_.caption);
    caption_->setVisible(!content_.caption.isEmpty());
    footerNote_->setText(content_.footerNote);

    auto* notesLayout = static_cast<QVBoxLayout*>(notes_->layout());
    // Taking an item moves the others up, so index 0 is right until none are left. takeAt() hands
    // over the item, which does not own its widget, so both are deleted. Unlike the buttons below,
    // these rows send no click that could lead here, so they can go at once.
    while (QLayoutItem* item = notesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& note : content_.notes) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        auto* bullet = new QLabel(QStringLiteral("\u2022"));
        Theme::setForeground(*bullet, Color::tertiaryStyle);
        auto* label = new QLabel(note);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(Theme::font(Theme::TextStyle::callout));
        rowLayout->addWidget(bullet, 0, Qt::AlignTop);
        rowLayout->addWidget(label, 1);
        notesLayout->addWidget(row);
        // Shown only after addWidget() has given the row a parent; without one it would open as a
        // window of its own. The explicit show() lets the row count in the layout pass at the end.
        row->show();
    }
    notes_->setVisible(!content_.notes.isEmpty());

    for (QPushButton* b : buttonWidgets_) {
        // Out of the row at once; deleted later, since it may be the button being clicked.
        buttons_->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    // The list is emptied before the deferred deletion happens, so button() finds only buttons of
    // the current content.
    buttonWidgets_.clear();
    for (const auto& spec : content_.buttons) {
        auto* b = new QPushButton(spec.title);
        b->setEnabled(spec.enabled);
        b->setDefault(spec.isDefault);
        b->setAutoDefault(spec.isDefault);
        // The action is copied into the lambda, because spec refers into content_, which the next
        // refresh() replaces.
        connect(b, &QPushButton::clicked, this, [this, action = spec.action] { run(action); });
        buttons_->addWidget(b);
        b->show();
        buttonWidgets_.push_back(b);
    }
    // Laid out now, so the window is right before the next paint or grab.
    layout()->activate();
}

// Matches the exact title and gives null when the current content has no such button. The pointer
// is good only until the next refresh().
QPushButton* SoftwareUpdateWindow::button(const QString& title) const {
    for (QPushButton* b : buttonWidgets_)
        if (b->text() == title)
            return b;
    return nullptr;
}

void SoftwareUpdateWindow::run(UpdateViewContent::Action action) {
    // A copy, so the release passed on below stays the same even if the updater changes state
    // during the call.
    const Updater::State state = updater_.state();
    switch (action) {
    case Action::close:
        close();
        break;
    case Action::install:
        if (state.release)
            updater_.install(*state.release, model_.updateRefusal());
        break;
    // Opens the address outside the application; the updater's state does not change. The
    // downloadArchive case is the one where the updater fetches the file itself.
    case Action::download:
        if (state.release)
            QDesktopServices::openUrl(QUrl(text(state.release->url.absoluteString())));
        break;
    case Action::openProductPage:
        QDesktopServices::openUrl(productPageURL());
        break;
    case Action::downloadArchive:
        if (state.release)
            updater_.downloadArchive(*state.release);
        break;
    // The archive path counts only in the downloaded state, so the kind is tested again at the
    // click.
    case Action::showArchive:
        if (state.kind == Updater::State::Kind::downloaded)
            revealInFileManager(state.archive);
        break;
    // Repeats the step that fits what is known. With a release it downloads the archive again
    // where the updater stops there, or installs again where Nuvik can replace itself. Without a
    // release, or with one it cannot install, it starts over with a check.
    case Action::tryAgain:
        if (state.release && Updater::stopsAtArchive())
            updater_.downloadArchive(*state.release);
        else if (state.release && updater_.canReplace())
            updater_.install(*state.release, model_.updateRefusal());
        else
            updater_.check();
        break;
    }
}

QAction* makeCheckForUpdatesAction(AppModel& model, QObject* parent) {
    auto* action = new QAction(QStringLiteral("Check for Updates…"), parent);
    // On macOS, Qt moves an action with this role into the application menu.
    action->setMenuRole(QAction::ApplicationSpecificRole);
    // The check is started here as well because showEvent() checks only from idle: a window still
    // showing "up to date" gets a new answer. With the model as context, the action does nothing
    // once the model is gone.
    QObject::connect(action, &QAction::triggered, &model, [&model] {
        SoftwareUpdateWindow::showShared(model);
        Updater::shared().check();
    });
    return action;
}

} // namespace nuvik
