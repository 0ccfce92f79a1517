// What the library page tests share: a model in a temporary home, a runtime that counts as the game
// engine, and games with dates and graphics to order.
#pragma once

#include "Kit/KitTestSupport.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/SystemPaths.h"

#include <QThreadPool>

#include <memory>

namespace nuvik::apptest {

// The game engine counts only on an Apple Silicon host; tests pretend to be one.
struct AppleSiliconHost {
    AppleSiliconHost() { HostInfo::setAppleSiliconOverride(true); }
    ~AppleSiliconHost() { HostInfo::setAppleSiliconOverride(std::nullopt); }
};

inline WineRuntime engineRuntime(const std::string& root = "/engine") {
    WineRuntime runtime;
    runtime.wineBinary = root + "/bin/wine";
    runtime.root = root;
    runtime.hasDXMT = true;
    return runtime;
}

inline void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct PageFixture {
    AppleSiliconHost host;
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    PageFixture() {
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
        // The start-up discovery publishes its runtimes first, so a test's own ones stay.
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }
    ~PageFixture() { QThreadPool::globalInstance()->waitForDone(); }
    std::filesystem::path dir() const { return std::filesystem::path(home.path().toStdString()); }
    void withEngine() { model->setRuntimes({engineRuntime()}); }
    // Stored through the library, as the pages expect.
    Game add(Game game) {
        model->library().add(game);
        model->setGames(model->library().games());
        return game;
    }
};

inline Game playedGame(const std::string& name, std::optional<double> lastPlayed, bool isApp = false) {
    Game game = makeGame(name);
    if (lastPlayed)
        game.lastPlayed = Date::fromReferenceSeconds(*lastPlayed);
    game.isApp = isApp;
    return game;
}

} // namespace nuvik::apptest
