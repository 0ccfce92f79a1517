/*
 * Runs self-update as a state machine held in state_. The public steps look at the current kind,
 * publish a new state through setState and hand the slow core call to runInBackground, whose
 * second function turns the outcome into the next state. A check can lead to available, and
 * install then goes through downloading and installing to relaunch and quit, while downloadArchive
 * stops at downloaded. The background functions work on copied values, and only the completions,
 * tied to lifetime_, touch the object itself.
 */
#include "NuvikApp/Model/Updater.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

#include <unistd.h>

#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Model/BackgroundWork.h"
#include "NuvikApp/Model/ModelLifetime.h"
#include "NuvikApp/Model/ProgressRelay.h"
#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik {

namespace {

using Kind = Updater::State::Kind;

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> out;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys())
        out[key.toStdString()] = environment.value(key).toStdString();
    return out;
}

} // namespace

Updater::Services Updater::Services::standard() {
    Services services;
    services.currentVersion = [] { return appVersionString(); };
    services.environment = processEnvironment;
    services.bundleLocation = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    // Dividing by 1000.0 keeps the fraction, so 1500 ms becomes 1.5 s; the stored check time uses
    // the same unit.
    services.now = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    // A missing key reads as 0, which checkIfDue takes as no earlier check.
    services.readLastCheck = [] { return QSettings().value(lastCheckKey, 0.0).toDouble(); };
    services.writeLastCheck = [](double value) { QSettings().setValue(lastCheckKey, value); };
    services.replace = [](const std::filesystem::path& newApp, const std::filesystem::path& current) {
        return AppUpdate::install(newApp, current);
    };
    services.relaunch = [](const std::filesystem::path& app, pid_t processID) { AppUpdate::relaunch(app, processID); };
    services.quit = [] { QCoreApplication::quit(); };
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt returns an empty string when it cannot determine the location, so the home folder stands
    // in.
    if (downloads.isEmpty())
        downloads = QDir::homePath();
    services.archiveFolder = std::filesystem::path(downloads.toStdString());
    return services;
}

Updater::Updater(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), lifetime_(std::make_shared<ModelLifetime>(this)) {}

// Ended before the members go: a completion holds a bare `this`, and tasks posted after this point
// are dropped.
Updater::~Updater() { lifetime_->end(); }

// The application object must exist before the first call, because standard() asks for its folder
// and it becomes the parent that deletes the updater.
Updater& Updater::shared() {
    static Updater* instance = new Updater(Services::standard(), QCoreApplication::instance());
    return *instance;
}

// States are compared field by field: a repeated fraction of 0.25 emits nothing, while a move to
// 0.26 does.
void Updater::setState(State state) {
    if (state == state_)
        return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

// The states needsNewerMacOS and downloaded hold a release too but give nothing here. A failed
// check carries none, so failed can also come back empty.
std::optional<AppRelease> Updater::pendingRelease() const {
    switch (state_.kind) {
    case Kind::available:
    case Kind::downloading:
    case Kind::installing:
    case Kind::failed:
        return state_.release;
    default:
        return std::nullopt;
    }
}

bool Updater::canReplace() const { return AppUpdate::canReplace(services_.bundleLocation); }

bool Updater::stopsAtArchive() { return !HostInfo::isMac(); }

void Updater::checkIfDue(const AppModel& model) {
    if (!model.settings().checkForUpdates)
        return;
    const auto environment = services_.environment();
    if (environment.contains(snapshotVariable))
        return;
    const double last = services_.readLastCheck();
    const double now = services_.now();
    // A stored time of 0 skips the wait. Otherwise the elapsed seconds count: last 1000 and now
    // 1500 give 500, which is compared with the interval.
    if (last > 0 && now - last < static_cast<double>(AppUpdate::interval.count()))
        return;
    // Counted before the request, so a check that fails still is the day's check.
    services_.writeLastCheck(now);
    if (state_.kind != Kind::idle)
        return;
    const std::string version = services_.currentVersion().toStdString();
    const URL feed = AppUpdate::feedURL(environment);
    runInBackground(
        lifetime_, [version, feed] { return AppUpdate::check(version, feed); },
        [this](Outcome<AppUpdate::Result>& outcome) {
            // An automatic check fails silently; only the manual one shows its error.
            if (outcome.failed())
                return;
            const auto* available = std::get_if<AppUpdate::Available>(&outcome.get());
            // A late answer never replaces what a manual check or an install showed meanwhile.
            if (available && state_.kind == Kind::idle)
                setState(State::available(available->release));
        });
}

void Updater::check() {
    // Kinds such as available, downloaded or failed do not block a manual check, and checking
    // replaces them.
    if (state_.kind == Kind::checking || state_.kind == Kind::downloading || state_.kind == Kind::installing)
        return;
    setState(State::checking());
    const std::string version = services_.currentVersion().toStdString();
    const URL feed = AppUpdate::feedURL(services_.environment());
    runInBackground(
        lifetime_, [version, feed] { return AppUpdate::check(version, feed); },
        [this](Outcome<AppUpdate::Result>& outcome) {
            if (outcome.failed()) {
                setState(State::failed(AppModel::errorMessage(outcome.error()), std::nullopt));
                return;
            }
            // The last branch takes whatever alternative is left, so a new one added to
            // AppUpdate::Result would land there and be shown as needsNewerMacOS if it has a
            // release member.
            std::visit(
                [this](const auto& result) {
                    using R = std::decay_t<decltype(result)>;
                    if constexpr (std::is_same_v<R, AppUpdate::UpToDate>)
                        setState(State::upToDate(result.latest));
                    else if constexpr (std::is_same_v<R, AppUpdate::Available>)
                        setState(State::available(result.release));
                    else
                        setState(State::needsNewerMacOS(result.release));
                },
                outcome.get());
        });
}

void Updater::install(const AppRelease& release, const std::optional<QString>& refusal) {
    // One install at a time: a second request while one runs changes nothing.
    if (state_.kind == Kind::downloading || state_.kind == Kind::installing)
        return;
    // Tested after the check for a running download, so a refused request cannot overwrite that
    // download's state.
    if (refusal) {
        setState(State::failed(*refusal, release));
        return;
    }
    setState(State::downloading(release, 0));
    // The kind is tested again for each report, so one that arrives after another state was shown
    // does not bring downloading back.
    ProgressRelay<double> relay(lifetime_, [this](const double& fraction) {
        if (state_.kind == Kind::downloading && state_.release)
            setState(State::downloading(*state_.release, fraction));
    });
    const std::string version = services_.currentVersion().toStdString();
    runInBackground(
        lifetime_,
        [release, version, progress = relay.poster()] {
            return AppUpdate::download(release, version, [progress](double f) { progress(f); });
        },
        [this, release, relay](Outcome<std::filesystem::path>& outcome) {
            // Closed before the outcome is handled. The copy captured here shares its state with
            // the poster, so a queued report of 0.9 is dropped and cannot follow failed or
            // installing.
            relay.close();
            if (outcome.failed()) {
                setState(State::failed(AppModel::errorMessage(outcome.error()), release));
                return;
            }
            finishInstall(release, outcome.get());
        });
}

void Updater::downloadArchive(const AppRelease& release) {
    // The same guard as in install, so the two kinds of download also exclude each other.
    if (state_.kind == Kind::downloading || state_.kind == Kind::installing)
        return;
    setState(State::downloading(release, 0));
    ProgressRelay<double> relay(lifetime_, [this](const double& fraction) {
        if (state_.kind == Kind::downloading && state_.release)
            setState(State::downloading(*state_.release, fraction));
    });
    runInBackground(
        lifetime_,
        [release, folder = services_.archiveFolder, progress = relay.poster()] {
            return AppUpdate::downloadArchive(release, folder, [progress](double f) { progress(f); });
        },
        [this, release, relay](Outcome<std::filesystem::path>& outcome) {
            relay.close();
            if (outcome.failed()) {
                setState(State::failed(AppModel::errorMessage(outcome.error()), release));
                return;
            }
            setState(State::downloaded(release, outcome.get()));
        });
}

void Updater::finishInstall(const AppRelease& release, const std::filesystem::path& prepared) {
    // Follows downloading within the same completion, so the guards in install and check see no
    // gap between the two kinds.
    setState(State::installing(release));
    const std::filesystem::path current = services_.bundleLocation;
    runInBackground(
        lifetime_, [replace = services_.replace, prepared, current] { replace(prepared, current); },
        [this, release, current](Outcome<Done>& outcome) {
            if (outcome.failed()) {
                setState(State::failed(AppModel::errorMessage(outcome.error()), release));
                return;
            }
            // This runs in the completion, outside the background call whose errors arrive in the
            // outcome, so an exception has to be caught here. The replacement has already finished
            // by then; returning early skips quit and keeps this process running.
            try {
                services_.relaunch(current, ::getpid());
            } catch (...) {
                setState(State::failed(AppModel::errorMessage(std::current_exception()), release));
                return;
            }
            services_.quit();
        });
}

} // namespace nuvik
