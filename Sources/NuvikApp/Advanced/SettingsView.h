// The Settings tab: the application settings edited on a draft and written on "Save Settings", the
// version, the documents, and the update check.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "NuvikApp/Library/PageParts.h"
#include "NuvikApp/Model/AppModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nuvik {

class PrimaryCapsule;

// "Errors only", "Standard", "Verbose (slower)".
QString logLevelLabel(LogLevel level);
// "Sets WINEDEBUG=<value>. Verbose logging can reduce game performance."
QString wineDebugCaption(LogLevel level);
// The override a components address text stands for: none for the empty text or a text that is
// not an absolute address; the text as typed otherwise.
std::optional<std::string> componentsOverride(const QString& text);
// The address built into this release, or "Not set in this build".
QString componentsPlaceholder();

// The draft's changes (the fields that differ from what it was loaded from) laid over the current
// settings, so values changed elsewhere meanwhile are kept.
AppSettings applyDraft(const AppSettings& current, const AppSettings& loaded, const AppSettings& draft);

class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

    void refresh();
    const AppSettings& draft() const { return draft_; }
    void setDraft(AppSettings draft);
    // Revert and Save Settings are offered while saving would change the stored settings.
    bool hasChanges() const;
    void revert();
    void save();

    // "Check Now": opens the update window and checks; tests replace it.
    void setCheckNowAction(std::function<void()> action) { checkNow_ = std::move(action); }

    QComboBox* runtimePicker() const { return runtimes_; }
    QComboBox* logLevelPicker() const { return logLevel_; }
    QLabel* wineDebugLabel() const { return wineDebug_; }
    QLineEdit* componentsField() const { return components_; }
    QPushButton* revertButton() const { return revert_; }
    QPushButton* saveButton() const;
    QPushButton* checkNowButton() const { return checkNowButton_; }
    QLabel* libraryValue() const { return library_; }
    QLabel* environmentsValue() const { return environments_; }
    QLabel* dxvkValue() const { return dxvk_; }
    QCheckBox* metricsSwitch() const { return metrics_; }
    QLabel* metricsUnavailableLabel() const { return metricsUnavailable_; }
    // The custom installs as shown.
    QStringList customRootTexts() const;
    void removeCustomRoot(const std::filesystem::path& root);
    void chooseLibraryFolder();
    void chooseEnvironmentFolder();
    void chooseDXVKFolder();
    void addCustomRoot();

private:
    void rebuildRuntimes();
    void rebuildCustomRoots();
    // Takes what changed elsewhere into the draft, keeping the person's own changes.
    void followModel();

    AppModel& model_;
    AppSettings loaded_;
    AppSettings draft_;
    std::function<void()> checkNow_;
    QComboBox* runtimes_;
    QComboBox* logLevel_;
    QLabel* wineDebug_;
    QCheckBox* metrics_;
    // Why the switch above is off limits, shown only on a system without a metrics overlay.
    QLabel* metricsUnavailable_;
    QCheckBox* dailyCheck_;
    QPushButton* checkNowButton_;
    QCheckBox* autoComponents_;
    QLineEdit* components_;
    QLabel* library_;
    QLabel* environments_;
    QLabel* dxvk_;
    QVBoxLayout* customRoots_;
    QPushButton* revert_;
    PrimaryCapsule* save_;
    std::vector<WineRuntime> shownRuntimes_;
    std::vector<std::filesystem::path> shownRoots_;
    bool rootsShown_ = false;
};

} // namespace nuvik
