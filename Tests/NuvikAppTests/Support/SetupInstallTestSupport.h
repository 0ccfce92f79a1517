// A model for setup-program installs whose only runtime is a stand-in `wine` script that counts as
// the game engine. Files beside the script steer it: "wineboot-mode" ("fail": exit 3; "hang": ignore
// SIGTERM and sleep), "hold" (the setup waits while it exists), "install" (the setup puts a game and
// its uninstaller under Program Files) and "setup-exit" (the setup's exit code).
#pragma once

#include <QThreadPool>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/AppTestSupport.h"
#include "Support/ModelTestSupport.h"

namespace nuvik::apptest {

// Plain text rather than a raw string: moc does not follow raw strings.
// A hanging wineboot ignores SIGTERM from its first line: a stop sent while a loaded machine still
// starts the script must find the signal already ignored.
inline const char* fakeSetupWineScript = "#!/bin/sh\n"
                                         "[ -e \"${0%/*}/wineboot-hangs\" ] && [ \"$1\" = wineboot ] && "
                                         "trap '' TERM && exec sleep 120\n"
                                         "here=$(dirname \"$0\")\n"
                                         "if [ \"$1\" = wineboot ]; then\n"
                                         "  case \"$(cat \"$here/wineboot-mode\" 2>/dev/null)\" in\n"
                                         "    fail) exit 3 ;;\n"
                                         "  esac\n"
                                         "  echo 'WINE REGISTRY Version 2' > \"$WINEPREFIX/system.reg\"\n"
                                         "  exit 0\n"
                                         "fi\n"
                                         "while [ -e \"$here/hold\" ]; do sleep 0.05; done\n"
                                         "if [ -e \"$here/install\" ]; then\n"
                                         "  game=\"$WINEPREFIX/drive_c/Program Files/Studio/Cave Story\"\n"
                                         "  mkdir -p \"$game\"\n"
                                         "  cp \"$here/game.exe\" \"$game/CaveStory.exe\"\n"
                                         "  cp \"$here/game.exe\" \"$game/unins000.exe\"\n"
                                         "fi\n"
                                         "exit \"$(cat \"$here/setup-exit\" 2>/dev/null || echo 0)\"\n";

class SetupInstallBench {
public:
    explicit SetupInstallBench(double setUpTimeout = 600) {
        HostInfo::setAppleSiliconOverride(true);
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
        AppModelServices made = services.make();
        made.newEnvironmentSetUpTimeout = setUpTimeout;
        model = std::make_unique<AppModel>(std::move(made));
        // The start-up discovery publishes first, so the stand-in runtime stays.
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        root = std::filesystem::path(home.path().toStdString()) / "fake-wine";
        writeText(root / "bin" / "wine", fakeSetupWineScript);
        std::filesystem::permissions(root / "bin" / "wine", std::filesystem::perms::owner_all);
        std::filesystem::copy_file(std::filesystem::path(NUVIK_WIN_FIXTURES_DIR) / "console.exe",
                                   root / "bin" / "game.exe");
        runtime = WineBackend().makeRuntime(RuntimeKind::custom, root / "bin" / "wine", root);
        runtime.hasDXMT = true;
        model->setRuntimes({runtime});

        setup = std::filesystem::path(home.path().toStdString()) / "Downloads" / "setup.exe";
        std::filesystem::create_directories(setup.parent_path());
        std::filesystem::copy_file(std::filesystem::path(NUVIK_WIN_FIXTURES_DIR) / "console.exe", setup);
    }
    ~SetupInstallBench() {
        release();
        QThreadPool::globalInstance()->waitForDone();
        HostInfo::setAppleSiliconOverride(std::nullopt);
    }

    // Writes a control file beside the script; nothing removes it.
    void steer(const std::string& file, const std::string& text = {}) { writeText(root / "bin" / file, text); }
    void release() { std::filesystem::remove(root / "bin" / "hold"); }
    bool installEnded(int seconds = 30) {
        return waitFor([&] { return !model->setupInstallStatus(); }, seconds);
    }
    std::optional<WinePrefix> environmentNamed(const std::string& name) const {
        for (const WinePrefix& prefix : model->prefixes())
            if (prefix.name == name)
                return prefix;
        return std::nullopt;
    }

    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;
    std::filesystem::path root;
    WineRuntime runtime;
    std::filesystem::path setup;
};

} // namespace nuvik::apptest
