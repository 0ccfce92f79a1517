// The Setup page's card of the six store launchers: each one's name and note, whether it is in the
// library, a warning when this network blocks it, the progress of its setup, and its install offer;
// and the confirmation that says what is downloaded, from whom and into which environment.
#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <optional>

#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Setup/SetupCard.h"
#include "NuvikCore/Stores/GameStore.h"
#include "NuvikCore/Stores/StoreConnectivity.h"

class QLabel;
class QPushButton;

namespace nuvik {

class AppModel;
class GhostCapsule;

// "<n> installed", or "None installed" for none.
QString storesStatus(int installed);
// The confirmation's message: what is downloaded, from whom, into which environment and what follows.
QString storeInstallMessage(GameStore store);
// "Install <name>?" with Install and Cancel.
ConfirmationRequest storeConfirmation(GameStore store);
// The warning under a store for a network problem; none when reachable or not checked.
std::optional<QString> storeWarning(std::optional<StoreConnectivity::Status> status);

class GameStoresCard : public SetupCard {
    Q_OBJECT
public:
    explicit GameStoresCard(AppModel& model, QWidget* parent = nullptr);
    void refresh();

    QPushButton* installButton(GameStore store) const;
    QPushButton* checkNetworkButton() const;
    // What a row shows, empty when the part is hidden.
    QString warningText(GameStore store) const;
    QString warningToolTip(GameStore store) const;
    QString statusText(GameStore store) const;
    bool showsInLibrary(GameStore store) const;
    bool showsChecking() const;

Q_SIGNALS:
    // A store's "Install…": the page asks for confirmation.
    void installRequested(GameStore store);

protected:
    // An appearance with nothing known about the network checks it.
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QWidget* warning = nullptr;
        QLabel* warningText = nullptr;
        QWidget* status = nullptr;
        QLabel* statusText = nullptr;
        QLabel* inLibrary = nullptr;
        GhostCapsule* install = nullptr;
    };

    AppModel& model_;
    std::map<GameStore, Row> rows_;
    QWidget* checking_ = nullptr;
    GhostCapsule* checkNetwork_ = nullptr;
};

} // namespace nuvik
