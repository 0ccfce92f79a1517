// The rows that offer a Windows component for one environment and install it after a confirmation:
// Microsoft's Visual C++ runtime and .NET support through Wine Mono. What the rows show about the
// environment's files is read in the background and kept until those files change.
#pragma once

#include "NuvikApp/Model/FileFactsCache.h"
#include "NuvikCore/Installers/WindowsComponent.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Wine/WinePrefix.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;

namespace nuvik {

class AppModel;
class GhostCapsule;
class Icon;
class PrimaryCapsule;
class ProgressIndicator;

// ---- Rules

// What the rows know from the environment's files and the installer cache.
struct ComponentFacts {
    bool initialized = false;
    std::optional<std::string> visualCppVersion;
    bool dotNetInstalled = false;
    bool runs32BitPrograms = false;
    bool x64InstallerCached = false;
    bool x86InstallerCached = false;
    bool operator==(const ComponentFacts&) const = default;
};

// Reads the files; for the background only.
ComponentFacts readComponentFacts(const WinePrefix& prefix, const std::filesystem::path& installerFolder);
// The files whose modification times say a reading is out of date.
std::vector<std::filesystem::path> componentFactFiles(const WinePrefix& prefix,
                                                      const std::filesystem::path& installerFolder);
// Where the Visual C++ installers are kept.
std::filesystem::path visualCppInstallerFolder();

enum class RowTrailing { none, spinner, button };

struct ComponentRowLook {
    QString symbol;
    QColor iconColour;
    QString title;
    QString detail;
    RowTrailing trailing = RowTrailing::none;
    QString buttonTitle;
    // The Visual C++ button's tint; the .NET button is an outlined capsule.
    QColor buttonTint;
    bool buttonEnabled = false;
    bool operator==(const ComponentRowLook&) const = default;
};

// `recordedVersion` is the model's record for the environment, which wins over the files' reading;
// `status` is the environment's component install text.
ComponentRowLook visualCppRowLook(const WinePrefix& prefix, const ComponentFacts& facts,
                                  const std::optional<QString>& recordedVersion, const std::optional<QString>& status,
                                  bool gameNeedsIt);
ComponentRowLook dotNetRowLook(const WinePrefix& prefix, const ComponentFacts& facts,
                               const std::optional<QString>& status, bool gameNeedsIt);

QString visualCppConfirmTitle(const WinePrefix& prefix);
QString visualCppConfirmMessage(const WinePrefix& prefix, const ComponentFacts& facts);
QString visualCppConfirmAction();
QString dotNetConfirmTitle(const WinePrefix& prefix);
QString dotNetConfirmMessage();
QString dotNetConfirmAction();

// Whether the game's page needs each component: false while its traits are unknown.
bool gameNeedsVisualCpp(const std::optional<GameTraits>& traits);
bool gameNeedsDotNet(const std::optional<GameTraits>& traits);
// The game page shows the components of the game's own environments, never of a CrossOver bottle.
bool showsComponents(const std::optional<WinePrefix>& environment);

// ---- Views

// The shared row: icon, title over a caption, and a trailing spinner or install button that asks
// for confirmation first.
class ComponentRow : public QWidget {
    Q_OBJECT
public:
    ComponentRow(AppModel& model, WindowsComponent component, QWidget* parent = nullptr);
    ~ComponentRow() override;
    void setPrefix(const WinePrefix& prefix, bool gameNeedsIt);
    // Reads the model's fields and the cached facts again.
    void refresh();

    WindowsComponent component() const { return component_; }
    const ComponentRowLook& look() const { return look_; }
    const std::optional<ComponentFacts>& facts() const { return facts_; }
    QLabel* detailLabel() const { return detail_; }
    QPushButton* installButton() const;
    ProgressIndicator* spinner() const { return spinner_; }
    // The confirmation while it is shown; it is window-modal and answered later.
    QMessageBox* confirmation() const { return confirmation_; }
    void askToInstall();

private:
    AppModel& model_;
    WindowsComponent component_;
    std::optional<WinePrefix> prefix_;
    bool gameNeedsIt_ = false;
    std::optional<ComponentFacts> facts_;
    std::unique_ptr<FileFactsCache<ComponentFacts>> cache_;
    ComponentRowLook look_;
    Icon* icon_;
    QLabel* title_;
    QLabel* detail_;
    ProgressIndicator* spinner_;
    PrimaryCapsule* capsule_ = nullptr;
    GhostCapsule* plain_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
};

class VisualCppRow : public ComponentRow {
    Q_OBJECT
public:
    explicit VisualCppRow(AppModel& model, QWidget* parent = nullptr);
};

class DotNetRow : public ComponentRow {
    Q_OBJECT
public:
    explicit DotNetRow(AppModel& model, QWidget* parent = nullptr);
};

// The game page's pair: the Visual C++ row, a divider and the .NET row, for the game's environment.
class ComponentRows : public QWidget {
    Q_OBJECT
public:
    explicit ComponentRows(AppModel& model, QWidget* parent = nullptr);
    // Hides itself when the game's environment is missing or a CrossOver bottle.
    void setGame(const Game& game);
    void refresh();
    VisualCppRow* visualCppRow() const { return visualCpp_; }
    DotNetRow* dotNetRow() const { return dotNet_; }

private:
    AppModel& model_;
    VisualCppRow* visualCpp_;
    DotNetRow* dotNet_;
};

} // namespace nuvik
