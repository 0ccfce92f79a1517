/*
 * Collects a setup file and a game name in a window-modal dialog and starts the install.
 * chooseSetup() stores the path and proposes a name, and refresh() derives the file line, the
 * blocked message and the state of the Install button from the path, the name field and the model.
 * Typing in the name field and each change signal of the model lead back to refresh(). install()
 * tests the same condition once more, passes path and name to PageActions::prepareEnvironment()
 * and closes the dialog.
 */
#include "NuvikApp/Library/InstallGameSheet.h"

#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Library/AddGameSheet.h"
#include "NuvikApp/Library/PageActions.h"
#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Stores/GameInstaller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvik {

bool installEnabled(const std::optional<std::filesystem::path>& setup, const QString& name, bool hasGameEngine,
                    bool setupInstallRunning) {
    // The name is judged after trimmedName(), the same form that install() hands over, so the
    // check and the value used cannot disagree.
    return setup && !trimmedName(name).isEmpty() && hasGameEngine && !setupInstallRunning;
}

std::optional<QString> installBlockedText(bool setupInstallRunning) {
    // Only this cause gets a message. A missing file, name or game engine disables Install without
    // one.
    if (!setupInstallRunning)
        return std::nullopt;
    return QStringLiteral("Another setup program is being installed. Install this one when it has finished.");
}

QString suggestedGameName(const std::filesystem::path& setup) {
    return QString::fromStdString(GameInstaller::suggestedName(setup));
}

InstallGameSheet::InstallGameSheet(AppModel& model, std::optional<std::filesystem::path> initial, QWidget* parent)
    : QDialog(parent), model_(model),
      file_(new ElidedLabel(QStringLiteral("No setup file selected"), Theme::font(Theme::TextStyle::body),
                            Color::secondaryStyle)),
      name_(new QLineEdit), blocked_(textLabel({}, Theme::font(Theme::TextStyle::callout), Color::textSecondary, true)),
      install_(new PrimaryCapsule(QStringLiteral("Install"), Color::textPrimary)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Install a Windows Game"));
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    QFont titleFont = Theme::font(Theme::TextStyle::title2);
    titleFont.setBold(true);
    column->addWidget(textLabel(QStringLiteral("Install a Windows Game"), titleFont, Color::textPrimary));
    column->addWidget(textLabel(QStringLiteral("For games that come as a setup program (setup.exe or .msi), such as "
                                               "offline installers. Nuvik makes a new environment for the game, runs "
                                               "the setup there and adds the game when the setup finishes."),
                                Theme::font(Theme::TextStyle::body), Color::secondaryStyle, true));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose Setup File\u2026"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return could press this
    // one or Cancel when it has the focus. With that off, Install stays the default button.
    choose->setAutoDefault(false);
    fileRow->addWidget(choose);
    column->addLayout(fileRow);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(textLabel(QStringLiteral("Game name"), Theme::font(Theme::TextStyle::body), Color::textPrimary));
    name_->setAccessibleName(QStringLiteral("Game name"));
    nameRow->addWidget(name_, 1);
    column->addLayout(nameRow);
    auto* warning = new QHBoxLayout;
    warning->setSpacing(6);
    auto* shield = new Icon(glyphFromSymbolName("exclamationmark.shield"), Theme::font(Theme::TextStyle::callout));
    shield->setForeground(Color::caution);
    warning->addWidget(shield, 0, Qt::AlignTop);
    warning->addWidget(textLabel(QStringLiteral("The setup runs with your user permissions, never as administrator. "
                                                "Only install software you trust. When it asks where to install, keep "
                                                "the folder it suggests."),
                                 Theme::font(Theme::TextStyle::callout), Color::caution, true),
                       1);
    column->addLayout(warning);
    column->addWidget(blocked_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    install_->setDefault(true);
    buttons->addWidget(install_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(install_, &QPushButton::clicked, this, &InstallGameSheet::install);
    // Connected before the initial file is applied, so the name that chooseSetup() fills in
    // already passes through refresh().
    connect(name_, &QLineEdit::textChanged, this, &InstallGameSheet::refresh);
    connect(choose, &QPushButton::clicked, this, [this] {
        // A picker that returns no file leaves the earlier file and name as they were.
        if (auto file = PageActions::chooseFile(model_, {QStringLiteral("exe"), QStringLiteral("msi")},
                                                QStringLiteral("Choose Setup")))
            chooseSetup(*file);
    });
    // Lets the sheet react while it is open: when another setup install ends and the model signals
    // it, the message goes and Install can become enabled.
    connect(&model_, &AppModel::changed, this, &InstallGameSheet::refresh);
    if (initial)
        chooseSetup(*initial);
    // Needed when there is no initial file, since nothing else has set the button and the blocked
    // line yet.
    refresh();
}

QPushButton* InstallGameSheet::installButton() const { return install_; }
// isVisibleTo() ignores whether the sheet itself is on screen, so the text can be read before the
// sheet is shown.
QString InstallGameSheet::blockedText() const { return blocked_->isVisibleTo(this) ? blocked_->text() : QString(); }

void InstallGameSheet::chooseSetup(const std::filesystem::path& setup) {
    // The path has to be stored first, because setText() emits textChanged and so runs refresh(),
    // which reads setup_. The proposed name replaces whatever the field held.
    setup_ = setup;
    name_->setText(suggestedGameName(setup));
    // QLineEdit emits textChanged only when the text really changes. If the new file suggests the
    // name already in the field, this call is what updates the file line and the button.
    refresh();
}

// Writes to the labels and the button but never to the name field, so it can run from that field's
// textChanged without looping.
void InstallGameSheet::refresh() {
    file_->setText(setup_ ? shownPath(*setup_) : QStringLiteral("No setup file selected"));
    file_->setColour(setup_ ? Color::textPrimary : Color::secondaryStyle);
    // Read once, so the message and the button follow the same answer. With a file, the name "My
    // Game" and the engine present, running = false enables Install, while running = true disables
    // it and shows the message.
    const bool running = model_.setupInstallStatus().has_value();
    const auto blocked = installBlockedText(running);
    blocked_->setVisible(blocked.has_value());
    blocked_->setText(blocked.value_or(QString()));
    install_->setEnabled(installEnabled(setup_, name_->text(), model_.hasGameEngine(), running));
}

void InstallGameSheet::install() {
    // Never closes having started nothing: while Install is disabled the sheet stays.
    if (!installEnabled(setup_, name_->text(), model_.hasGameEngine(), model_.setupInstallStatus().has_value()))
        return;
    // The check above guarantees that setup_ holds a path, which makes the dereference valid.
    PageActions::prepareEnvironment(model_, *setup_, trimmedName(name_->text()));
    accept();
}

} // namespace nuvik
