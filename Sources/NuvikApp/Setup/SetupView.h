// The Setup page: what this Mac needs to run Windows games and what it already has, as a column of
// cards with one button per missing piece, and the way into the one-click setup.
#pragma once

#include <QString>
#include <QWidget>

#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Model/AppModel.h"

class QCheckBox;
class QPushButton;

namespace nuvik {

class EngineCard;
class GameStoresCard;
class GhostCapsule;
class PageHeader;
class PrimaryCapsule;
class ProgressIndicator;
class SetupCard;

struct SetupHeader {
    QString subtitle;
    QString button;
    // "Install Everything…" is the main button; "Check Everything…" a quiet one.
    bool primary = true;
    bool operator==(const SetupHeader&) const = default;
};

SetupHeader setupHeader(bool hasEngine, bool rosettaInstalled);
ConfirmationRequest rosettaConfirmation();

class SetupView : public QWidget {
    Q_OBJECT
public:
    explicit SetupView(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    const SetupHeader& header() const { return header_; }
    QPushButton* headerButton() const;
    SetupCard* rosettaCard() const { return rosetta_; }
    EngineCard* engineCard() const { return engine_; }
    SetupCard* componentsCard() const { return components_; }
    SetupCard* directX12Card() const { return directX12_; }
    GameStoresCard* storesCard() const { return stores_; }
    SetupCard* guideCard() const { return guide_; }
    QCheckBox* componentsToggle() const { return componentsToggle_; }
    QPushButton* rosettaButton() const;
    QPushButton* d3dMetalButton() const;
    ScrollPage* page() const { return page_; }

    // "Install Rosetta…": the confirmation, then the install or the licence.
    void confirmRosetta();
    // A store's "Install…": the confirmation, then the store's setup.
    void confirmStore(GameStore store);
    void setAutomaticComponents(bool on);

protected:
    // Each appearance without a known manifest fetches it.
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    ScrollPage* page_;
    PageHeader* pageHeader_;
    PrimaryCapsule* installEverything_;
    GhostCapsule* checkEverything_;
    SetupHeader header_;
    SetupCard* rosetta_;
    ProgressIndicator* rosettaBusy_;
    QWidget* rosettaBusyText_;
    PrimaryCapsule* rosettaButton_;
    EngineCard* engine_;
    SetupCard* components_;
    QCheckBox* componentsToggle_;
    SetupCard* directX12_;
    ProgressIndicator* importBusy_;
    QWidget* importBusyText_;
    GhostCapsule* d3dMetal_;
    GameStoresCard* stores_;
    SetupCard* guide_;
};

} // namespace nuvik
