// The alert the main window shows, and a launch waiting for the user's confirmation.
#pragma once

#include <QString>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/PEInspector.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

struct AlertItem {
    // A fresh id per alert, so the same text raised twice still shows again.
    Uuid id;
    QString title;
    QString message;

    static AlertItem make(QString title, QString message) {
        return {Uuid::random(), std::move(title), std::move(message)};
    }

    bool operator==(const AlertItem&) const = default;
};

struct PendingLaunch {
    Uuid id;
    Game game;
    LaunchCommand command;
    PEInfo info;
    WineRuntime runtime;
    WinePrefix prefix;

    bool operator==(const PendingLaunch&) const = default;
};

} // namespace nuvik
