// The Setup page's card for the game engine: whether one is installed, the package the components
// manifest offers, its installation's progress, a failed fetch, and the way in from a package file.
// Off the Mac: the Wine found on the system, or how to get one.
#pragma once

#include <QString>

#include <optional>
#include <set>
#include <string>

#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/FileFactsCache.h"
#include "NuvikApp/Setup/SetupCard.h"
#include "NuvikCore/Installers/ComponentManifest.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace nuvik {

class PrimaryCapsule;
class ProgressIndicator;

struct EngineCardInputs {
    // Off the Mac the engine is a Wine installed on the system: there is no package to offer, and the
    // card says how to get Wine instead.
    bool systemWine = false;
    bool hasEngine = false;
    std::optional<AppModel::EngineProgress> progress;
    std::optional<ComponentManifest> manifest;
    std::optional<QString> manifestError;
    bool hasComponentsURL = false;
    // Package ids with an install marker in the runtimes folder.
    std::set<std::string> installedPackages;
    // The first runtime that is the game engine, by its display name.
    std::optional<QString> engineRuntimeName;
};

struct EngineCardContent {
    enum class Block { installing, offer, failure, checking, guide, none };

    QString summary;
    QString status;
    bool ready = false;
    Block block = Block::none;
    // installing
    double fraction = 0;
    QString progressText;
    // offer
    QString packageName;
    QString packageCaption;
    std::optional<QString> installButton;
    // failure
    QString errorText;
    bool errorIsCaution = false;
    bool tryAgain = false;
    // guide: how to get Wine, in the failure's place, with "Check Again"
    bool checkAgain = false;
    // under the block, with an engine
    std::optional<QString> installedLabel;

    bool operator==(const EngineCardContent&) const = default;
};

EngineCardContent engineCardContent(const EngineCardInputs& inputs);

class EngineCard : public SetupCard {
    Q_OBJECT
public:
    explicit EngineCard(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    const EngineCardContent& shown() const { return shown_; }
    QPushButton* installButton() const;
    QPushButton* tryAgainButton() const;
    QPushButton* packageFileButton() const;
    QPushButton* checkAgainButton() const;

    // What the model holds now, with the markers read in the background.
    EngineCardInputs inputs();

private:
    void installOffered();
    void installFromPackageFile();
    void tryAgain();

    AppModel& model_;
    FileFactsCache<std::set<std::string>> markers_;
    EngineCardContent shown_;
    QLabel* summary_;
    QWidget* installing_;
    QProgressBar* progressBar_;
    QLabel* progressText_;
    QWidget* offer_;
    QLabel* packageName_;
    QLabel* packageCaption_;
    PrimaryCapsule* install_;
    QWidget* failure_;
    QLabel* errorText_;
    QPushButton* tryAgain_;
    QPushButton* checkAgain_;
    QPushButton* packageFile_;
    QWidget* checking_;
    QWidget* installed_;
    QLabel* installedName_;
};

} // namespace nuvik
