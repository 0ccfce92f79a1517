// A model whose only runtime is a stand-in `wine` script, so the Play road runs end to end in a
// fraction of a second: the script prints what it was asked to run and obeys words among the
// game's arguments ("exit=N", "say=TEXT", "ignoreterm", and last "sleep=N", which becomes the process);
// its `reg` takes FAKE_WINE_REG_SECONDS and exits with FAKE_WINE_REG_EXIT when set.
#pragma once

#include <QSignalSpy>

#include <filesystem>
#include <memory>
#include <string>

#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

namespace nuvik::apptest {

// Plain text rather than a raw string: moc does not follow raw strings.
inline const char* fakeWineScript =
    "#!/bin/sh\n"
    "echo \"fake wine: $*\"\n"
    "code=0\n"
    "for word in \"$@\"; do\n"
    "  case \"$word\" in\n"
    "    exit=*) code=${word#exit=} ;;\n"
    "    sleep=*) exec sleep \"${word#sleep=}\" ;;\n"
    "    ignoreterm) trap '' TERM; echo 'ignoring SIGTERM' ;;\n"
    "    say=*) echo \"${word#say=}\" ;;\n"
    "  esac\n"
    "done\n"
    "case \"$1\" in\n"
    "  reg) sleep \"${FAKE_WINE_REG_SECONDS:-0}\"; code=${FAKE_WINE_REG_EXIT:-$code} ;;\n"
    "esac\n"
    "exit \"$code\"\n";

class PlayBench {
public:
    PlayBench() {
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
        // The start-up discovery publishes once; the stand-in runtime replaces what it found.
        QSignalSpy discovered(model.get(), &AppModel::runtimesChanged);
        discovered.wait(30000);

        const std::filesystem::path root = home.path().toStdString() + "/fake-wine";
        writeText(root / "bin" / "wine", fakeWineScript);
        std::filesystem::permissions(root / "bin" / "wine", std::filesystem::perms::owner_all);
        runtime = WineBackend().makeRuntime(RuntimeKind::custom, root / "bin" / "wine", root);
        model->setRuntimes({runtime});

        AppSettings settings = model->settings();
        settings.autoInstallComponents = false;
        model->setSettings(settings);

        prefix = *model->createEnvironment("Fake env", runtime);
        // Initialised, with the crash dialog already off: nothing to prepare.
        writeText(prefix.path / "system.reg", "WINE REGISTRY Version 2\n");
        writeText(prefix.path / "user.reg",
                  "WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\WineDbg] 1\n\"ShowCrashDialog\"=dword:00000000\n");
    }

    // A game whose executable is a MinGW-built console program, in the stand-in environment.
    Game addGame(const std::string& name, std::vector<std::string> arguments = {}) {
        const std::filesystem::path folder = home.path().toStdString() + "/games/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::filesystem::path(NUVIK_WIN_FIXTURES_DIR) / "console.exe",
                                   folder / (name + ".exe"), std::filesystem::copy_options::overwrite_existing);
        Game game(Uuid::random(), name, folder, name + ".exe", prefix.id);
        game.arguments = std::move(arguments);
        model->addGame(game);
        return *model->game(game.id);
    }

    // Play, then Run on the sheet when it shows.
    void playAndRun(const Game& game, bool remember = true) {
        model->play(game);
        if (model->pendingLaunch()) {
            const PendingLaunch pending = *model->pendingLaunch();
            model->setPendingLaunch(std::nullopt);
            model->confirmLaunch(pending, remember);
        }
    }

    bool finished(const Uuid& id, int seconds = 20) {
        return waitFor(
            [&] {
                auto state = model->states().find(id);
                return state != model->states().end() && state->second.isFinal();
            },
            seconds);
    }

    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;
    WineRuntime runtime;
    WinePrefix prefix;
};

} // namespace nuvik::apptest
