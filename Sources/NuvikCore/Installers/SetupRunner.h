// The one-click setup: it checks the Mac, makes sure Rosetta 2 is present, installs or confirms the
// game engine (off the Mac: confirms the Wine that discovery finds) and downloads the Windows
// component installers that games need later. Also its steps, the state each step is in, and the
// reporter through which every state change of one run reaches the caller.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/URL.h"
#include "NuvikCore/Installers/ComponentDownloads.h"
#include "NuvikCore/Installers/ComponentManifest.h"
#include "NuvikCore/Installers/Rosetta.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

class SetupRunner {
public:
    // In the order the setup runs them and the wizard shows them.
    enum class Step { mac, rosetta, engine, components };

    struct State {
        enum class Kind { working, done, failed, skipped, waiting };

        Kind kind = Kind::waiting;
        // What is happening, the summary, the reason; empty for waiting.
        std::string text;
        // Working only: the share done, from 0 to 1, when known.
        std::optional<double> fraction;

        static State working(std::string text, std::optional<double> fraction = std::nullopt) {
            return {Kind::working, std::move(text), fraction};
        }
        static State done(std::string text) { return {Kind::done, std::move(text), std::nullopt}; }
        static State failed(std::string text) { return {Kind::failed, std::move(text), std::nullopt}; }
        static State skipped(std::string text) { return {Kind::skipped, std::move(text), std::nullopt}; }
        static State waiting() { return {}; }

        // Done or skipped. A failed step is not finished, although the reporter treats failed as final.
        bool isFinished() const { return kind == Kind::done || kind == Kind::skipped; }
        // Done, failed or skipped: no progress for the step is shown after it.
        bool isFinal() const { return kind == Kind::done || kind == Kind::failed || kind == Kind::skipped; }

        bool operator==(const State&) const = default;
    };

    // Hands every state change of one run to its consumer, one at a time and in the order the changes
    // were handed in. Once a step has a final state, later working and waiting updates for it are
    // dropped; a second final state still goes through. The consumer is called on the reporter's own
    // thread and must not report to the same reporter.
    class Reporter {
    public:
        using Send = std::function<void(Step, const State&)>;

        explicit Reporter(Send send);
        // Delivers what is still queued, then stops its thread.
        ~Reporter();
        Reporter(const Reporter&) = delete;
        Reporter& operator=(const Reporter&) = delete;

        // Returns once the update has been handed to the consumer and the consumer has returned, or
        // once it has been dropped.
        void report(Step step, State state);
        // Queues the update and returns at once, so progress never waits for the consumer.
        void post(Step step, State state);

        // The steps that have reached a final state.
        std::set<Step> finished() const;

    private:
        struct Update {
            Step step;
            State state;
        };

        std::uint64_t enqueue(Step step, State state);
        void deliver();

        Send send_;
        mutable std::mutex lock_;
        std::condition_variable changed_;
        std::deque<Update> queue_;
        std::set<Step> finished_;
        std::uint64_t queued_ = 0;
        std::uint64_t handled_ = 0;
        bool stopping_ = false;
        std::thread worker_;
    };

    using Update = std::function<void(Step, const State&)>;
    // A status text, before each component download starts.
    using ComponentProgress = std::function<void(const std::string& text)>;

    // What the steps call on. The standard values are the real installers; tests put in their own to
    // drive every outcome.
    struct Services {
        Rosetta::System rosetta = Rosetta::System::host();
        std::function<ComponentManifest(const URL& address)> fetchManifest = RuntimeInstaller::fetchManifest;
        std::function<std::map<std::string, RuntimeInstaller::Marker>(const std::filesystem::path& runtimes)>
            installedMarkers = RuntimeInstaller::installedMarkers;
        std::function<std::filesystem::path(const RuntimePackage& package, const std::filesystem::path& runtimes,
                                            const std::filesystem::path& downloads,
                                            const RuntimeInstaller::Progress& progress)>
            installEngine = RuntimeInstaller::install;
        // Whether every Windows component installer the runtime needs is downloaded and verified.
        std::function<bool(const WineRuntime& runtime, const std::filesystem::path& downloads)> componentsReady =
            [](const WineRuntime& runtime, const std::filesystem::path& downloads) {
                return ComponentDownloads::missing(runtime, downloads).empty();
            };
        // Downloads and verifies the missing component installers; throws what failed.
        std::function<void(const WineRuntime& runtime, const std::filesystem::path& downloads,
                           const ComponentProgress& progress)>
            fetchComponents = ComponentDownloads::fetch;
    };

    // Its managed-runtimes folder is `runtimesDirectory`, so an engine installed there is discovered.
    WineBackend backend;
    // The engine is installed here, its package markers are read here, and free space is measured here.
    std::filesystem::path runtimesDirectory;
    // Engine archives go to its "runtimes" folder, component installers to their own folders in it.
    std::filesystem::path downloads;
    std::optional<URL> componentsURL;
    // Whether the run may install Rosetta 2 when it is missing.
    bool installRosetta = false;
    Services services;

    // With the standard services.
    SetupRunner(WineBackend backend, std::filesystem::path runtimesDirectory, std::filesystem::path downloads,
                std::optional<URL> componentsURL, bool installRosetta);
    SetupRunner(WineBackend backend, std::filesystem::path runtimesDirectory, std::filesystem::path downloads,
                std::optional<URL> componentsURL, bool installRosetta, Services services);

    // The engine step's failure off the Mac, where the engine is a Wine installed on the system.
    static constexpr std::string_view noWineFound =
        "No Wine that runs 64-bit programs was found. Install one, then choose Check Again.";

    // The first discovered runtime that is the game engine (WineBackend::isGameEngine); discovers anew.
    std::optional<WineRuntime> gameEngine() const;

    // What each step would find, without installing, downloading or fetching anything. Holds all four
    // steps. May take seconds: it discovers runtimes and checks downloaded installers.
    std::map<Step, State> currentStates() const;

    // The setup itself: the steps in order, each one's final state handed to `update` (and `update`
    // returned) before the next starts. Never fails; a failure becomes its step's failed state. Blocks
    // while Apple's installer, downloads and unpacking run.
    void run(const Update& update) const;

private:
    State macState() const;
    // Returns the engine's final state; reports its progress on the way.
    State runEngineStep(const std::shared_ptr<Reporter>& reporter) const;
    // The user-facing text of an error: NuvikError's message, else the error's own description.
    static std::string message(const std::exception_ptr& error);
};

template <> struct EnumTraits<SetupRunner::Step> {
    static constexpr std::pair<SetupRunner::Step, std::string_view> raw[] = {
        {SetupRunner::Step::mac, "mac"},
        {SetupRunner::Step::rosetta, "rosetta"},
        {SetupRunner::Step::engine, "engine"},
        {SetupRunner::Step::components, "components"},
    };
};

} // namespace nuvik
