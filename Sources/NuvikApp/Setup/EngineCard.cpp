/*
 * Shows the state of the game engine in a setup card and starts its installation. Data flows one
 * way: inputs() takes a snapshot of the model, engineCardContent() turns it into plain values
 * without touching a widget, and refresh() copies those values into widgets that the constructor
 * built once. Blocks are switched by visibility rather than rebuilt. The buttons only call the
 * model, so what they change appears on the card at the next refresh.
 */
#include "NuvikApp/Setup/EngineCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikCore/Diagnostics/Preflight.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik {

namespace {
using Block = EngineCardContent::Block;
QString text(const std::string& value) { return QString::fromStdString(value); }

const QString macSummary = QStringLiteral("Wine with DXMT, which turns DirectX 10 and 11 into Apple Metal, plus video "
                                          "playback and MetalFX upscaling. Everything in it is open source.");
const QString systemWineSummary =
    QStringLiteral("Wine, which runs Windows games on this computer. Nuvik uses the Wine installed on the system.");
} // namespace

// Decides everything the card shows from its arguments alone, so each state can be checked without
// a model or a window. Fields that a branch leaves alone keep their defaults, and refresh() hides
// the widgets whose optional values are empty.
EngineCardContent engineCardContent(const EngineCardInputs& in) {
    EngineCardContent c;
    c.summary = in.systemWine ? systemWineSummary : macSummary;
    c.status = in.hasEngine ? QStringLiteral("Installed") : QStringLiteral("Required");
    c.ready = in.hasEngine;
    if (in.systemWine) {
        // No package and no manifest here: a package file being unpacked, the Wine found, or the guide.
        if (in.progress) {
            c.block = Block::installing;
            c.fraction = in.progress->first;
            c.progressText = in.progress->second;
        } else if (!in.hasEngine) {
            // The guide appears in the same widget as a failure, which is why its text goes into
            // errorText.
            c.block = Block::guide;
            c.errorText = text(std::string(RuntimeInstallGuide::linuxSummary));
            c.errorIsCaution = true;
            c.checkAgain = true;
        }
        // Kept apart from the choice of block, so the name of the engine in use stays visible
        // while a package is being unpacked.
        if (in.hasEngine && in.engineRuntimeName)
            c.installedLabel = *in.engineRuntimeName;
        return c;
    }
    // The order of these branches is the priority: a running installation hides the offer, and a
    // manifest with a package hides an error, so an offer already fetched survives a later failed
    // fetch.
    if (in.progress) {
        c.block = Block::installing;
        c.fraction = in.progress->first;
        c.progressText = in.progress->second;
    } else if (in.manifest && !in.manifest->runtimes.empty()) {
        // Only the first runtime is offered; installOffered() takes the same one, and the two must
        // agree.
        const RuntimePackage& package = in.manifest->runtimes.front();
        c.block = Block::offer;
        c.packageName = text(package.name);
        // An installed package leaves installButton empty, which hides the button. The id is what
        // is compared, so a new version is offered as an update only if its id differs too.
        if (in.installedPackages.contains(package.id)) {
            c.packageCaption = QStringLiteral("Installed. Version %1.").arg(text(package.version));
        } else {
            c.packageCaption = QStringLiteral("%1 download, %2 on disk.")
                                   .arg(text(RuntimeInstaller::megabytes(package.downloadBytes)),
                                        text(RuntimeInstaller::megabytes(package.installedBytes)));
            c.installButton = in.hasEngine ? QStringLiteral("Install Update") : QStringLiteral("Install");
        }
    } else if (in.manifestError && (!in.hasEngine || in.hasComponentsURL)) {
        // Without an engine the error is always worth showing. With one, it appears only when a
        // components address is set, and then in the quieter colour.
        c.block = Block::failure;
        c.errorText = *in.manifestError;
        c.errorIsCaution = !in.hasEngine;
        c.tryAgain = in.hasComponentsURL;
    } else if (!in.hasEngine) {
        // Reached with no engine, no package to offer and no error. With an engine in the same
        // situation no block is chosen here, and just the installed label remains.
        c.block = Block::checking;
    }
    if (in.hasEngine && in.engineRuntimeName)
        c.installedLabel = *in.engineRuntimeName;
    return c;
}

// Builds every block up front, and refresh() then decides which are visible. The callback given to
// markers_ lets it ask for a redraw.
EngineCard::EngineCard(AppModel& model, QWidget* parent)
    : SetupCard("bolt.fill", "Game engine", "Required", false, parent), model_(model),
      markers_(this, [this] { refresh(); }) {
    summary_ = textLabel(macSummary, Theme::TextStyle::body, Color::secondaryStyle);
    content()->addWidget(summary_);

    installing_ = new QWidget;
    auto* installingLayout = new QVBoxLayout(installing_);
    installingLayout->setContentsMargins(0, 0, 0, 0);
    installingLayout->setSpacing(4);
    progressText_ = lineLabel({}, Theme::TextStyle::callout);
    progressBar_ = new QProgressBar;
    // The bar counts in thousandths, and refresh() scales the fraction by the same 1000.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    installingLayout->addWidget(progressText_);
    installingLayout->addWidget(progressBar_);
    content()->addWidget(installing_);

    offer_ = new QWidget;
    auto* offerRow = new QHBoxLayout(offer_);
    offerRow->setContentsMargins(0, 0, 0, 0);
    auto* offerTexts = new QVBoxLayout;
    offerTexts->setSpacing(2);
    packageName_ = lineLabel({}, Theme::TextStyle::body, Color::textPrimary, QFont::Bold);
    packageCaption_ = lineLabel({}, Theme::TextStyle::body, Color::secondaryStyle);
    offerTexts->addWidget(packageName_);
    offerTexts->addWidget(packageCaption_);
    install_ = new PrimaryCapsule("Install", Color::textPrimary);
    offerRow->addLayout(offerTexts);
    offerRow->addStretch(1);
    offerRow->addWidget(install_, 0, Qt::AlignTop);
    content()->addWidget(offer_);
    connect(install_, &QPushButton::clicked, this, &EngineCard::installOffered);

    failure_ = new QWidget;
    auto* failureColumn = new QVBoxLayout(failure_);
    failureColumn->setContentsMargins(0, 0, 0, 0);
    errorText_ = textLabel({}, Theme::TextStyle::callout, Color::caution);
    failureColumn->addWidget(errorText_);
    auto* failureRow = new QHBoxLayout;
    tryAgain_ = new QPushButton("Try Again");
    checkAgain_ = new QPushButton("Check Again");
    // Unlike its two neighbours, this button is never hidden on its own, so it is offered with
    // both a failure and the guide.
    packageFile_ = new QPushButton("Install from Package File…");
    failureRow->addWidget(tryAgain_);
    failureRow->addWidget(checkAgain_);
    failureRow->addStretch(1);
    failureRow->addWidget(packageFile_);
    failureColumn->addLayout(failureRow);
    content()->addWidget(failure_);
    connect(tryAgain_, &QPushButton::clicked, this, &EngineCard::tryAgain);
    connect(checkAgain_, &QPushButton::clicked, this, [this] { model_.checkForEngine(); });
    connect(packageFile_, &QPushButton::clicked, this, &EngineCard::installFromPackageFile);

    checking_ = new QWidget;
    auto* checkingRow = new QHBoxLayout(checking_);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->addWidget(new ProgressIndicator(ProgressIndicator::Size::small));
    checkingRow->addWidget(
        lineLabel("Checking for the latest game engine…", Theme::TextStyle::body, Color::secondaryStyle));
    checkingRow->addStretch(1);
    content()->addWidget(checking_);

    installed_ = new QWidget;
    auto* installedRow = new QHBoxLayout(installed_);
    installedRow->setContentsMargins(0, 0, 0, 0);
    installedRow->setSpacing(6);
    auto* seal = new Icon(Glyph::check, Theme::font(Theme::TextStyle::callout));
    seal->setGlyph(glyphFromSymbolName("checkmark.seal.fill"));
    seal->setForeground(Color::positive);
    installedName_ = lineLabel({}, Theme::TextStyle::callout, Color::positive);
    installedRow->addWidget(seal);
    installedRow->addWidget(installedName_);
    installedRow->addStretch(1);
    content()->addWidget(installed_);

    // Must come last, since it writes to widgets created throughout the constructor.
    refresh();
}

EngineCardInputs EngineCard::inputs() {
    EngineCardInputs in;
    in.systemWine = !HostInfo::isMac();
    const auto engine = model_.gameEngine();
    in.hasEngine = engine.has_value();
    in.progress = model_.engineProgress();
    in.manifest = model_.manifest();
    in.manifestError = model_.manifestError();
    in.hasComponentsURL = model_.settings().componentsURL().has_value();
    // The installed ids matter only when there is a package to compare them with, so they are not
    // asked for otherwise.
    if (in.manifest && !in.manifest->runtimes.empty()) {
        const std::filesystem::path runtimes = AppModel::supportDirectory() / "Runtimes";
        // The lambda holds its own copy of the path, so it does not rely on this local variable.
        const auto ids = markers_.get(runtimes.string(), {runtimes}, [runtimes] {
            std::set<std::string> out;
            for (const auto& [id, marker] : RuntimeInstaller::installedMarkers(runtimes))
                out.insert(id);
            return out;
        });
        // Without a result the set stays empty, and the package counts as not installed for this
        // refresh.
        if (ids)
            in.installedPackages = *ids;
    }
    if (engine)
        in.engineRuntimeName = QString::fromStdString(engine->displayName());
    return in;
}

void EngineCard::refresh() {
    shown_ = engineCardContent(inputs());
    summary_->setText(shown_.summary);
    setStatus(shown_.status, shown_.ready);
    installing_->setVisible(shown_.block == Block::installing);
    // Clamped before scaling, so 0.25 gives 250 and 1.2 gives 1000 rather than a value outside the
    // bar's range.
    progressBar_->setValue(static_cast<int>(std::clamp(shown_.fraction, 0.0, 1.0) * 1000));
    progressText_->setText(shown_.progressText);
    offer_->setVisible(shown_.block == Block::offer);
    packageName_->setText(shown_.packageName);
    packageCaption_->setText(shown_.packageCaption);
    install_->setVisible(shown_.installButton.has_value());
    install_->setText(shown_.installButton.value_or(QString()));
    failure_->setVisible(shown_.block == Block::failure || shown_.block == Block::guide);
    errorText_->setText(shown_.errorText);
    Theme::setForeground(*errorText_, shown_.errorIsCaution ? Color::caution : Color::secondaryStyle);
    tryAgain_->setVisible(shown_.tryAgain);
    checkAgain_->setVisible(shown_.checkAgain);
    checking_->setVisible(shown_.block == Block::checking);
    installed_->setVisible(shown_.installedLabel.has_value());
    installedName_->setText(shown_.installedLabel.value_or(QString()));
}

QPushButton* EngineCard::installButton() const { return install_; }
QPushButton* EngineCard::tryAgainButton() const { return tryAgain_; }
QPushButton* EngineCard::packageFileButton() const { return packageFile_; }
QPushButton* EngineCard::checkAgainButton() const { return checkAgain_; }

// Reads the manifest afresh instead of relying on what was drawn, and does nothing if the package
// has gone since.
void EngineCard::installOffered() {
    const auto& manifest = model_.manifest();
    if (!manifest || manifest->runtimes.empty())
        return;
    model_.installEngine(manifest->runtimes.front());
}

// Hands the model a file instead of a manifest package; choosing none changes nothing.
void EngineCard::installFromPackageFile() {
    const auto file = model_.chooseFile({QStringLiteral("xz")}, QStringLiteral("Install"));
    if (file)
        model_.installEngine(*file);
}

// Fetches the manifest again, whereas Check Again has the model look for an engine.
void EngineCard::tryAgain() { model_.fetchEngineManifest(); }

} // namespace nuvik
