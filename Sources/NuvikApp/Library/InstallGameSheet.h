// The sheet that installs a game from its own setup program into a new environment: it collects the
// setup file and the name and hands both to the model, which reports its progress on the library.
#pragma once

#include <QDialog>
#include <QString>

#include <filesystem>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace nuvik {

class AppModel;
class ElidedLabel;
class PrimaryCapsule;

// Install needs a setup file, a name and the game engine, and no other setup install under way.
bool installEnabled(const std::optional<std::filesystem::path>& setup, const QString& name, bool hasGameEngine,
                    bool setupInstallRunning);
// Why Install is disabled while another setup program runs; nothing otherwise.
std::optional<QString> installBlockedText(bool setupInstallRunning);
// The name proposed for a setup file.
QString suggestedGameName(const std::filesystem::path& setup);

class InstallGameSheet : public QDialog {
    Q_OBJECT
public:
    InstallGameSheet(AppModel& model, std::optional<std::filesystem::path> initial, QWidget* parent = nullptr);
    void chooseSetup(const std::filesystem::path& setup);
    // Hands the setup file and name to the model and closes; does nothing while Install is disabled.
    void install();
    void refresh();

    const std::optional<std::filesystem::path>& setup() const { return setup_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* installButton() const;
    QString blockedText() const;

private:
    AppModel& model_;
    std::optional<std::filesystem::path> setup_;
    ElidedLabel* file_;
    QLineEdit* name_;
    QLabel* blocked_;
    PrimaryCapsule* install_;
};

} // namespace nuvik
