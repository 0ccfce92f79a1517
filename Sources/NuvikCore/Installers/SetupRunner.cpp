/*
 * Carries out the setup in order (Mac check, Rosetta 2, game engine, components) and tells a
 * consumer how each step stands. run works on the calling thread and hands its states to a
 * Reporter, whose own thread calls the consumer with one update at a time. report waits until its
 * state has been handled, while post returns at once and serves the installers' progress
 * callbacks. The queue, the counters and the set of finished steps are shared under one lock.
 * currentStates describes the same steps without installing anything.
 */
#include "NuvikCore/Installers/SetupRunner.h"

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Installers/SystemCheck.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Wine/GraphicsBackend.h"

namespace nuvik {

SetupRunner::Reporter::Reporter(Send send) : send_(std::move(send)) {
    // Started in the body, when the members exist, because deliver uses the lock, the queue and
    // send_ at once.
    worker_ = std::thread([this] { deliver(); });
}

// Updates still queued are delivered before the join returns, since deliver stops only on an empty
// queue. The last owner must not let go on the worker thread itself, which cannot join itself.
SetupRunner::Reporter::~Reporter() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

std::uint64_t SetupRunner::Reporter::enqueue(Step step, State state) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock_);
        queue_.push_back({step, std::move(state)});
        // Tickets count from 1 in queue order, and handled_ counts the updates dealt with, so
        // ticket n is done once handled_ reaches n.
        ticket = ++queued_;
    }
    changed_.notify_all();
    return ticket;
}

// The queue is served in order, so updates posted earlier have been handled as well when this
// returns: after two posts, a report gets ticket 3 and waits for handled_ to reach 3. The consumer
// must not call it, because the worker would then wait for itself.
void SetupRunner::Reporter::report(Step step, State state) {
    const std::uint64_t ticket = enqueue(step, std::move(state));
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return handled_ >= ticket; });
}

void SetupRunner::Reporter::post(Step step, State state) { enqueue(step, std::move(state)); }

// A step is listed from just before its final state is sent, so the consumer may not have seen
// that state yet.
std::set<SetupRunner::Step> SetupRunner::Reporter::finished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

void SetupRunner::Reporter::deliver() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
        // Stopping alone does not end the loop; the worker leaves when nothing is queued any more.
        if (queue_.empty())
            return;
        Update update = std::move(queue_.front());
        queue_.pop_front();
        // The test and the insertion happen before the consumer runs, and only this thread calls it, so
        // nothing queued after a final state can overtake it or follow it to the consumer.
        bool forward = true;
        if (update.state.isFinal()) {
            // A late "Unpacking" that arrives after the engine step is done is dropped by the next
            // branch. A second final state for the same step is still forwarded.
            finished_.insert(update.step);
        } else if (finished_.contains(update.step)) {
            forward = false;
        }
        if (forward) {
            // The lock is released for the call, so other threads can go on queueing while a slow
            // consumer works and the consumer may call post or finished.
            guard.unlock();
            try {
                send_(update.step, update.state);
            } catch (...) {
                // A consumer that throws must not stop the updates of the rest of the run.
            }
            guard.lock();
        }
        // Dropped updates count too, as do those whose consumer threw; otherwise a report waiting
        // for that ticket would never return.
        ++handled_;
        changed_.notify_all();
    }
}

namespace {

using Step = SetupRunner::Step;
using State = SetupRunner::State;

constexpr const char* needsSupportedMac = "Needs a supported Mac.";
constexpr const char* needsEngine = "Needs the game engine.";
constexpr const char* notNeededOnIntel = "Not needed on Intel Macs";
constexpr const char* rosettaInstalled = "Installed";
constexpr const char* noComponentDownloads = "Component downloads are not available in this build.";

std::string installedText(const std::string& name) { return "Installed: " + name; }

} // namespace

SetupRunner::SetupRunner(WineBackend backend, std::filesystem::path runtimesDirectory, std::filesystem::path downloads,
                         std::optional<URL> componentsURL, bool installRosetta)
    : SetupRunner(std::move(backend), std::move(runtimesDirectory), std::move(downloads), std::move(componentsURL),
                  installRosetta, Services{}) {}

SetupRunner::SetupRunner(WineBackend backend, std::filesystem::path runtimesDirectory, std::filesystem::path downloads,
                         std::optional<URL> componentsURL, bool installRosetta, Services services)
    : backend(std::move(backend)), runtimesDirectory(std::move(runtimesDirectory)), downloads(std::move(downloads)),
      componentsURL(std::move(componentsURL)), installRosetta(installRosetta), services(std::move(services)) {}

// Discovery runs again on every call and nothing is cached, which lets run find an engine that was
// installed a moment before.
std::optional<WineRuntime> SetupRunner::gameEngine() const { return backend.gameEngine(backend.discoverRuntimes()); }

// Rethrows the stored exception to sort it by type, so the pointer must not be null; the callers
// pass std::current_exception() from inside a catch block.
std::string SetupRunner::message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NuvikError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The operation couldn\u2019t be completed.";
    }
}

SetupRunner::State SetupRunner::macState() const {
    const auto free = SystemCheck::freeBytes(runtimesDirectory);
    // Free space that cannot be determined does not fail the step; it is just left out of the
    // text. Exactly the required amount is enough.
    if (free && *free < SystemCheck::requiredFreeBytes) {
        return State::failed("Only " + SystemCheck::gigabytes(*free) + " free. Nuvik needs about " +
                             SystemCheck::gigabytes(SystemCheck::requiredFreeBytes) +
                             ": free up some space, then try again.");
    }
    std::string text = SystemCheck::isAppleSilicon() ? "Apple silicon" : HostWords::string("Intel");
    text += ", " + SystemCheck::macOSVersion();
    if (free)
        text += ", " + SystemCheck::gigabytes(*free) + " free";
    return State::done(std::move(text));
}

// Shows waiting where run would have work to do. Unlike run, it looks at the later steps even when
// the Mac check fails.
std::map<SetupRunner::Step, SetupRunner::State> SetupRunner::currentStates() const {
    std::map<Step, State> states;
    states[Step::mac] = macState();
    if (!SystemCheck::isAppleSilicon()) {
        states[Step::rosetta] = State::done(HostWords::string(notNeededOnIntel));
    } else if (Rosetta::isInstalled(services.rosetta)) {
        states[Step::rosetta] = State::done(rosettaInstalled);
    } else {
        states[Step::rosetta] = State::waiting();
    }
    if (const auto engine = gameEngine()) {
        states[Step::engine] = State::done(installedText(engine->displayName()));
        // Without a componentsReady service the components count as not ready.
        const bool ready = services.componentsReady && services.componentsReady(*engine, downloads);
        states[Step::components] = ready ? State::done("Downloaded and checked") : State::waiting();
    } else {
        states[Step::engine] = State::waiting();
        states[Step::components] = State::waiting();
    }
    return states;
}

// The engine found at the start is the fallback: with no download address, an unreachable manifest
// or an empty list, the step is still done if one is installed. A failed installation is reported
// as failed even then.
SetupRunner::State SetupRunner::runEngineStep(const std::shared_ptr<Reporter>& reporter) const {
    const auto installed = gameEngine();
    if (!HostInfo::isMac()) {
        // No engine package exists for this system: the step confirms the Wine that discovery found.
        if (installed)
            return State::done(installedText(installed->displayName()));
        return State::failed(std::string(noWineFound));
    }
    if (!componentsURL) {
        if (installed)
            return State::done(installedText(installed->displayName()));
        return State::failed("This copy of Nuvik has no download address for the game engine. Use Install from "
                             "Package File\u2026 in Setup.");
    }
    // Reported before the request, which may take a while, so the consumer sees that the step has
    // begun.
    reporter->report(Step::engine, State::working("Checking for the latest game engine\u2026"));

    ComponentManifest manifest;
    try {
        manifest = services.fetchManifest(*componentsURL);
    } catch (...) {
        if (installed)
            return State::done(installedText(installed->displayName()) + ". Could not check for updates.");
        return State::failed(message(std::current_exception()));
    }
    if (manifest.runtimes.empty()) {
        if (installed)
            return State::done(installedText(installed->displayName()));
        return State::failed("The download list has no game engine in it.");
    }
    // Later packages are never considered.
    const RuntimePackage& package = manifest.runtimes.front();

    try {
        // By id alone: a newer package published under the same id is not installed by the setup.
        if (services.installedMarkers(runtimesDirectory).contains(package.id))
            return State::done(installedText(package.name));
        // Progress is posted, never awaited, so a slow consumer cannot hold up the installation.
        services.installEngine(package, runtimesDirectory, downloads / "runtimes",
                               [reporter](double fraction, const std::string& text) {
                                   reporter->post(Step::engine, State::working(text, fraction));
                               });
        return State::done(installedText(package.name));
    } catch (...) {
        return State::failed(message(std::current_exception()));
    }
}

// Blocks until the steps are through. Each step ends in a final state, and a failed Rosetta or
// engine step does not by itself stop the next one.
void SetupRunner::run(const Update& update) const {
    // Progress callbacks hold the reporter too, so it outlives any that arrive late.
    const auto reporter = std::make_shared<Reporter>(update);

    const State mac = macState();
    reporter->report(Step::mac, mac);
    if (mac.kind != State::Kind::done) {
        // The remaining steps get a final state too, so none is left looking unfinished.
        for (Step step : allCases<Step>()) {
            if (step != Step::mac)
                reporter->report(step, State::skipped(HostWords::string(needsSupportedMac)));
        }
        return;
    }

    if (!SystemCheck::isAppleSilicon()) {
        reporter->report(Step::rosetta, State::done(HostWords::string(notNeededOnIntel)));
    } else if (Rosetta::isInstalled(services.rosetta)) {
        reporter->report(Step::rosetta, State::done(rosettaInstalled));
    } else if (installRosetta) {
        reporter->report(Step::rosetta, State::working("Installing Rosetta 2 from Apple\u2026"));
        try {
            Rosetta::install(services.rosetta);
            reporter->report(Step::rosetta, State::done(rosettaInstalled));
        } catch (...) {
            reporter->report(Step::rosetta, State::failed(message(std::current_exception())));
        }
    } else {
        reporter->report(Step::rosetta, State::failed("Not installed. The game engine needs it."));
    }

    reporter->report(Step::engine, runEngineStep(reporter));

    // Discovered anew, so an engine installed by the step before is found.
    const auto engine = gameEngine();
    // An engine found here is enough even if the step before failed, for instance when an update
    // could not be installed over an older one.
    if (!engine) {
        reporter->report(Step::components, State::skipped(needsEngine));
        return;
    }
    reporter->report(Step::components, State::working("Checking\u2026"));
    if (!services.fetchComponents) {
        reporter->report(Step::components, State::failed(noComponentDownloads));
        return;
    }
    try {
        services.fetchComponents(*engine, downloads, [reporter](const std::string& text) {
            // A text that arrives after the final state below is dropped by the reporter, so it
            // cannot put the step back to working.
            reporter->post(Step::components, State::working(text));
        });
        reporter->report(Step::components, State::done("Visual C++ and .NET support are ready for your games"));
    } catch (...) {
        reporter->report(Step::components, State::failed(message(std::current_exception())));
    }
}

} // namespace nuvik
