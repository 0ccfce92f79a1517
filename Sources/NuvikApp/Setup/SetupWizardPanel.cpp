/*
 * Runs the first-run wizard: four stacked pages under a timeline, with a footer whose buttons
 * depend on the page and on how far setup has come. refresh() is the centre of it: it condenses
 * the model's settings and setup states into a WizardState, updates the pages, and asks
 * wizardFooter() which items belong at the bottom. A click on a footer button goes to run(), which
 * changes the page, the sheet or the model; page changes and the model's changed signal lead back
 * to refresh(). The decisions are free functions on plain values, separate from the widgets. The
 * pages are built once, while the footer is rebuilt whenever its items differ.
 */
#include "NuvikApp/Setup/SetupWizardPanel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "NuvikApp/Documents/DocumentSheets.h"
#include "NuvikApp/Kit/AppIcon.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikApp/Setup/SetupStepRow.h"
#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Guides/Guides.h"
#include "NuvikCore/Installers/ComponentDownloads.h"
#include "NuvikCore/Installers/Rosetta.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "NuvikCore/Installers/SystemCheck.h"
#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik {

namespace {

using Item = WizardFooterItem;
using Action = WizardFooterItem::Action;
using Step = SetupRunner::Step;

// Used here only for the wording of the Mac step; nothing in this file measures free space. The
// value is beyond a 32-bit int, hence the 64-bit type.
constexpr std::int64_t requiredFreeBytes = 3'000'000'000;

Item button(QString title, Action action, bool isDefault = false, bool enabled = true) {
    return {Item::Kind::button, std::move(title), action, isDefault, enabled};
}
Item note(QString text) { return {Item::Kind::note, std::move(text), Action::none, false, true}; }
// Relies on the default values of WizardFooterItem describing a stretchable gap.
Item space() { return {}; }

// Passes the length along because a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<int>(value.size())); }

// The chrome circle with dark ink in it: the ready badge and the tips' numbers.
class Badge : public QWidget {
public:
    // Give either a glyph or a number: when a glyph is present the number is not drawn. The
    // widget's size drops any fraction of the diameter, so whole numbers such as 68 and 30 keep
    // the circle inside it.
    Badge(double diameter, std::optional<Glyph> glyph, QString number)
        : diameter_(diameter), glyph_(glyph), number_(std::move(number)) {
        setFixedSize(static_cast<int>(diameter), static_cast<int>(diameter));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(0, 0, diameter_, diameter_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(LinearGradient::chromeSoft(area));
        painter.drawEllipse(area);
        if (glyph_) {
            // The glyph fills 44% of the circle and is centred by stepping back half its side. For
            // a diameter of 68 the side is 29.92, so it runs from 19.04 to 48.96 both ways.
            const double side = diameter_ * 0.44;
            paintGlyph(painter, *glyph_, QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), 2.6,
                       Color::charcoal);
        } else {
            QFont font = Theme::font(Theme::TextStyle::headline);
            font.setStyleHint(QFont::Monospace);
            painter.setFont(font);
            painter.setPen(Color::charcoal);
            painter.drawText(area, Qt::AlignCenter, number_);
        }
    }

private:
    double diameter_;
    std::optional<Glyph> glyph_;
    QString number_;
};

} // namespace

// Goes through the steps of the enum, not the entries of the map, so a step with no state yet
// counts as unfinished. An empty map therefore gives false.
bool allStepsFinished(const SetupStates& states) {
    for (Step step : allCases<Step>()) {
        auto found = states.find(step);
        if (found == states.end() || !found->second.isFinished())
            return false;
    }
    return true;
}

// A missing state counts as not finished, which keeps the licence line and the "Agree and" wording
// in place until Rosetta is known to be there.
bool rosettaFinished(const SetupStates& states) {
    auto found = states.find(Step::rosetta);
    return found != states.end() && found->second.isFinished();
}

// Here a missing state means "not failed": the install button is held back only by a check that
// ran and failed, not by one still to come.
bool macCheckFailed(const SetupStates& states) {
    auto found = states.find(Step::mac);
    return found != states.end() && found->second.kind == SetupRunner::State::Kind::failed;
}

// No recorded version means not accepted. Otherwise the recorded one must be at least the current
// one: with terms at version 3, an acceptance of 2 asks again, while 3 or more passes.
bool termsAccepted(const AppSettings& settings) {
    return settings.acceptedTermsVersion && *settings.acceptedTermsVersion >= Terms::version;
}

// Off a Mac the engine comes from the computer itself, so the user may add one and look again. The
// offer ends once the engine step is done and pauses while setup runs; an engine step without a
// state still gets it.
bool offersCheckAgain(bool mac, const SetupStates& states, bool runningSetup) {
    if (mac || runningSetup)
        return false;
    auto found = states.find(Step::engine);
    return found == states.end() || found->second.kind != SetupRunner::State::Kind::done;
}

// Terms already accepted in their current version are skipped, so the welcome page leads directly
// to the install page.
WizardPage pageAfterWelcome(bool accepted) { return accepted ? WizardPage::install : WizardPage::terms; }

// Pure function from page and state to the items from left to right. refresh() compares the result
// with the previous one to decide on a rebuild, so anything that should alter the footer has to
// show in these items.
std::vector<WizardFooterItem> wizardFooter(WizardPage page, const WizardState& s) {
    switch (page) {
    case WizardPage::welcome:
        // "Quit" is offered only to someone who has not yet accepted the terms.
        if (s.termsAccepted)
            return {space(), button("Continue", Action::continueFromWelcome, true)};
        return {button("Quit", Action::quit), space(), button("Continue", Action::continueFromWelcome, true)};
    case WizardPage::terms:
        return {button("Back", Action::back), note("Choosing “Agree” means you accept these terms."), space(),
                button("Quit", Action::quit), button("Agree", Action::agree, true)};
    case WizardPage::install:
        // The order of these tests matters: a running setup outranks everything, then a finished
        // one, and only then do the install choices apply. "Hide" merely closes the sheet.
        if (s.runningSetup)
            return {note("Setup keeps going if you close this window. Setup in the sidebar shows its progress."),
                    space(), button("Hide", Action::close)};
        if (s.allFinished)
            return {space(), button("Continue", Action::continueFromInstall, true)};
        // The same choices as below with "Check Again" added. Without Rosetta the button's wording
        // includes the agreement, because its action installs Rosetta as well; a failed Mac check
        // leaves the button visible but disabled.
        if (s.offerCheckAgain)
            return {space(), button("Check Again", Action::checkAgain), button("Later", Action::close),
                    button(s.rosettaFinished ? "Install Everything" : "Agree and Install Everything", Action::install,
                           true, !s.macCheckFailed)};
        return {space(), button("Later", Action::close),
                button(s.rosettaFinished ? "Install Everything" : "Agree and Install Everything", Action::install, true,
                       !s.macCheckFailed)};
    case WizardPage::done:
        return {space(), button("Graphics Guide", Action::guide), button("Start Playing", Action::play, true)};
    }
    // Reached only by a value outside the enum; the footer is then empty.
    return {};
}

// Builds the sentence under a step's title. refresh() calls it again each time, so a text that
// depends on the manifest follows the manifest's arrival.
QString SetupWizardPanel::detail(SetupRunner::Step step, const std::optional<ComponentManifest>& manifest) {
    switch (step) {
    case Step::mac:
        return hostText("Apple silicon, macOS 14 or later and ") +
               QString::fromStdString(SystemCheck::gigabytes(requiredFreeBytes)) + QStringLiteral(" free.");
    case Step::rosetta:
        return hostText("Apple's free translator. The game engine is built for Intel processors and runs through it.");
    case Step::engine: {
        // Nothing is downloaded for this step off a Mac, so the manifest's size is left out and
        // the text names the places a Wine can come from.
        if (!HostInfo::isMac())
            return QStringLiteral("Wine from this computer: your distribution's wine package, a Wine build in /opt, "
                                  "or a folder you add under Custom Wine installs in Settings.");
        QString sentence =
            QStringLiteral("Wine with DXMT for DirectX 10 and 11 games, video playback and MetalFX upscaling.");
        // The size is that of the first runtime in the list. With no manifest, or one that lists
        // no runtimes, the sentence simply ends without it; the test for empty also guards
        // front().
        if (manifest && !manifest->runtimes.empty())
            sentence += QStringLiteral(" ") +
                        QString::fromStdString(RuntimeInstaller::megabytes(manifest->runtimes.front().downloadBytes)) +
                        QStringLiteral(" download.");
        return sentence;
    }
    case Step::components:
        return QStringLiteral("Visual C++ from Microsoft and .NET support from WineHQ, about %1 MB. Downloaded now and "
                              "added to each game when it first starts.")
            .arg(ComponentDownloads::approximateMegabytes());
    }
    return {};
}

// quit_ starts as a call that ends the application and is held as a member, so run() does not name
// the application itself.
SetupWizardPanel::SetupWizardPanel(AppModel& model, WizardPage page, QWidget* parent)
    : QWidget(parent), model_(model), page_(page), quit_([] { QCoreApplication::quit(); }) {
    setFixedSize(width, height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    steps_ = new WizardSteps(page);
    column->addWidget(steps_);
    column->addWidget(hairline());
    pages_ = new QStackedWidget;
    // The order must match the raw values of WizardPage, since refresh() uses rawValue(page_) as
    // the index into this stack. A new or moved page needs the same place in both.
    pages_->addWidget(makeWelcome());
    pages_->addWidget(makeTerms());
    pages_->addWidget(makeInstall());
    pages_->addWidget(makeDone());
    column->addWidget(pages_, 1);
    column->addWidget(hairline());
    auto* footer = new QWidget;
    footerRow_ = new QHBoxLayout(footer);
    footerRow_->setContentsMargins(24, 14, 24, 14);
    footerRow_->setSpacing(8);
    column->addWidget(footer);

    // The pages and the footer row must exist by now, because refresh() writes to their widgets
    // without checking the pointers. The direct call also builds the first footer.
    connect(&model_, &AppModel::changed, this, &SetupWizardPanel::refresh);
    refresh();
}

QWidget* SetupWizardPanel::makeWelcome() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(40, 40, 40, 24);
    column->setSpacing(14);
    // One part of the spare height goes above and two parts, added at the end, go below, which
    // puts the content a little over the middle: of 90 spare pixels, 30 are above and 60 below.
    column->addStretch(1);
    auto* icon = new QLabel;
    // Asked for at 224 and shown at 112, so the scaled picture has detail to spare on a screen
    // with doubled pixels.
    icon->setPixmap(appIconImage(224));
    icon->setFixedSize(112, 112);
    icon->setScaledContents(true);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title =
        lineLabel(QStringLiteral("Welcome to Nuvik"), Theme::TextStyle::largeTitle, Color::textPrimary, QFont::Bold);
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* intro =
        textLabel(hostText("Nuvik runs Windows games on your Mac. Setup takes a few minutes: read the terms, then one "
                           "button installs the game engine and the Windows parts games need."),
                  Theme::TextStyle::body, Color::secondaryStyle);
    QLabel* promise = textLabel(
        QStringLiteral("Nuvik never moves or changes your game files, and nothing runs until you press Play."),
        Theme::TextStyle::callout, Color::tertiaryStyle);
    for (QLabel* label : {intro, promise}) {
        label->setAlignment(Qt::AlignHCenter);
        // A centred label gets no height-for-width from the layout: give it the height of all its lines.
        label->setFixedWidth(470);
        // Measured at the same 470 as the fixed width above; the two numbers have to change
        // together or the last lines may be cut off.
        label->setMinimumHeight(label->heightForWidth(470));
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    column->addStretch(2);
    return page;
}

QWidget* SetupWizardPanel::makeTerms() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 20, 28, 0);
    column->setSpacing(4);
    column->addWidget(lineLabel(text(Terms::title), Theme::TextStyle::title2, Color::textPrimary, QFont::Bold));
    column->addWidget(lineLabel(QStringLiteral("Version %1, last updated ").arg(Terms::version) + text(Terms::updated),
                                Theme::TextStyle::callout, Color::secondaryStyle));
    auto* scroll = new QScrollArea;
    // Lets the terms take the width of the view and wrap to it, which is what makes it reasonable
    // to switch the horizontal bar off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new TermsText);
    column->addSpacing(8);
    column->addWidget(scroll, 1);
    return page;
}

QWidget* SetupWizardPanel::makeInstall() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 22, 28, 16);
    column->setSpacing(6);
    // Both labels start empty: refresh() fills them, as their wording changes once everything is
    // installed.
    installTitle_ = lineLabel({}, Theme::TextStyle::title2, Color::textPrimary, QFont::Bold);
    installSubtitle_ = textLabel({}, Theme::TextStyle::body, Color::secondaryStyle);
    column->addWidget(installTitle_);
    column->addWidget(installSubtitle_);
    column->addSpacing(10);
    // One row for each step, in the order of the enum. Storing it under its step lets refresh()
    // pair rows with states and guarantees that stepRow() finds an entry.
    for (Step step : allCases<Step>()) {
        auto* row = new SetupStepRow(step);
        rows_[step] = row;
        column->addWidget(row);
        column->addSpacing(8);
    }
    column->addStretch(1);
    // The sentence and its link share a widget of their own, so that refresh() can show or hide
    // them in one call.
    licenceLine_ = new QWidget;
    auto* licence = new QHBoxLayout(licenceLine_);
    licence->setContentsMargins(0, 0, 0, 0);
    licence->addWidget(
        lineLabel(QStringLiteral("Rosetta 2 is Apple software. Installing it means you accept Apple's licence for it."),
                  Theme::TextStyle::callout, Color::secondaryStyle));
    auto* read = new QPushButton(QStringLiteral("Read Apple's licence"));
    read->setFlat(true);
    read->setCursor(Qt::PointingHandCursor);
    QPalette palette = read->palette();
    palette.setColor(QPalette::ButtonText, Color::textSecondary);
    read->setPalette(palette);
    read->setFont(Theme::font(Theme::TextStyle::callout));
    connect(read, &QPushButton::clicked, this, [] { openURL(QUrl(QString::fromStdString(Rosetta::licenceURL()))); });
    licence->addWidget(read);
    licence->addStretch(1);
    column->addWidget(licenceLine_);
    return page;
}

QWidget* SetupWizardPanel::makeDone() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(40, 30, 40, 20);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(new Badge(68, glyphFromSymbolName("checkmark"), {}), 0, Qt::AlignHCenter);
    column->addWidget(lineLabel(QStringLiteral("You're ready to play"), Theme::TextStyle::largeTitle,
                                Color::textPrimary, QFont::Bold),
                      0, Qt::AlignHCenter);
    auto* tips = new QWidget;
    // Set before the tips are measured further down: width() has to return 500 there, or the
    // height would be worked out for a different line length.
    tips->setFixedWidth(500);
    auto* tipColumn = new QVBoxLayout(tips);
    tipColumn->setContentsMargins(0, 6, 0, 0);
    tipColumn->setSpacing(12);
    const std::tuple<QString, QString, QString> rows[] = {
        {"1", "Add a game", "Games → Add Game, or drag a game's folder, .exe or setup file onto the Games page."},
        {"2", "Press Play", "The first start shows exactly which file will run."},
        {"3", "Pick a graphics mode",
         "Balanced suits most games. “Which should I choose?” on the game page explains the rest."},
    };
    for (const auto& [number, title, body] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // The empty glyph makes the badge draw its number instead.
        row->addWidget(new Badge(30, std::nullopt, number), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(lineLabel(title, Theme::TextStyle::headline));
        texts->addWidget(textLabel(body, Theme::TextStyle::body, Color::secondaryStyle));
        row->addLayout(texts, 1);
        tipColumn->addLayout(row);
    }
    // The page's stack does not ask for height at a width, so the wrapped tips say what they need.
    tips->setMinimumHeight(tipColumn->totalHeightForWidth(tips->width()));
    column->addWidget(tips, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

void SetupWizardPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Setup may have moved on while the wizard was closed, so the states are read anew each time
    // it appears.
    model_.refreshSetupStates();
    // Fetches only when the settings give an address for the components and no manifest is known
    // yet.
    if (!model_.manifest() && model_.settings().componentsURL())
        model_.fetchEngineManifest();
}

void SetupWizardPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::graphite);
}

// Accepts any page without checking whether the terms were accepted; that choice is made in run()
// and pageAfterWelcome().
void SetupWizardPanel::setPage(WizardPage page) {
    page_ = page;
    refresh();
}

// Can be called at any time and as often as needed: pages and rows are updated in place, and the
// footer is left alone when its items are unchanged.
void SetupWizardPanel::refresh() {
    const SetupStates& states = model_.setupStates();
    WizardState s;
    s.termsAccepted = termsAccepted(model_.settings());
    s.runningSetup = model_.runningSetup();
    s.allFinished = allStepsFinished(states);
    s.rosettaFinished = rosettaFinished(states);
    s.macCheckFailed = macCheckFailed(states);
    // Uses the running flag collected above, so that flag has to be filled in first.
    s.offerCheckAgain = offersCheckAgain(HostInfo::isMac(), states, s.runningSetup);

    steps_->setCurrent(page_);
    pages_->setCurrentIndex(rawValue(page_));
    installTitle_->setText(s.allFinished ? QStringLiteral("Everything is installed")
                                         : QStringLiteral("Install what games need"));
    installSubtitle_->setText(s.allFinished
                                  ? hostText("Your Mac is ready for Windows games.")
                                  : QStringLiteral("One click installs everything below. Already installed items are "
                                                   "skipped."));
    for (auto& [step, row] : rows_) {
        auto found = states.find(step);
        // A step the model has no state for is shown as waiting.
        row->set(found == states.end() ? SetupRunner::State::waiting() : found->second,
                 detail(step, model_.manifest()));
    }
    // The licence matters only while Rosetta is still to be installed, and not when a failed Mac
    // check blocks the install anyway.
    licenceLine_->setVisible(!s.rosettaFinished && !s.macCheckFailed);

    const auto footer = wizardFooter(page_, s);
    // Progress reports during setup change the rows but not the footer, so the existing buttons
    // stay and a press or keyboard focus on them is not lost. The second test makes the first call
    // build the footer even if the items happen to match.
    if (footer == footer_ && !footerWidgets_.empty())
        return;
    footer_ = footer;
    for (QWidget* w : footerWidgets_) {
        footerRow_->removeWidget(w);
        // Deletion waits for the event loop because the button being removed may be the one whose
        // click led here, through run() and setPage(); deleting it at once would destroy it in the
        // middle of its own signal. Hiding it keeps it from being seen until then.
        w->hide();
        w->deleteLater();
    }
    footerWidgets_.clear();
    // Only the stretches are left at this point. takeAt() passes ownership to the caller, so each
    // has to be deleted here.
    while (QLayoutItem* item = footerRow_->takeAt(0))
        delete item;
    for (const WizardFooterItem& item : footer_) {
        switch (item.kind) {
        case WizardFooterItem::Kind::space:
            footerRow_->addStretch(1);
            break;
        case WizardFooterItem::Kind::note: {
            QLabel* label = textLabel(item.title, Theme::TextStyle::callout, Color::secondaryStyle);
            // The note gets a stretch of 2 against 1 for a space, so the longer text has the
            // larger share of the row.
            footerRow_->addWidget(label, 2);
            footerWidgets_.push_back(label);
            break;
        }
        case WizardFooterItem::Kind::button: {
            QPushButton* b = item.isDefault
                                 ? static_cast<QPushButton*>(new PrimaryCapsule(item.title, Color::textPrimary))
                                 : new QPushButton(item.title);
            b->setEnabled(item.enabled);
            b->setDefault(item.isDefault);
            if (!item.isDefault)
                b->setMinimumHeight(30);
            // The action is copied into the handler: item refers to an element of footer_, which a
            // later refresh replaces.
            connect(b, &QPushButton::clicked, this, [this, action = item.action] { run(action); });
            footerRow_->addWidget(b);
            footerWidgets_.push_back(b);
            break;
        }
        }
    }
    // New widgets count as hidden, and a layout gives hidden widgets no room, so they are shown
    // before the layout is worked out.
    for (QWidget* w : footerWidgets_)
        w->show();
    // Places the new footer at once instead of at the next layout event, so callers find the
    // buttons in position on return.
    layout()->activate();
}

// Finds a button of the current footer by its exact title and returns null if there is none. Don't
// keep the pointer: the next rebuild of the footer deletes the button.
QPushButton* SetupWizardPanel::button(const QString& title) const {
    for (QWidget* w : footerWidgets_)
        if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == title)
            return b;
    return nullptr;
}

SetupStepRow* SetupWizardPanel::stepRow(SetupRunner::Step step) const { return rows_.at(step); }

// Carries out a footer action. Several branches end in refresh(), which may retire the button that
// was clicked, so nothing here may depend on that button afterwards.
void SetupWizardPanel::run(WizardFooterItem::Action action) {
    switch (action) {
    case Action::none:
        break;
    case Action::quit:
        // An empty function is allowed and makes the action do nothing.
        if (quit_)
            quit_();
        break;
    case Action::continueFromWelcome:
        setPage(pageAfterWelcome(termsAccepted(model_.settings())));
        break;
    case Action::back:
        setPage(WizardPage::welcome);
        break;
    case Action::agree: {
        AppSettings settings = model_.settings();
        // Records the version, not just a yes, so that termsAccepted() can ask again when the
        // terms get a higher one.
        settings.acceptedTermsVersion = Terms::version;
        model_.setSettings(settings);
        model_.saveSettings();
        setPage(WizardPage::install);
        break;
    }
    case Action::close:
        model_.setSheet(std::nullopt);
        break;
    case Action::install:
        // The page stays where it is: the model's changed signal drives the rows, and the footer
        // turns to "Continue" once every step is finished.
        model_.runSetupInstallingRosetta();
        break;
    case Action::continueFromInstall:
        setPage(WizardPage::done);
        break;
    case Action::guide:
        model_.setSheet(AppSheet::guide());
        break;
    case Action::checkAgain:
        model_.checkForEngine();
        break;
    case Action::play:
        model_.setSheet(std::nullopt);
        model_.setSelection(SidebarItem::library);
        break;
    }
}

} // namespace nuvik
