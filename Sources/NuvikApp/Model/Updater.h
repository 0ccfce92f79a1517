// The application side of self-update: the daily and manual checks and the install road (download,
// verify, replace, relaunch, quit; off the Mac: download and verify only), turned into one published
// state. The network, file and
// verification work is the core's; every failure ends in a state, nothing throws.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "NuvikCore/Installers/AppUpdate.h"

namespace nuvik {

class AppModel;
class ModelLifetime;

class Updater : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind {
            idle,
            checking,
            upToDate,
            available,
            needsNewerMacOS,
            downloading,
            installing,
            downloaded,
            failed
        };

        Kind kind = Kind::idle;
        // upToDate: the newest published version.
        std::string latest;
        // available, needsNewerMacOS, downloading, installing, downloaded; failed when an install of it
        // failed.
        std::optional<AppRelease> release;
        // downloading: the share done, 0 to 1.
        double fraction = 0;
        // failed: the sentence shown.
        QString message;
        // downloaded: the verified archive.
        std::filesystem::path archive;

        static State idle() { return {}; }
        static State checking() { return {Kind::checking, {}, {}, 0, {}}; }
        static State upToDate(std::string latest) { return {Kind::upToDate, std::move(latest), {}, 0, {}}; }
        static State available(AppRelease r) { return {Kind::available, {}, std::move(r), 0, {}}; }
        static State needsNewerMacOS(AppRelease r) { return {Kind::needsNewerMacOS, {}, std::move(r), 0, {}}; }
        static State downloading(AppRelease r, double fraction) {
            return {Kind::downloading, {}, std::move(r), fraction, {}};
        }
        static State installing(AppRelease r) { return {Kind::installing, {}, std::move(r), 0, {}}; }
        static State downloaded(AppRelease r, std::filesystem::path archive) {
            return {Kind::downloaded, {}, std::move(r), 0, {}, std::move(archive)};
        }
        static State failed(QString message, std::optional<AppRelease> r) {
            return {Kind::failed, {}, std::move(r), 0, std::move(message)};
        }

        bool operator==(const State&) const = default;
    };

    // What the updater takes from its surroundings; tests replace the clock, the stored check time,
    // the application's place and the steps that would end the process.
    struct Services {
        std::function<QString()> currentVersion;
        std::function<std::map<std::string, std::string>()> environment;
        // The running application's folder (the one holding the `nuvik` program).
        std::filesystem::path bundleLocation;
        // Seconds since 1970.
        std::function<double()> now;
        // The time of the last automatic check (0 when none); kept in the user's preferences.
        std::function<double()> readLastCheck;
        std::function<void(double)> writeLastCheck;
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path& newApp,
                                                           const std::filesystem::path& current)>
            replace;
        std::function<void(const std::filesystem::path& app, pid_t processID)> relaunch;
        // The orderly quit of the application.
        std::function<void()> quit;
        // Where a release's archive is kept off the Mac: the user's downloads folder.
        std::filesystem::path archiveFolder;

        static Services standard();
    };

    explicit Updater(Services services, QObject* parent = nullptr);
    ~Updater() override;

    // The one instance, made on first use with the standard services.
    static Updater& shared();

    const State& state() const { return state_; }
    // The release of available, downloading and installing, and the one a failed install carries.
    std::optional<AppRelease> pendingRelease() const;
    const Services& services() const { return services_; }
    // Whether the running copy can replace itself where it is; asked afresh on each call.
    bool canReplace() const;
    // Off the Mac an update ends with its verified archive: nothing is replaced or restarted.
    static bool stopsAtArchive();

    // The once-a-day check: only ever publishes `available`, and only while nothing else happened.
    void checkIfDue(const AppModel& model);
    // The manual check; ignored while a check, download or install is under way.
    void check();
    // Download, verify, replace, relaunch and quit. `refusal` (games or installs still running) ends
    // in `failed` with that message and the release, before anything is downloaded; a second install
    // while one downloads or installs returns at once.
    void install(const AppRelease& release, const std::optional<QString>& refusal);
    // Downloads the release's archive into the archive folder and checks it: `downloaded` with its
    // place, or `failed` with the release. Nothing running needs to stop for it.
    void downloadArchive(const AppRelease& release);

    // Shows a state without running anything: the screenshot tour and the window's tests use it.
    void present(State state) { setState(std::move(state)); }

    static constexpr const char* lastCheckKey = "lastUpdateCheck";
    static constexpr const char* snapshotVariable = "NUVIK_SNAPSHOT_DIR";

Q_SIGNALS:
    void stateChanged();

private:
    void setState(State state);
    void finishInstall(const AppRelease& release, const std::filesystem::path& prepared);

    Services services_;
    std::shared_ptr<ModelLifetime> lifetime_;
    State state_;
};

} // namespace nuvik
