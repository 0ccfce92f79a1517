/*
 * Builds the Setup page as a scrolling column of cards and keeps them in step with the app model.
 * The constructor creates every card and button once; afterwards refresh() only changes texts,
 * visibility and enabled states, and it runs at the end of construction and on each
 * AppModel::changed signal. Button clicks either open a sheet, ask for a confirmation or call the
 * model directly, so the page holds no install state of its own beyond the header it last worked
 * out. Free functions supply the header and the Rosetta question as plain values, apart from the
 * widgets that show them.
 */
#include "NuvikApp/Setup/SetupView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikApp/Platform/RevealInFileManager.h"
#include "NuvikApp/Setup/EngineCard.h"
#include "NuvikApp/Setup/GameStoresCard.h"
#include "NuvikApp/Setup/SetupCard.h"
#include "NuvikCore/Installers/Rosetta.h"
#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik {

namespace {

// A row of a small spinner and a text, shown while something runs.
QWidget* busyRow(ProgressIndicator*& spinner, const QString& text) {
    // Starts without a parent: the layout the caller adds it to hands it to the widget that layout
    // is installed on, which then owns it.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Handed back through the reference, so the caller gets both the spinner and the row that
    // holds it.
    spinner = new ProgressIndicator(ProgressIndicator::Size::small);
    layout->addWidget(spinner);
    layout->addWidget(lineLabel(text, Theme::TextStyle::body, Color::secondaryStyle));
    return row;
}

QWidget* componentLabel(const QString& name, const QString& caption) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new Icon(glyphFromSymbolName("checkmark.circle"), Theme::font(Theme::TextStyle::body));
    icon->setForeground(Color::textSecondary);
    // Top alignment keeps the tick level with the name when the caption wraps onto further lines.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(lineLabel(name, Theme::TextStyle::body, Color::textPrimary, QFont::Bold));
    texts->addWidget(textLabel(caption, Theme::TextStyle::body, Color::secondaryStyle));
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// Works from its two arguments alone, so the same facts give an equal header. The subtitle follows
// the engine; the button looks at both.
SetupHeader setupHeader(bool hasEngine, bool rosettaInstalled) {
    SetupHeader h;
    h.subtitle = hasEngine ? hostText("Your Mac is ready for Windows games.")
                           : QStringLiteral("One download, then add your games.");
    // Only when both are present does the quiet button take over: engine true and Rosetta true
    // gives false here, and the other three combinations give true.
    h.primary = !(hasEngine && rosettaInstalled);
    h.button = h.primary ? QStringLiteral("Install Everything…") : QStringLiteral("Check Everything…");
    return h;
}

// The order of the button titles is a contract with confirmRosetta(), which switches on the index
// of the answer: 0 agrees and installs, 1 opens the licence. Reordering the list means changing
// that switch too.
ConfirmationRequest rosettaConfirmation() {
    return {QStringLiteral("Install Rosetta 2?"),
            QStringLiteral("Rosetta 2 is Apple software. Choosing “Agree and Install” means you accept Apple's licence "
                           "for it, and macOS downloads it from Apple. macOS may ask for your password."),
            {QStringLiteral("Agree and Install"), QStringLiteral("Read the Licence"), QStringLiteral("Cancel")},
            2,
            -1};
}

// The order of the addItem calls is the order of the cards on the page. Texts that depend on the
// model are only placeholders here, replaced by the refresh() at the end.
SetupView::SetupView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model), page_(new ScrollPage) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page_);

    auto* accessory = new QWidget;
    auto* accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    installEverything_ = new PrimaryCapsule(QStringLiteral("Install Everything…"), Color::textPrimary);
    checkEverything_ = new GhostCapsule(QStringLiteral("Check Everything…"));
    // Both capsules are cast to their common base because a braced list in a range loop needs a
    // single element type.
    for (QPushButton* b :
         {static_cast<QPushButton*>(installEverything_), static_cast<QPushButton*>(checkEverything_)}) {
        // Either button opens the wizard straight on its install page; they differ in look and
        // wording, and refresh() shows one of them at a time.
        connect(b, &QPushButton::clicked, this, [this] { model_.setSheet(AppSheet::wizard(WizardPage::install)); });
        accessoryRow->addWidget(b);
    }
    pageHeader_ = new PageHeader(QStringLiteral("Setup"), {}, accessory);
    page_->setHeader(pageHeader_);

    // Rosetta 2.
    rosetta_ = new SetupCard("arrow.triangle.2.circlepath.circle.fill", "Rosetta 2", "Required", false);
    rosetta_->content()->addWidget(textLabel(QStringLiteral("The game engine is built for Intel processors and runs "
                                                            "through Rosetta 2, Apple's free translator. This Mac "
                                                            "doesn't have it yet."),
                                             Theme::TextStyle::body, Color::secondaryStyle));
    auto* rosettaRow = new QHBoxLayout;
    // The row with spinner and text is hidden as a whole by refresh() while nothing is being
    // installed, so this one pointer is enough to switch both.
    rosettaBusyText_ = busyRow(rosettaBusy_, QStringLiteral("Installing Rosetta 2…"));
    rosettaButton_ = new PrimaryCapsule(QStringLiteral("Install Rosetta…"), Color::textPrimary);
    connect(rosettaButton_, &QPushButton::clicked, this, &SetupView::confirmRosetta);
    rosettaRow->addWidget(rosettaBusyText_);
    // The stretch holds the button at the right edge whether or not the busy row is showing.
    rosettaRow->addStretch(1);
    rosettaRow->addWidget(rosettaButton_);
    rosetta_->content()->addLayout(rosettaRow);
    page_->addItem(rosetta_);

    engine_ = new EngineCard(model_);
    page_->addItem(engine_);

    // Windows components.
    components_ = new SetupCard("puzzlepiece.extension.fill", "Windows components", "Automatic", true);
    components_->content()->addWidget(textLabel(
        QStringLiteral("Games often need parts of Windows that Wine doesn't include. Nuvik looks at each "
                       "game's files and installs what it needs into that game's environment before its first "
                       "start."),
        Theme::TextStyle::body, Color::secondaryStyle));
    components_->content()->addWidget(
        componentLabel(QStringLiteral("Microsoft Visual C++ runtime"),
                       QStringLiteral("Needed by most recent games. Downloaded from Microsoft and checked against "
                                      "Microsoft's checksum.")));
    components_->content()->addWidget(componentLabel(
        QStringLiteral(".NET support (Wine Mono)"),
        QStringLiteral("For games and launchers written in C# or XNA. Downloaded from WineHQ and checked against the "
                       "checksum built into Wine.")));
    componentsToggle_ = new QCheckBox(QStringLiteral("Install what games need automatically"));
    // Connected before the box has its real value; refresh() sets that with signals blocked, so
    // filling it in does not count as a user's choice.
    connect(componentsToggle_, &QCheckBox::toggled, this, &SetupView::setAutomaticComponents);
    components_->content()->addWidget(componentsToggle_);
    page_->addItem(components_);

    // DirectX 12.
    directX12_ = new SetupCard("cpu", "DirectX 12 games (optional)", "Not installed", false);
    directX12_->content()->addWidget(textLabel(
        hostText("DirectX 12 games need Apple's D3DMetal, part of Apple's Game Porting Toolkit. Apple doesn't "
                 "allow it to be redistributed, so you add it yourself: download the toolkit from "
                 "developer.apple.com, open its \u201CEvaluation environment\u201D disk image, accept "
                 "Apple's licence, then choose the mounted volume here."),
        Theme::TextStyle::body, Color::secondaryStyle));
    auto* importRow = new QHBoxLayout;
    importBusyText_ = busyRow(importBusy_, QStringLiteral("Adding D3DMetal…"));
    d3dMetal_ = new GhostCapsule(QStringLiteral("Add D3DMetal…"));
    // No confirmation on this page: the model takes over from the click, and its
    // importingD3DMetal() state drives the busy row and the button in refresh().
    connect(d3dMetal_, &QPushButton::clicked, this, [this] { model_.importD3DMetal(); });
    importRow->addWidget(importBusyText_);
    importRow->addStretch(1);
    importRow->addWidget(d3dMetal_);
    directX12_->content()->addLayout(importRow);
    page_->addItem(directX12_);

    stores_ = new GameStoresCard(model_);
    // The stores card only reports which store was asked for; the question and the install are
    // handled here.
    connect(stores_, &GameStoresCard::installRequested, this, &SetupView::confirmStore);
    page_->addItem(stores_);

    // Graphics Guide.
    guide_ = new SetupCard("slider.horizontal.3", "Graphics Guide", "Guide", true);
    guide_->content()->addWidget(textLabel(QStringLiteral("Six short steps: which graphics mode to pick, and what to "
                                                          "change in the game's own settings."),
                                           Theme::TextStyle::body, Color::secondaryStyle));
    auto* guideRow = new QHBoxLayout;
    auto* openGuide = new GhostCapsule(QStringLiteral("Open the Graphics Guide"));
    connect(openGuide, &QPushButton::clicked, this, [this] { model_.setSheet(AppSheet::guide()); });
    guideRow->addStretch(1);
    guideRow->addWidget(openGuide);
    guide_->content()->addLayout(guideRow);
    page_->addItem(guide_);

    // Connected only once all the cards exist, because refresh() uses their pointers without
    // checking them. The direct call fills the page for the first time, without waiting for the
    // model to change.
    connect(&model_, &AppModel::changed, this, &SetupView::refresh);
    refresh();
}

// Follows header_, not widget visibility, so the answer is right even while the page itself is
// hidden. The cast gives the conditional one type, as the two capsules are separate classes.
QPushButton* SetupView::headerButton() const {
    return header_.primary ? static_cast<QPushButton*>(installEverything_) : checkEverything_;
}
QPushButton* SetupView::rosettaButton() const { return rosettaButton_; }
QPushButton* SetupView::d3dMetalButton() const { return d3dMetal_; }

void SetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // With a manifest already known, showing the page again starts no new fetch.
    if (!model_.manifest())
        model_.fetchEngineManifest();
}

// Reads everything afresh from the model and can be called at any time after construction; calling
// it twice in a row changes nothing more.
void SetupView::refresh() {
    const bool hasEngine = model_.hasGameEngine();
    header_ = setupHeader(hasEngine, model_.rosettaInstalled());
    pageHeader_->setSubtitle(header_.subtitle);
    installEverything_->setVisible(header_.primary);
    checkEverything_->setVisible(!header_.primary);

    // The status of this card is never updated here. Once Rosetta is present the whole card goes,
    // so "Required" holds for as long as it can be seen.
    rosetta_->setVisible(!model_.rosettaInstalled());
    const bool installingRosetta = model_.installingRosetta();
    rosettaBusyText_->setVisible(installingRosetta);
    // Disabled, not hidden, during the install, so the row keeps its shape while the busy text
    // appears.
    rosettaButton_->setEnabled(!installingRosetta);

    engine_->refresh();

    const bool automatic = model_.settings().autoInstallComponents;
    components_->setStatus(automatic ? QStringLiteral("Automatic") : QStringLiteral("Manual"), automatic);
    // Lives to the end of the function. Without it, a setChecked() that changes the box would emit
    // toggled and call setAutomaticComponents() from inside a refresh.
    const QSignalBlocker block(componentsToggle_);
    componentsToggle_->setChecked(automatic);

    // Nothing supplies D3DMetal off a Mac: there the card tells what serves DirectX 12 instead, offers
    // nothing, and shows no pill for what can never be installed.
    const bool offersD3DMetal = HostInfo::isMac();
    if (offersD3DMetal) {
        const bool hasD3DMetal = model_.hasD3DMetalRuntime();
        directX12_->setStatus(hasD3DMetal ? QStringLiteral("Installed") : QStringLiteral("Not installed"), hasD3DMetal);
    } else {
        directX12_->setStatus(QStringLiteral("Experimental"), true);
    }
    // On a Mac the pill always shows. Elsewhere it needs the vkd3d runtime: with it the pill reads
    // "Experimental", without it the status set above stays hidden.
    directX12_->statusCapsule()->setVisible(offersD3DMetal || model_.hasRuntime(GraphicsBackendKind::vkd3d));
    importBusyText_->setVisible(offersD3DMetal && model_.importingD3DMetal());
    d3dMetal_->setVisible(offersD3DMetal);
    d3dMetal_->setEnabled(!model_.importingD3DMetal());

    stores_->refresh();
}

void SetupView::confirmRosetta() {
    // The button is disabled during an install, but this method is public and can be called
    // without it.
    if (model_.installingRosetta())
        return;
    // Reading the licence ends the question without installing; the user presses the button again
    // to agree. The default branch covers "Cancel", index 2, and any other answer.
    switch (askConfirmation(this, rosettaConfirmation())) {
    case 0:
        model_.installRosetta();
        break;
    case 1:
        openURL(QUrl(QString::fromStdString(Rosetta::licenceURL())));
        break;
    default:
        break;
    }
}

void SetupView::confirmStore(GameStore store) {
    // Only the first button, index 0, starts the install; every other answer leaves things as they
    // are.
    if (askConfirmation(this, storeConfirmation(store)) == 0)
        model_.installStore(store);
}

void SetupView::setAutomaticComponents(bool on) {
    // A copy is edited and handed back whole, so the other settings are kept.
    AppSettings settings = model_.settings();
    // An unchanged value stops here, which avoids a needless save and the manifest fetch that can
    // follow it.
    if (settings.autoInstallComponents == on)
        return;
    settings.autoInstallComponents = on;
    model_.setSettings(settings);
    model_.saveSettings();
    // Saving forgets the fetched manifest; fetch it again so the engine card is not left waiting.
    if (!model_.manifest())
        model_.fetchEngineManifest();
}

} // namespace nuvik
