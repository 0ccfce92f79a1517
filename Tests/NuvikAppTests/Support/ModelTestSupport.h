// What the model tests share: services that need no person or display, a hot key that counts,
// and small builders for games and sessions.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/AppTestSupport.h"

namespace nuvik::apptest {

class CountingHotKey : public HotKeyPlatform {
public:
    void installHandler(std::function<void()> pressed) override {
        ++handlersInstalled;
        this->pressed = std::move(pressed);
    }
    bool grabKey() override {
        ++grabs;
        held = grants;
        return grants;
    }
    void releaseKey() override {
        ++releases;
        held = false;
    }

    int handlersInstalled = 0;
    int grabs = 0;
    int releases = 0;
    bool held = false;
    bool grants = true;
    std::function<void()> pressed;
};

// Answers the model's store probes without the network (reachable unless told otherwise) and
// records what was asked; held probes wait until released. Probes run on background threads.
class FakeStoreProbes {
public:
    StoreConnectivity::Status operator()(GameStore store) {
        std::unique_lock lock(mutex_);
        asked_.push_back(store);
        released_.wait(lock, [&] { return !held_; });
        const auto answer = answers_.find(store);
        return answer == answers_.end() ? StoreConnectivity::Status::reachable : answer->second;
    }
    void answer(GameStore store, StoreConnectivity::Status status) {
        std::lock_guard lock(mutex_);
        answers_[store] = status;
    }
    void hold(bool on) {
        {
            std::lock_guard lock(mutex_);
            held_ = on;
        }
        released_.notify_all();
    }
    std::vector<GameStore> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<GameStore, StoreConnectivity::Status> answers_;
    std::vector<GameStore> asked_;
    bool held_ = false;
};

struct TestServices {
    std::shared_ptr<CountingHotKey> hotKey = std::make_shared<CountingHotKey>();
    bool active = true;
    std::vector<OpenPanelRequest> panelRequests;
    std::optional<std::vector<std::filesystem::path>> panelAnswer;
    std::vector<QString> savePanelNames;
    std::optional<std::filesystem::path> savePanelAnswer;
    std::vector<QString> folderPrompts;
    std::optional<std::filesystem::path> folderAnswer;
    // The model's clock when set; the system clock otherwise.
    std::optional<Date> clock;
    std::shared_ptr<FakeStoreProbes> storeProbes = std::make_shared<FakeStoreProbes>();
    // Store probes go through the core's real check instead (tests point it at a loopback server).
    bool realStoreProbes = false;

    AppModelServices make() {
        AppModelServices services;
        services.isApplicationActive = [this] { return active; };
        services.startsRefreshTimer = false;
        services.hotKey = hotKey;
        services.openPanel = [this](const OpenPanelRequest& request) {
            panelRequests.push_back(request);
            return panelAnswer;
        };
        services.savePanel = [this](const QString& name) {
            savePanelNames.push_back(name);
            return savePanelAnswer;
        };
        services.folderPanel = [this](const QString& prompt) {
            folderPrompts.push_back(prompt);
            return folderAnswer;
        };
        services.now = [this] { return clock ? *clock : Date::now(); };
        if (!realStoreProbes)
            services.checkStore = [probes = storeProbes](GameStore store) { return (*probes)(store); };
        return services;
    }
};

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A runtime under `root` whose `wine` and `wineserver` are scripts that succeed at once: an
// environment's set-up ends without any Wine running.
inline WineRuntime quietRuntime(const std::filesystem::path& root) {
    for (const char* tool : {"wine", "wineserver"}) {
        writeText(root / "bin" / tool, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(root / "bin" / tool, std::filesystem::perms::owner_all);
    }
    return WineBackend().makeRuntime(RuntimeKind::custom, root / "bin" / "wine", root);
}

inline Game makeGame(const std::string& name, std::optional<Uuid> prefixID = std::nullopt) {
    return Game(Uuid::random(), name, "/games/" + name, name + ".exe", prefixID);
}

// A started /bin/sh session running the script.
inline std::shared_ptr<LaunchSession> startShell(const std::string& script) {
    auto session = LaunchSession::create(LaunchCommand("/bin/sh", {"-c", script}, {}, std::nullopt, false));
    session->start();
    return session;
}

// While it lives, no file of this process can grow: every write of stored data fails, reads work.
class NoFileWrites {
public:
    NoFileWrites() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileWrites() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    NoFileWrites(const NoFileWrites&) = delete;
    NoFileWrites& operator=(const NoFileWrites&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Waits, turning the event loop, until the condition holds or the seconds have passed.
template <class Condition> bool waitFor(Condition condition, int seconds = 20) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A model on a temporary home that has not accepted the terms, with injectable services.
struct ModelFixture {
    TemporaryHome home;
    TestServices services;
    std::unique_ptr<AppModel> model;

    ModelFixture() {
        SystemPaths::setAcceptedTermsRecordOverride(std::filesystem::path("/nonexistent/record"));
        model = std::make_unique<AppModel>(services.make());
    }
    std::filesystem::path dir() const { return std::filesystem::path(home.path().toStdString()); }
};

} // namespace nuvik::apptest
