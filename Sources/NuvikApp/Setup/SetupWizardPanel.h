// The first-run wizard: welcome, the terms of use, the one-click setup and three tips, on a fixed
// panel the window shows over itself. It installs nothing itself: the setup run and the accepted
// terms live in the model.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Installers/ComponentManifest.h"
#include "NuvikCore/Installers/SetupRunner.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace nuvik {

class SetupStepRow;
class WizardSteps;

using SetupStates = std::map<SetupRunner::Step, SetupRunner::State>;

// Every step reported and done or skipped; an empty map never is.
bool allStepsFinished(const SetupStates& states);
bool rosettaFinished(const SetupStates& states);
bool macCheckFailed(const SetupStates& states);
// The settings record acceptance of the current terms version.
bool termsAccepted(const AppSettings& settings);
// "Continue" on the welcome page skips the terms once they are accepted.
WizardPage pageAfterWelcome(bool termsAccepted);

struct WizardFooterItem {
    enum class Kind { button, note, space };
    enum class Action {
        none,
        quit,
        continueFromWelcome,
        back,
        agree,
        close,
        install,
        continueFromInstall,
        guide,
        play,
        checkAgain
    };

    Kind kind = Kind::space;
    QString title;
    Action action = Action::none;
    bool isDefault = false;
    bool enabled = true;
    bool operator==(const WizardFooterItem&) const = default;
};

struct WizardState {
    bool termsAccepted = false;
    bool runningSetup = false;
    bool allFinished = false;
    bool rosettaFinished = false;
    bool macCheckFailed = false;
    // Off the Mac, while no Wine is found: "Check Again" looks for one.
    bool offerCheckAgain = false;
};

// Off the Mac, before a run, while the engine step is not done.
bool offersCheckAgain(bool mac, const SetupStates& states, bool runningSetup);

std::vector<WizardFooterItem> wizardFooter(WizardPage page, const WizardState& state);

class SetupWizardPanel : public QWidget {
    Q_OBJECT
public:
    SetupWizardPanel(AppModel& model, WizardPage page, QWidget* parent = nullptr);

    // A step's fixed description, with the sizes to be downloaded.
    static QString detail(SetupRunner::Step step, const std::optional<ComponentManifest>& manifest);

    void refresh();
    WizardPage page() const { return page_; }
    const std::vector<WizardFooterItem>& footer() const { return footer_; }
    // The footer button with that title.
    QPushButton* button(const QString& title) const;
    SetupStepRow* stepRow(SetupRunner::Step step) const;
    QLabel* installTitle() const { return installTitle_; }
    QWidget* licenceLine() const { return licenceLine_; }
    void run(WizardFooterItem::Action action);

    // Quitting the application; tests count instead.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

    static constexpr int width = 680;
    static constexpr int height = 620;

protected:
    // Each showing reads the setup states afresh and fetches the engine offer when it can.
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setPage(WizardPage page);
    QWidget* makeWelcome();
    QWidget* makeTerms();
    QWidget* makeInstall();
    QWidget* makeDone();

    AppModel& model_;
    WizardPage page_;
    std::function<void()> quit_;
    WizardSteps* steps_;
    QStackedWidget* pages_;
    QLabel* installTitle_ = nullptr;
    QLabel* installSubtitle_ = nullptr;
    std::map<SetupRunner::Step, SetupStepRow*> rows_;
    QWidget* licenceLine_ = nullptr;
    QHBoxLayout* footerRow_;
    std::vector<WizardFooterItem> footer_;
    std::vector<QWidget*> footerWidgets_;
};

} // namespace nuvik
