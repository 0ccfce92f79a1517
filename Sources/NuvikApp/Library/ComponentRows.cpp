/*
 * Shows a Wine environment's Visual C++ and .NET state as two rows and starts an install once the
 * user confirms it. setPrefix() stores the environment and calls refresh(), which takes facts
 * about its files from a background cache, adds the model's records and lets a plain function
 * decide the row's look before the widgets are touched. The cache's callback and the model's
 * changed signal both lead back to refresh(), so progress and results arrive by the same path. The
 * button leads to askToInstall(), which hands an accepted question to the model's
 * installComponents().
 */
#include "NuvikApp/Library/ComponentRows.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/HostText.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/ProgressIndicator.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Installers/ComponentDownloads.h"
#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "NuvikCore/Installers/WineMono.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvik {

namespace {

using Architecture = VisualCppRuntime::Architecture;

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString named(const WinePrefix& prefix) { return QString::fromStdString(prefix.name); }

constexpr std::string_view microsoftWebsite = "microsoft.com";

} // namespace

// ---- Rules

ComponentFacts readComponentFacts(const WinePrefix& prefix, const std::filesystem::path& installerFolder) {
    ComponentFacts facts;
    facts.initialized = prefix.isInitialized();
    // The x64 runtime alone decides this fact, so an environment that holds just the x86 DLLs
    // reads as not installed here.
    facts.visualCppVersion = VisualCppRuntime::installedVersion(Architecture::x64, prefix);
    facts.dotNetInstalled = isInstalled(WindowsComponent::dotNet, prefix);
    facts.runs32BitPrograms = VisualCppRuntime::canInstall(prefix);
    // The two installers are checked separately so that the confirmation can list just the
    // download that is still needed.
    facts.x64InstallerCached = VisualCppRuntime::verifiedInstaller(Architecture::x64, installerFolder).has_value();
    facts.x86InstallerCached = VisualCppRuntime::verifiedInstaller(Architecture::x86, installerFolder).has_value();
    return facts;
}

std::vector<std::filesystem::path> componentFactFiles(const WinePrefix& prefix,
                                                      const std::filesystem::path& installerFolder) {
    // This list has to follow what readComponentFacts() looks at. A fact whose file is absent from
    // it would keep its old value in the row until one of the listed files changed.
    std::vector<std::filesystem::path> files{prefix.path / "system.reg", prefix.path / WineBehaviour::monoFolder,
                                             prefix.path / WineBehaviour::syswow64 / "kernel32.dll"};
    // Just the x64 DLLs are watched, which matches the version reading above.
    const auto dllFolder = prefix.path / VisualCppRuntime::dllFolder(Architecture::x64);
    for (const auto& dll : VisualCppRuntime::testedDLLs(Architecture::x64))
        files.push_back(dllFolder / dll);
    // An installer and its .sha256 neighbour are listed separately, so a change to either one
    // makes the reading out of date. Files that do not exist yet are listed too, as nothing here
    // checks for them.
    for (const Architecture architecture : {Architecture::x64, Architecture::x86}) {
        const auto name = VisualCppRuntime::fileName(architecture);
        files.push_back(installerFolder / name);
        files.push_back(installerFolder / (name + ".sha256"));
    }
    return files;
}

std::filesystem::path visualCppInstallerFolder() {
    return ComponentDownloads::folder(WindowsComponent::visualCpp, AppModel::supportDirectory() / "Downloads");
}

ComponentRowLook visualCppRowLook(const WinePrefix& prefix, const ComponentFacts& facts,
                                  const std::optional<QString>& recordedVersion, const std::optional<QString>& status,
                                  bool gameNeedsIt) {
    ComponentRowLook look;
    // Having a value is what counts as installed, wherever it came from. With no record and a file
    // reading of 14.38, the row says "Installed in Games (14.38)." for an environment named Games;
    // with neither, the row offers the install.
    const std::optional<QString> version =
        recordedVersion
            ? recordedVersion
            : (facts.visualCppVersion ? std::optional(QString::fromStdString(*facts.visualCppVersion)) : std::nullopt);
    const bool installed = version.has_value();
    look.symbol = installed ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("shippingbox");
    look.iconColour = installed ? Color::positive : (gameNeedsIt ? Color::caution : Color::textSecondary);
    look.title = QStringLiteral("Microsoft Visual C++ 2015\u20132022 runtime");
    // The progress text replaces the other details, while the icon and title still follow the
    // installed state. A runtime that is installed again therefore keeps its seal beside the
    // running text.
    if (status)
        look.detail = *status;
    else if (installed)
        look.detail =
            QStringLiteral("Installed in ") + named(prefix) + QStringLiteral(" (") + *version + QStringLiteral(").");
    else if (gameNeedsIt)
        look.detail = QStringLiteral("This game comes with Microsoft's installer, so it most likely needs it. Games "
                                     "without it ask for \u201cVisual C++\u201d or report a missing MSVCP140.dll.");
    else
        look.detail = QStringLiteral("Needed by most recent games. Games without it ask for \u201cVisual C++\u201d or "
                                     "report a missing MSVCP140.dll.");
    // An installed runtime without a status matches neither branch, so the trailing part stays at
    // its default of none and the row has no button.
    if (status) {
        look.trailing = RowTrailing::spinner;
    } else if (!installed) {
        look.trailing = RowTrailing::button;
        look.buttonTitle = QStringLiteral("Install Visual C++\u2026");
        look.buttonTint = gameNeedsIt ? Color::textPrimary : Color::textSecondary;
        // The button stays visible in an environment that has not been initialized, but it cannot
        // be clicked until that has happened.
        look.buttonEnabled = facts.initialized;
    }
    return look;
}

ComponentRowLook dotNetRowLook(const WinePrefix& prefix, const ComponentFacts& facts,
                               const std::optional<QString>& status, bool gameNeedsIt) {
    ComponentRowLook look;
    const bool installed = facts.dotNetInstalled;
    look.symbol = installed ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("shippingbox");
    look.iconColour = installed ? Color::positive : (gameNeedsIt ? Color::caution : Color::textSecondary);
    look.title = QStringLiteral(".NET support (Wine Mono)");
    // The status text is not used for the detail here. While an install runs and .NET is still
    // missing, the row keeps this explanation and shows neither a button nor a spinner.
    if (installed)
        look.detail = QStringLiteral("Installed in ") + named(prefix) + QStringLiteral(".");
    else if (gameNeedsIt)
        look.detail = QStringLiteral("This game is a .NET program, so it needs this.");
    else
        look.detail = QStringLiteral("Only for games and launchers written in C# or XNA.");
    // The Visual C++ row above shows the environment's install progress.
    if (!installed && !status) {
        look.trailing = RowTrailing::button;
        look.buttonTitle = QStringLiteral("Install .NET Support\u2026");
        look.buttonEnabled = facts.initialized;
    }
    return look;
}

QString visualCppConfirmTitle(const WinePrefix& prefix) {
    return QStringLiteral("Install Visual C++ in \u201c") + named(prefix) + QStringLiteral("\u201d?");
}

QString visualCppConfirmMessage(const WinePrefix& prefix, const ComponentFacts& facts) {
    // This case comes first because a download size means nothing when the installer cannot run in
    // the environment at all.
    if (!facts.runs32BitPrograms)
        return named(prefix) + hostText(" cannot run 32-bit programs, which Microsoft's installer needs. Use a new "
                                        "environment for this game, then install Visual C++ there.");
    QString download;
    if (facts.x64InstallerCached && facts.x86InstallerCached) {
        download = QStringLiteral("Microsoft's installers are already downloaded and verified.");
    } else {
        // The list cannot end up empty, since this branch is reached when at least one installer
        // is missing. With x64 cached and x86 not, it holds the x86 size alone; with neither
        // cached, both sizes are joined by a comma.
        QStringList items;
        for (const Architecture architecture : {Architecture::x64, Architecture::x86}) {
            const bool cached = architecture == Architecture::x64 ? facts.x64InstallerCached : facts.x86InstallerCached;
            if (!cached)
                items << qs(rawValue(architecture)) + QStringLiteral(" about ") +
                             QString::number(VisualCppRuntime::approximateMegabytes(architecture)) +
                             QStringLiteral(" MB");
        }
        download = QStringLiteral("Nuvik downloads Microsoft's Visual C++ 2015\u20132022 Redistributable (") +
                   items.join(QStringLiteral(", ")) + QStringLiteral(") from ") + qs(microsoftWebsite) +
                   QStringLiteral(" and checks it against the checksum Microsoft publishes in its download address.");
    }
    return download + QStringLiteral(" It then runs Microsoft's installer silently in this environment (64-bit and "
                                     "32-bit) and tells Wine to use Microsoft's DLLs. Other games in this environment "
                                     "can use it too.");
}

QString visualCppConfirmAction() { return QStringLiteral("Download from Microsoft and Install"); }

QString dotNetConfirmTitle(const WinePrefix& prefix) {
    return QStringLiteral("Install .NET support in \u201c") + named(prefix) + QStringLiteral("\u201d?");
}

QString dotNetConfirmMessage() {
    return QStringLiteral("Nuvik downloads Wine Mono (about 80 MB) from ") + qs(WineMono::downloadHost) +
           QStringLiteral(", checks it against the checksum built into this Wine, and installs it in this environment "
                          "with Wine's msiexec.");
}

QString dotNetConfirmAction() { return QStringLiteral("Download from WineHQ and Install"); }

// The need is looked up in the component list worked out from the traits, whereas the .NET check
// below reads a single trait directly.
bool gameNeedsVisualCpp(const std::optional<GameTraits>& traits) {
    if (!traits)
        return false;
    const auto needed = WindowsComponents::needed(*traits);
    return std::find(needed.begin(), needed.end(), WindowsComponent::visualCpp) != needed.end();
}

bool gameNeedsDotNet(const std::optional<GameTraits>& traits) { return traits && traits->isDotNet; }

bool showsComponents(const std::optional<WinePrefix>& environment) {
    // The presence test has to stand first, as it guards the access to the origin.
    return environment && environment->origin != PrefixOrigin::crossover;
}

// ---- Views

ComponentRow::ComponentRow(AppModel& model, WindowsComponent component, QWidget* parent)
    : QWidget(parent), model_(model), component_(component),
      cache_(std::make_unique<FileFactsCache<ComponentFacts>>(this, [this] { refresh(); })) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    icon_ = new Icon(Glyph::box, Theme::font(Theme::TextStyle::title3));
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = textLabel({}, Theme::TextStyle::body, Color::textPrimary, QFont::Bold);
    detail_ = textLabel({}, Theme::TextStyle::caption, Color::secondaryStyle);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    spinner_ = new ProgressIndicator(ProgressIndicator::Size::small);
    spinner_->setVisible(false);
    row->addWidget(spinner_, 0, Qt::AlignTop);
    // One of capsule_ and plain_ is created and the other stays null. installButton() and the tint
    // step in refresh() tell the two kinds of row apart by that null.
    if (component == WindowsComponent::visualCpp) {
        capsule_ = new PrimaryCapsule(QString(), Color::textSecondary);
        row->addWidget(capsule_, 0, Qt::AlignTop);
    } else {
        plain_ = new GhostCapsule(QString());
        row->addWidget(plain_, 0, Qt::AlignTop);
    }
    // The button has no title yet, so it stays hidden until a refresh gives it one. This line has
    // to follow the creation above, because installButton() returns whichever capsule exists.
    installButton()->setVisible(false);
    connect(installButton(), &QPushButton::clicked, this, &ComponentRow::askToInstall);
    // The signal may arrive before setPrefix() was called; refresh() then returns without touching
    // the row.
    connect(&model_, &AppModel::changed, this, &ComponentRow::refresh);
}

ComponentRow::~ComponentRow() = default;

QPushButton* ComponentRow::installButton() const {
    // Both arms are cast to the shared base because the conditional operator needs one common
    // type, and the two capsule classes are unrelated to each other.
    return capsule_ ? static_cast<QPushButton*>(capsule_) : static_cast<QPushButton*>(plain_);
}

void ComponentRow::setPrefix(const WinePrefix& prefix, bool gameNeedsIt) {
    // Facts describe one path, so they are dropped when the row moves to another, and the
    // comparison must run before prefix_ is overwritten. For the same path they are kept, so the
    // row does not fall back to "not installed" while a new reading is made.
    if (prefix_ && prefix_->path != prefix.path)
        facts_.reset();
    prefix_ = prefix;
    gameNeedsIt_ = gameNeedsIt;
    refresh();
}

void ComponentRow::refresh() {
    if (!prefix_)
        return;
    // The environment and folder are copied so that the reader below can capture them by value. It
    // may run in the background while setPrefix() gives this row a different environment.
    const WinePrefix prefix = *prefix_;
    const auto folder = visualCppInstallerFolder();
    // A result without a value leaves facts_ as it was, so an older reading stays on screen. When
    // a new one is ready, the callback given to the cache in the constructor calls refresh() again
    // and this line picks it up.
    if (auto known = cache_->get(prefix.path.string(), componentFactFiles(prefix, folder),
                                 [prefix, folder] { return readComponentFacts(prefix, folder); }))
        facts_ = known;
    // Until the first reading arrives the row shows nothing installed and its button disabled.
    const ComponentFacts facts = facts_.value_or(ComponentFacts{});

    // The status is filed under the environment's id, not under a component, so both rows of one
    // environment see the same text. Facts, in contrast, are cached by path.
    std::optional<QString> status;
    if (auto found = model_.componentStatus().find(prefix.id); found != model_.componentStatus().end())
        status = found->second;
    if (component_ == WindowsComponent::visualCpp) {
        std::optional<QString> recorded;
        if (auto found = model_.visualCppInstalled().find(prefix.id); found != model_.visualCppInstalled().end())
            recorded = found->second;
        look_ = visualCppRowLook(prefix, facts, recorded, status, gameNeedsIt_);
    } else {
        look_ = dotNetRowLook(prefix, facts, status, gameNeedsIt_);
    }

    icon_->setGlyph(glyphFromSymbolName(look_.symbol.toStdString()));
    icon_->setForeground(look_.iconColour);
    title_->setText(look_.title);
    detail_->setText(look_.detail);
    spinner_->setVisible(look_.trailing == RowTrailing::spinner);
    QPushButton* button = installButton();
    button->setVisible(look_.trailing == RowTrailing::button);
    button->setText(look_.buttonTitle);
    button->setEnabled(look_.buttonEnabled);
    // The look functions set a tint just for an offered Visual C++ button. In the other states the
    // colour is a default QColor, which is invalid, and the capsule keeps its earlier tint.
    if (capsule_ && look_.buttonTint.isValid())
        capsule_->setTint(look_.buttonTint);
}

void ComponentRow::askToInstall() {
    // A second click while the question is open does nothing, and without an environment there is
    // nowhere to install.
    if (!prefix_ || confirmation_)
        return;
    // The answer comes later, so the environment is copied now. The install then goes to the one
    // named in the question even if setPrefix() has moved the row on meanwhile.
    const WinePrefix prefix = *prefix_;
    const ComponentFacts facts = facts_.value_or(ComponentFacts{});
    const bool visualCpp = component_ == WindowsComponent::visualCpp;
    auto* box = new QMessageBox(window());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // An environment's name appears in the text, and plain text keeps a name such as
    // "<b>Games</b>" from being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(visualCpp ? visualCppConfirmTitle(prefix) : dotNetConfirmTitle(prefix));
    box->setInformativeText(visualCpp ? visualCppConfirmMessage(prefix, facts) : dotNetConfirmMessage());
    QPushButton* action =
        box->addButton(visualCpp ? visualCppConfirmAction() : dotNetConfirmAction(), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(action);
    confirmation_ = box;
    // The pointer is cleared first so that the button can open a new question. The clicked button
    // is compared with the accept button, so Cancel and closing the box install nothing. Having
    // the row as context object drops the connection if the row is destroyed first.
    connect(box, &QMessageBox::finished, this, [this, box, action, prefix] {
        confirmation_ = nullptr;
        if (box->clickedButton() == action)
            model_.installComponents({component_}, prefix);
    });
    // open() returns at once, unlike exec(), so no nested event loop runs and the answer arrives
    // through the handler above.
    box->open();
}

VisualCppRow::VisualCppRow(AppModel& model, QWidget* parent)
    : ComponentRow(model, WindowsComponent::visualCpp, parent) {}

DotNetRow::DotNetRow(AppModel& model, QWidget* parent) : ComponentRow(model, WindowsComponent::dotNet, parent) {}

ComponentRows::ComponentRows(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), visualCpp_(new VisualCppRow(model)), dotNet_(new DotNetRow(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The rows were created without a parent; adding them to this layout makes this widget their
    // parent and owner.
    column->addWidget(visualCpp_);
    column->addWidget(hairline());
    column->addWidget(dotNet_);
}

void ComponentRows::setGame(const Game& game) {
    const auto environment = model_.prefix(game.prefixID);
    if (!environment)
        return;
    // Traits that are not known yet stay empty, and both need checks read that as "not needed". A
    // later call with known traits corrects the wording.
    std::optional<GameTraits> traits;
    if (auto found = model_.traits().find(game.id); found != model_.traits().end())
        traits = found->second;
    visualCpp_->setPrefix(*environment, gameNeedsVisualCpp(traits));
    dotNet_->setPrefix(*environment, gameNeedsDotNet(traits));
}

void ComponentRows::refresh() {
    visualCpp_->refresh();
    dotNet_->refresh();
}

} // namespace nuvik
