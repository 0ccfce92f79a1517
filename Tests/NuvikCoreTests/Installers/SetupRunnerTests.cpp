/*
 * Checks the setup run and its progress reporter against fakes of the host, Rosetta, the manifest,
 * the engine installer and the component downloads. The reporter is tested alone first, for order
 * of delivery, blocking, and the dropping of progress that comes after a final state. A fake setup
 * then builds a runner over temporary folders, collects each update the run sends and compares the
 * list with the expected states, while counters show which services were called. Settings go into
 * the fake before a runner is made from it, and a recorder has to outlive the reporter that writes
 * to it. The last fixtures replace parts of the fake with the machine's own host readings, or with
 * the real fetch and installer against a loopback server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Installers/SetupRunner.h"
#include "Support/HostInfoScope.h"
#include "Support/LoopbackServer.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using Step = SetupRunner::Step;
using State = SetupRunner::State;
using test::HostInfoScope;
using test::TempDir;
using test::writeFile;

// One delivered report. The defaulted comparison covers step, kind, text and fraction, so lists of
// updates can be compared whole. Fractions are compared exactly, which suits the values used here:
// 0.5 and 0.25 have exact binary forms.
struct Update {
    Step step;
    State state;
    bool operator==(const Update&) const = default;
};

// Lets GoogleTest print an update when a comparison fails. It has to stay in the namespace of
// Update, because it is found by argument-dependent lookup. The fraction is left out when absent,
// so a state without one reads differently from one at 0.
std::ostream& operator<<(std::ostream& out, const Update& u) {
    out << rawValue(u.step) << ":" << static_cast<int>(u.state.kind) << ":" << u.state.text;
    if (u.state.fraction)
        out << ":" << *u.state.fraction;
    return out;
}

// The consumer of a run: records every update it is handed, from whatever thread.
struct Recorder {
    // Guards updates, since the reporter may call the consumer from another thread while the test
    // reads.
    std::mutex lock;
    std::vector<Update> updates;

    // The returned callable holds a bare pointer to this recorder, so the recorder must be
    // declared before the reporter that uses it and be destroyed after it.
    SetupRunner::Reporter::Send send() {
        return [this](Step step, const State& state) {
            std::lock_guard guard(lock);
            updates.push_back({step, state});
        };
    }
    // Returns a copy made under the lock, so the caller can walk the list while later updates are
    // still being added.
    std::vector<Update> taken() {
        std::lock_guard guard(lock);
        return updates;
    }
};

TEST(SetupRunnerStep, RawValuesInRunOrder) {
    // Fixes the order as well as the members: the expected updates of a run further down follow
    // this same sequence.
    EXPECT_EQ(allCases<Step>(), (std::vector<Step>{Step::mac, Step::rosetta, Step::engine, Step::components}));
    EXPECT_EQ(rawValue(Step::mac), "mac");
    EXPECT_EQ(rawValue(Step::components), "components");
    EXPECT_EQ(fromRaw<Step>("components"), Step::components);
    EXPECT_EQ(fromRaw<Step>("engine"), Step::engine);
    // The lookup is case-sensitive: "Mac" is not "mac", and gives no value rather than a nearest
    // match.
    EXPECT_EQ(fromRaw<Step>("Mac"), std::nullopt);
    EXPECT_EQ(fromRaw<Step>(""), std::nullopt);
}

TEST(SetupRunnerState, FinishedAndEquality) {
    // Two different questions are asked of a state. isFinished holds for done and skipped, while
    // isFinal also holds for failed. A failed step is therefore over but not finished.
    EXPECT_TRUE(State::done("Installed").isFinished());
    EXPECT_TRUE(State::skipped("Needs a supported Mac.").isFinished());
    EXPECT_FALSE(State::failed("x").isFinished());
    EXPECT_FALSE(State::working("x", 0.5).isFinished());
    EXPECT_FALSE(State::waiting().isFinished());
    EXPECT_TRUE(State::failed("x").isFinal());
    EXPECT_FALSE(State::waiting().isFinal());

    // No fraction and a fraction of 0.0 are different states: the first has no measured progress,
    // the second has measured none yet.
    EXPECT_NE(State::working("a"), State::working("a", 0.0));
    EXPECT_EQ(State::working("a", 0.25), State::working("a", 0.25));
    EXPECT_NE(State::working("a", 0.25), State::working("a", 0.5));
    EXPECT_EQ(State::waiting(), State::waiting());
    EXPECT_NE(State::done("a"), State::failed("a"));
    EXPECT_NE(State::done("a"), State::skipped("a"));
    EXPECT_NE(State::done("a"), State::done("b"));
}

// Sends a list of updates through a reporter and compares what the consumer received. After a
// step's final state, later working or waiting states of that step are dropped, but a second final
// state still goes through. The rule is kept per step, so a failed mac step does not silence the
// engine step.
TEST(SetupRunnerReporter, DropsProgressAfterAStepsFinalState) {
    struct Case {
        const char* name;
        std::vector<Update> sent;
        std::vector<Update> delivered;
    };
    const Update engineDone{Step::engine, State::done("Installed: Engine")};
    const Update engineProgress{Step::engine, State::working("Unpacking…", 0.5)};
    const Update rosettaFailed{Step::rosetta, State::failed("Not installed.")};
    const Update rosettaWaiting{Step::rosetta, State::waiting()};
    const Update componentsDone{Step::components, State::done("a")};
    const Update componentsFailed{Step::components, State::failed("b")};
    const Update macFailed{Step::mac, State::failed("Only 1.0 GB free.")};
    const Update engineChecking{Step::engine, State::working("Checking…")};
    const Update engineSkipped{Step::engine, State::skipped("Needs a supported Mac.")};
    const Case cases[] = {
        {"progress after done", {engineDone, engineProgress}, {engineDone}},
        {"waiting after failed", {rosettaFailed, rosettaWaiting}, {rosettaFailed}},
        {"second final state", {componentsDone, componentsFailed}, {componentsDone, componentsFailed}},
        {"other steps unaffected", {macFailed, engineChecking}, {macFailed, engineChecking}},
        {"progress before final",
         {engineChecking, engineProgress, engineDone, engineProgress},
         {engineChecking, engineProgress, engineDone}},
        {"skipped is final", {engineSkipped, engineChecking}, {engineSkipped}},
    };
    // A new recorder and reporter for each case, because the reporter remembers which steps have
    // ended and would carry that into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        {
            // The inner scope ends the reporter before the recorder is read, so nothing can still
            // be on its way when the lists are compared.
            SetupRunner::Reporter reporter(recorder.send());
            for (const auto& u : c.sent)
                reporter.report(u.step, u.state);
        }
        EXPECT_EQ(recorder.taken(), c.delivered);
    }
}

// Despite its name, finished() collects the steps that reached a final state, failures included:
// mac is in the set after failing, though State::isFinished is false for it. The engine step is
// absent because it only reported work.
TEST(SetupRunnerReporter, RecordsFinishedSteps) {
    Recorder recorder;
    SetupRunner::Reporter reporter(recorder.send());
    EXPECT_TRUE(reporter.finished().empty());
    reporter.report(Step::engine, State::working("x"));
    reporter.report(Step::mac, State::failed("x"));
    reporter.report(Step::rosetta, State::skipped("x"));
    EXPECT_EQ(reporter.finished(), (std::set<Step>{Step::mac, Step::rosetta}));
}

// Holds the consumer on a future to tell the two calls apart: post has to return while the
// consumer is stuck, and report has to stay blocked until its own state was delivered.
TEST(SetupRunnerReporter, ReportWaitsForTheConsumerAndPostDoesNot) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> consumed{0};
    // The consumer uses released and consumed by reference. Both are declared before the reporter,
    // so they still exist while its destructor finishes delivering.
    SetupRunner::Reporter reporter([&](Step, const State&) {
        released.wait();
        ++consumed;
    });
    // The consumer is blocked, yet posting returns at once.
    reporter.post(Step::engine, State::working("a", 0.1));
    reporter.post(Step::engine, State::working("b", 0.2));
    // The count goes up after the wait, so it stays 0 until release is set, even if the consumer
    // has already been entered with the first update.
    EXPECT_EQ(consumed.load(), 0);

    // The async policy is needed. With a deferred launch the call would not start by itself, and
    // wait_for would return deferred instead of timeout.
    auto finalReport = std::async(std::launch::async, [&] { reporter.report(Step::engine, State::done("x")); });
    EXPECT_EQ(finalReport.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // A shared future stays ready once set, so this one release lets all three deliveries pass:
    // "a", "b" and the final state.
    release.set_value();
    finalReport.get();
    // Everything posted before the final state came first, and report returned only after its own delivery.
    EXPECT_EQ(consumed.load(), 3);
}

// Queues 100 updates without waiting and then destroys the reporter. Its destructor has to empty
// the queue, in order, before it returns; otherwise the recorder would be short or out of
// sequence.
TEST(SetupRunnerReporter, DestructionDeliversWhatIsQueued) {
    Recorder recorder;
    {
        SetupRunner::Reporter reporter(recorder.send());
        for (int i = 0; i < 100; ++i)
            reporter.post(Step::components, State::working(std::to_string(i)));
    }
    const auto updates = recorder.taken();
    // Stops the test on a wrong count, because the loop below indexes up to 99.
    ASSERT_EQ(updates.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(updates[i].state.text, std::to_string(i));
}

// Eight threads post engine progress at the same time, 400 updates each, while the engine's final
// state is reported in the middle. The delivered list is then checked for three things: no
// progress follows a final state, each sender's updates keep their order, and nothing sent before
// the final state is lost.
TEST(SetupRunnerReporter, ConcurrentProgressArrivesInOrderAndNeverAfterTheFinalState) {
    constexpr int senders = 8;
    constexpr int perSender = 400;
    Recorder recorder;
    SetupRunner::Reporter reporter(recorder.send());

    // Half the senders finish before the final state: every one of their updates must arrive. The
    // other half keep posting while the final state is reported and after it.
    std::vector<std::thread> early;
    std::vector<std::thread> late;
    std::atomic<bool> go{false};
    // The sender's id travels in the text and its position in the fraction, so every delivered
    // update can be traced back: sender 3 at n = 100 sends text "3" with fraction 0.25.
    const auto sender = [&](int id) {
        // Spins until all threads exist, so that they start together and really compete rather
        // than run one after another.
        while (!go.load()) {
        }
        for (int n = 0; n < perSender; ++n) {
            const double fraction = static_cast<double>(n) / perSender;
            reporter.post(Step::engine, State::working(std::to_string(id), fraction));
            // Every fiftieth round, eight times per sender, also makes a blocking report for
            // another step. This mixes post and report on one queue and keeps components progress
            // flowing after the engine step has ended.
            if (n % 50 == 0)
                reporter.report(Step::components, State::working(std::to_string(id), fraction));
        }
    };
    for (int id = 0; id < senders / 2; ++id)
        early.emplace_back(sender, id);
    for (int id = senders / 2; id < senders; ++id)
        late.emplace_back(sender, id);
    go = true;
    for (auto& t : early)
        t.join();
    // Reported after the early senders were joined, so their posts are all queued ahead of it. The
    // late senders may still be posting, and what they send for the engine from here on must be
    // dropped.
    reporter.report(Step::engine, State::done("Installed: Engine"));
    for (auto& t : late)
        t.join();
    // Both groups are joined by now, so this is the last thing sent. Because report waits for its
    // delivery, the recorder can be read while the reporter is still alive.
    reporter.report(Step::components, State::done("ready"));

    const auto updates = recorder.taken();
    std::map<std::string, double> lastFraction;
    std::map<std::string, int> earlyCount;
    std::map<Step, bool> finalSeen;
    for (const auto& u : updates) {
        if (u.state.isFinal()) {
            finalSeen[u.step] = true;
            continue;
        }
        // The map gives false for a step it has not seen, so progress is accepted until that
        // step's final state turns up in the list.
        ASSERT_FALSE(finalSeen[u.step]) << "progress after the final state: " << u;
        // Each sender's updates for a step arrive in the order it sent them.
        const std::string key = std::string(rawValue(u.step)) + u.state.text;
        if (lastFraction.contains(key)) {
            // The comparison is strict because a sender's fractions rise by 1/400 a time. An
            // update delivered twice would fail here just as a swapped pair would.
            EXPECT_LT(lastFraction[key], *u.state.fraction) << u;
        }
        lastFraction[key] = *u.state.fraction;
        // Counts the early senders only, ids 0 to 3. How many of a late sender's updates get
        // through depends on timing, so no number is expected for those.
        if (u.step == Step::engine && std::stoi(u.state.text) < senders / 2)
            ++earlyCount[u.state.text];
    }
    for (int id = 0; id < senders / 2; ++id)
        EXPECT_EQ(earlyCount[std::to_string(id)], perSender) << id;
    EXPECT_EQ(updates.back(), (Update{Step::components, State::done("ready")}));
}

// These texts are compared whole with what the run reports, so a change of wording in the program,
// down to the ellipsis character, needs the same change here.
const std::string noAddress =
    "This copy of Nuvik has no download address for the game engine. Use Install from Package File\u2026 in Setup.";
const std::string checkingEngine = "Checking for the latest game engine\u2026";
const std::string componentsReadyText = "Visual C++ and .NET support are ready for your games";
const std::string visualCppX64 = "Downloading Visual C++ (x64) from Microsoft\u2026";

// Wine's files as discovery reads them: the program, and DXMT's two libraries when asked for.
void makeWineFolder(const fs::path& root, bool dxmt) {
    writeFile(root / "bin/wine", "#!/bin/sh\n");
    // Gives the owner execute permission, which a newly written file does not have by default.
    fs::permissions(root / "bin/wine", fs::perms::owner_all);
    if (dxmt) {
        writeFile(root / "lib/wine/x86_64-windows/winemetal.dll", "dll");
        writeFile(root / "lib/wine/x86_64-unix/winemetal.so", "so");
    }
}

// One setup on an injected Mac: its host readings, its Rosetta and softwareupdate, its Wine places, and
// stand-ins for the manifest, the engine installer and the component downloads that count their calls.
struct FakeSetup {
    // Sets up the passing case: Apple silicon, macOS 14.6.2, 200 GB free, Rosetta present. Tests
    // then change single fields. The service lambdas hold this, so they see changes made after a
    // runner was built, and the object must not be copied or moved.
    FakeSetup() {
        host.appleSilicon(true).system("macOS", 14, 6, 2).freeBytes(200'000'000'000);
        services.rosetta = {
            [this](const fs::path& path) { return rosettaPresent && path == fs::path(Rosetta::runtimePath); },
            [this](const std::vector<std::string>&) {
                ++softwareUpdateRuns;
                // A start failure throws after the attempt was counted and before rosettaPresent
                // changes, so a tool that could not start leaves Rosetta as it was.
                if (rosettaStartError)
                    throw ProcessStartError(*rosettaStartError);
                // Rosetta turns up only if the faked tool ended with {false, 0}. With {false, 1}
                // it stays missing, so a later presence check agrees with the reported result.
                rosettaPresent = rosettaResult.termination == ProcessTermination{false, 0};
                return rosettaResult;
            },
        };
        services.fetchManifest = [this](const URL&) {
            ++manifestFetches;
            // The fetch is counted before the error is thrown, so a failed fetch still shows as
            // one in manifestFetches.
            if (manifestError)
                std::rethrow_exception(manifestError);
            return manifest;
        };
        services.installEngine = [this](const RuntimePackage& package, const fs::path& into, const fs::path& archives,
                                        const RuntimeInstaller::Progress& progress) {
            ++engineInstalls;
            EXPECT_EQ(into, runtimes);
            EXPECT_EQ(archives, downloads / "runtimes");
            // Reports progress before any configured failure, which is why the scenario with a
            // failing installation still expects the 0.5 update.
            progress(0.5, "Unpacking " + package.name + "\u2026");
            // Keeps the callback beyond the installation, so a test can report progress once the
            // run is over. The copy also keeps alive whatever the callback holds.
            lateProgress = progress;
            if (installError)
                std::rethrow_exception(installError);
            // Leaves a folder that discovery accepts as an engine but writes no marker, so a later
            // run over the same folder does not recognise the package as installed.
            makeWineFolder(into / "engine" / "wine", true);
            return into / "engine";
        };
        services.componentsReady = [this](const WineRuntime& runtime, const fs::path& folder) {
            EXPECT_EQ(folder, downloads);
            // Both component callbacks write to the same list, so its entries show which runtime
            // was used and how many such calls were made.
            componentRuntimes.push_back(runtime.root);
            return componentsPresent;
        };
        services.fetchComponents = [this](const WineRuntime& runtime, const fs::path& folder,
                                          const SetupRunner::ComponentProgress& progress) {
            EXPECT_EQ(folder, downloads);
            componentRuntimes.push_back(runtime.root);
            progress(visualCppX64);
            if (componentsError)
                std::rethrow_exception(componentsError);
        };
    }

    // An install root of its own; its runtime's display name is "Custom Wine <name>".
    fs::path addRuntime(const std::string& name, bool dxmt) {
        const fs::path root = dir / "Roots" / name;
        makeWineFolder(root, dxmt);
        installRoots.push_back(root);
        return root;
    }

    // Builds a runner that looks for Wine in the fake's own folders. The install roots are handed
    // over here, so a runtime added later needs a new runner, whereas the managed folder is passed
    // as a path and may be filled during a run.
    SetupRunner runner(std::optional<URL> address = std::nullopt, bool installRosetta = true) const {
        WineBackend::Places places;
        // An empty list, rather than an unset one, keeps Wine applications on the test machine out
        // of the results.
        places.applicationDirectories = std::vector<fs::path>{};
        places.installRoots = installRoots;
        places.managedRuntimesDirectory = runtimes;
        // Replaces asking the program for its version, since bin/wine here is just a script
        // header. The name comes from the folder two levels up: Roots/dxmt/bin/wine gives "dxmt".
        // If that folder is called "wine", its parent is used, so runtimes/engine/wine/bin/wine
        // gives "engine".
        places.versionProbe = [](const fs::path& binary) {
            const fs::path root = binary.parent_path().parent_path();
            return std::optional<std::string>(root.filename() == "wine" ? root.parent_path().filename().string()
                                                                        : root.filename().string());
        };
        return SetupRunner(WineBackend(places), runtimes, downloads, std::move(address), installRosetta, services);
    }

    // The recorder lives for this call alone. A test that reports progress after the run has to
    // bring its own.
    std::vector<Update> run(const SetupRunner& setup) {
        Recorder recorder;
        setup.run(recorder.send());
        return recorder.taken();
    }

    // Static, so that the capture-free lambdas in the scenario tables can call it. The digest just
    // has the length of a SHA-256 in hex; the fake installer does not check it, nor does it use
    // the address.
    static RuntimePackage package(const std::string& id = "nuvik-engine") {
        return {.id = id,
                .name = "Wine Engine",
                .version = "9.0",
                .url = *URL::parse("https://downloads.example/engine.tar.xz"),
                .sha256 = std::string(64, 'a')};
    }

    // Must stay above runtimes and downloads, whose initialisers use it: members are initialised
    // in the order of their declaration.
    TempDir dir;
    HostInfoScope host;
    fs::path runtimes = dir / "Support/Runtimes";
    fs::path downloads = dir / "Support/Downloads";
    std::vector<fs::path> installRoots;
    SetupRunner::Services services;

    bool rosettaPresent = true;
    SoftwareUpdate::Result rosettaResult{{false, 0}, ""};
    std::optional<std::string> rosettaStartError;
    ComponentManifest manifest;
    std::exception_ptr manifestError;
    std::exception_ptr installError;
    bool componentsPresent = false;
    std::exception_ptr componentsError;

    int softwareUpdateRuns = 0;
    int manifestFetches = 0;
    int engineInstalls = 0;
    std::vector<fs::path> componentRuntimes;
    RuntimeInstaller::Progress lateProgress;
    const std::optional<URL> address = URL::parse("https://downloads.example/components.json");
};

// Gives every TEST_F a new fake of its own. Tests that loop over cases either build another
// FakeSetup for each case or reset the fields they depend on.
class SetupRunnerRun : public ::testing::Test, public FakeSetup {};

TEST_F(SetupRunnerRun, FailedMacCheckSkipsEverythingElse) {
    // One byte below the 3'000'000'000 that passes in the test of the check's texts. It is rounded
    // for display, so the message reads 3.0 GB on both sides.
    host.freeBytes(2'999'999'999);
    rosettaPresent = false;
    // An engine that could be used is present, so the skipped engine step comes from the failed
    // mac check and not from a missing runtime.
    addRuntime("dxmt", true);
    EXPECT_EQ(run(runner(address)),
              (std::vector<Update>{
                  {Step::mac,
                   State::failed("Only 3.0 GB free. Nuvik needs about 3.0 GB: free up some space, then try again.")},
                  {Step::rosetta, State::skipped("Needs a supported Mac.")},
                  {Step::engine, State::skipped("Needs a supported Mac.")},
                  {Step::components, State::skipped("Needs a supported Mac.")},
              }));
    EXPECT_EQ(softwareUpdateRuns, 0);
    EXPECT_EQ(manifestFetches, 0);
    EXPECT_TRUE(componentRuntimes.empty());
}

// Goes through currentStates, which gives the mac result without a run. The limit of 3'000'000'000
// bytes is inclusive, and sizes are shown in units of 10^9 with one decimal: 512'300'000'000 gives
// 512.3. Zero bytes fail the check, while an unknown amount passes and is left out of the text.
TEST_F(SetupRunnerRun, MacCheckTexts) {
    struct Case {
        bool appleSilicon;
        std::optional<std::int64_t> free;
        State state;
    };
    const Case cases[] = {
        {true, 3'000'000'000, State::done("Apple silicon, macOS 14.6, 3.0 GB free")},
        {false, 512'300'000'000, State::done("Intel, macOS 14.6, 512.3 GB free")},
        // Unknown free space never fails the check.
        {true, std::nullopt, State::done("Apple silicon, macOS 14.6")},
        {true, 0, State::failed("Only 0.0 GB free. Nuvik needs about 3.0 GB: free up some space, then try again.")},
    };
    for (const auto& c : cases) {
        host.appleSilicon(c.appleSilicon).freeBytes(c.free);
        EXPECT_EQ(runner().currentStates().at(Step::mac), c.state) << c.state.text;
    }
}

// Covers each way the Rosetta step can end, and counts the runs of the installer. The tool is
// started only when Rosetta is missing on Apple silicon and the runner may install it. Its output
// becomes part of the failure text, with the line break after "boom" removed.
TEST_F(SetupRunnerRun, RosettaOutcomes) {
    const std::string hint =
        ". You can install it in Terminal with: softwareupdate --install-rosetta --agree-to-license";
    const State installing = State::working("Installing Rosetta 2 from Apple\u2026");
    struct Case {
        const char* name;
        bool appleSilicon;
        bool present;
        bool installRosetta;
        SoftwareUpdate::Result result;
        std::optional<std::string> startError;
        std::vector<State> states;
        int softwareUpdateRuns;
    };
    const Case cases[] = {
        {"Intel", false, false, true, {}, {}, {State::done("Not needed on Intel Macs")}, 0},
        {"present", true, true, true, {}, {}, {State::done("Installed")}, 0},
        {"missing, not allowed",
         true,
         false,
         false,
         {},
         {},
         {State::failed("Not installed. The game engine needs it.")},
         0},
        {"installed by the run",
         true,
         false,
         true,
         {{false, 0}, "Installed"},
         {},
         {installing, State::done("Installed")},
         1},
        {"installer fails",
         true,
         false,
         true,
         {{false, 1}, "boom\n"},
         {},
         {installing, State::failed("No usable Wine runtime: Rosetta 2 could not be installed: boom" + hint)},
         1},
        {"installer cannot start",
         true,
         false,
         true,
         {},
         "no such tool",
         {installing, State::failed("Launch failed: softwareupdate: no such tool")},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.appleSilicon(c.appleSilicon);
        rosettaPresent = c.present;
        rosettaResult = c.result;
        rosettaStartError = c.startError;
        // The fixture is shared by all cases here, so the counter has to start again for each one.
        softwareUpdateRuns = 0;
        const auto updates = run(runner(std::nullopt, c.installRosetta));
        std::vector<State> rosetta;
        for (const auto& u : updates) {
            if (u.step == Step::rosetta)
                rosetta.push_back(u.state);
        }
        EXPECT_EQ(rosetta, c.states);
        EXPECT_EQ(softwareUpdateRuns, c.softwareUpdateRuns);
        // Whatever Rosetta's outcome, the engine and components steps follow.
        ASSERT_EQ(updates.size(), 3 + rosetta.size());
        EXPECT_EQ(updates[updates.size() - 2], (Update{Step::engine, State::failed(noAddress)}));
        EXPECT_EQ(updates.back(), (Update{Step::components, State::skipped("Needs the game engine.")}));
    }
}

// Each row arranges a fake and lists the engine and components updates it should produce. Without
// an address the step relies on an engine already there. With one, the manifest is fetched first,
// and if that fails, an existing DXMT runtime still counts as installed. Components follow when
// discovery finds an engine, and are skipped otherwise.
TEST_F(SetupRunnerRun, EngineAndComponentScenarios) {
    const State installedDXMT = State::done("Installed: Custom Wine dxmt");
    const State checking = State::working("Checking\u2026");
    const std::vector<Update> componentsFetched = {
        {Step::components, checking},
        {Step::components, State::working(visualCppX64)},
        {Step::components, State::done(componentsReadyText)},
    };
    // Joins the engine's updates with the shared components sequence. The first list is taken by
    // value, so the tables' own lists are not changed.
    const auto then = [](std::vector<Update> a, const std::vector<Update>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Update noEngine{Step::components, State::skipped("Needs the game engine.")};
    struct Case {
        const char* name;
        std::function<void(FakeSetup&)> arrange;
        bool withAddress;
        std::vector<Update> engineAndComponents;
        int manifestFetches;
        int engineInstalls;
    };
    const Case cases[] = {
        {"no address, no engine", [](FakeSetup&) {}, false, {{Step::engine, State::failed(noAddress)}, noEngine}, 0, 0},
        {"no address, a DXMT runtime", [](FakeSetup& t) { t.addRuntime("dxmt", true); }, false,
         then({{Step::engine, installedDXMT}}, componentsFetched), 0, 0},
        {"a runtime without DXMT is no engine",
         [](FakeSetup& t) { t.addRuntime("plain", false); },
         false,
         {{Step::engine, State::failed(noAddress)}, noEngine},
         0,
         0},
        {"manifest unreachable, no engine",
         [](FakeSetup& t) {
             t.manifestError = std::make_exception_ptr(NuvikError::downloadFailed("The download failed: refused"));
         },
         true,
         {{Step::engine, State::working(checkingEngine)},
          {Step::engine, State::failed("The download failed: refused")},
          noEngine},
         1,
         0},
        {"manifest unreachable, a DXMT runtime",
         [](FakeSetup& t) {
             t.addRuntime("dxmt", true);
             // Not a NuvikError on purpose: with an engine at hand, any failure to fetch ends in
             // the same note, and the error's own text is not shown.
             t.manifestError = std::make_exception_ptr(std::runtime_error("not NuvikError"));
         },
         true,
         then({{Step::engine, State::working(checkingEngine)},
               {Step::engine, State::done("Installed: Custom Wine dxmt. Could not check for updates.")}},
              componentsFetched),
         1, 0},
        {"empty manifest, no engine",
         [](FakeSetup&) {},
         true,
         {{Step::engine, State::working(checkingEngine)},
          {Step::engine, State::failed("The download list has no game engine in it.")},
          noEngine},
         1,
         0},
        {"empty manifest, a DXMT runtime", [](FakeSetup& t) { t.addRuntime("dxmt", true); }, true,
         then({{Step::engine, State::working(checkingEngine)}, {Step::engine, installedDXMT}}, componentsFetched), 1,
         0},
        {"marker with another version",
         [](FakeSetup& t) {
             // The marker in old-engine has the first package's id but another version and digest,
             // and that is enough for "installed": no installation runs. The folder holds no Wine
             // files, so discovery finds no engine and components are skipped.
             t.manifest.runtimes = {package(), package("second")};
             fs::create_directories(t.runtimes / "old-engine");
             RuntimeInstaller::Marker{"nuvik-engine", "8.0", std::string(64, 'b'), Date::now()}.write(
                 t.runtimes / "old-engine" / RuntimeInstaller::Marker::fileName);
         },
         true,
         {{Step::engine, State::working(checkingEngine)},
          {Step::engine, State::done("Installed: Wine Engine")},
          noEngine},
         1,
         0},
        // A DXMT runtime from elsewhere does not pass the marker test: the manifest's package is installed.
        {"engine installed",
         [](FakeSetup& t) {
             t.addRuntime("dxmt", true);
             t.manifest.runtimes = {package()};
         },
         true,
         then({{Step::engine, State::working(checkingEngine)},
               {Step::engine, State::working("Unpacking Wine Engine\u2026", 0.5)},
               {Step::engine, State::done("Installed: Wine Engine")}},
              componentsFetched),
         1, 1},
        {"engine installation fails",
         [](FakeSetup& t) {
             t.manifest.runtimes = {package()};
             t.installError = std::make_exception_ptr(NuvikError::downloadFailed("engine-9.0 is already installed."));
         },
         true,
         {{Step::engine, State::working(checkingEngine)},
          {Step::engine, State::working("Unpacking Wine Engine\u2026", 0.5)},
          {Step::engine, State::failed("engine-9.0 is already installed.")},
          noEngine},
         1,
         1},
        {"component download fails",
         [](FakeSetup& t) {
             t.addRuntime("dxmt", true);
             t.componentsError =
                 std::make_exception_ptr(NuvikError::downloadFailed("Could not download Visual C++ (x86): timed out"));
         },
         false,
         {{Step::engine, installedDXMT},
          {Step::components, checking},
          {Step::components, State::working(visualCppX64)},
          {Step::components, State::failed("Could not download Visual C++ (x86): timed out")}},
         0,
         0},
        {"no component downloads",
         [](FakeSetup& t) {
             t.addRuntime("dxmt", true);
             // An empty function stands for a build without component downloads. The step still
             // reports that it is checking before it fails.
             t.services.fetchComponents = nullptr;
         },
         false,
         {{Step::engine, installedDXMT},
          {Step::components, checking},
          {Step::components, State::failed("Component downloads are not available in this build.")}},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake per case, so runtimes, errors and counters from one row cannot reach the
        // next.
        FakeSetup t;
        c.arrange(t);
        const auto updates = t.run(t.runner(c.withAddress ? t.address : std::nullopt));
        ASSERT_GE(updates.size(), 2u);
        EXPECT_EQ(updates[0], (Update{Step::mac, State::done("Apple silicon, macOS 14.6, 200.0 GB free")}));
        EXPECT_EQ(updates[1], (Update{Step::rosetta, State::done("Installed")}));
        // The first two updates are the same in every row and were checked above, so the table
        // holds what follows them.
        EXPECT_EQ(std::vector<Update>(updates.begin() + 2, updates.end()), c.engineAndComponents);
        EXPECT_EQ(t.manifestFetches, c.manifestFetches);
        EXPECT_EQ(t.engineInstalls, c.engineInstalls);
    }
}

TEST_F(SetupRunnerRun, ComponentsRunWithTheEngineFoundAfterTheEngineStep) {
    addRuntime("dxmt", true);
    manifest.runtimes = {package()};
    // A package is installed although the DXMT runtime exists, so two engines can be found by the
    // time the components step picks one.
    run(runner(address));
    // The engine just installed is discovered anew and comes first (managed runtimes are listed last,
    // so the install root's runtime is the one found first).
    EXPECT_EQ(componentRuntimes, std::vector<fs::path>{dir / "Roots/dxmt"});

    // With no install root and an emptied managed folder, the second run has to install again, and
    // runtimes/engine/wine is the one engine left to find. The list is cleared so that it holds
    // this run's call alone.
    installRoots.clear();
    componentRuntimes.clear();
    fs::remove_all(runtimes);
    run(runner(address));
    EXPECT_EQ(componentRuntimes, std::vector<fs::path>{runtimes / "engine/wine"});
}

TEST_F(SetupRunnerRun, ProgressAfterTheEnginesFinalStateIsNotShown) {
    manifest.runtimes = {package()};
    // The recorder belongs to the test and not to the run helper, because the late progress below
    // comes after the run has returned and the consumer must still exist.
    Recorder recorder;
    runner(address).run(recorder.send());
    const auto delivered = recorder.taken();
    // Confirms that the fake installer was reached; calling an empty function below would throw.
    ASSERT_TRUE(lateProgress);
    lateProgress(0.9, "late");
    // Dropping the last holder of the reporter delivers whatever is still queued.
    lateProgress = nullptr;
    EXPECT_EQ(recorder.taken(), delivered);
}

// Surveys with currentStates and checks that no service that changes or fetches anything was
// called. Steps with work left are waiting, not failed: a missing Rosetta is waiting here even
// with its installation turned off, where a run reports a failure. The address and the manifest's
// package are set, so the zero counts do not come from having nothing to fetch.
TEST_F(SetupRunnerRun, SurveyInstallsAndFetchesNothing) {
    struct Case {
        const char* name;
        bool appleSilicon;
        bool rosetta;
        bool engine;
        bool componentsPresent;
        std::map<Step, State> states;
    };
    const State mac = State::done("Apple silicon, macOS 14.6, 200.0 GB free");
    const Case cases[] = {
        {"Intel, nothing yet",
         false,
         false,
         false,
         false,
         {{Step::mac, State::done("Intel, macOS 14.6, 200.0 GB free")},
          {Step::rosetta, State::done("Not needed on Intel Macs")},
          {Step::engine, State::waiting()},
          {Step::components, State::waiting()}}},
        {"Rosetta missing",
         true,
         false,
         false,
         false,
         {{Step::mac, mac},
          {Step::rosetta, State::waiting()},
          {Step::engine, State::waiting()},
          {Step::components, State::waiting()}}},
        {"engine, components missing",
         true,
         true,
         true,
         false,
         {{Step::mac, mac},
          {Step::rosetta, State::done("Installed")},
          {Step::engine, State::done("Installed: Custom Wine dxmt")},
          {Step::components, State::waiting()}}},
        {"everything there",
         true,
         true,
         true,
         true,
         {{Step::mac, mac},
          {Step::rosetta, State::done("Installed")},
          {Step::engine, State::done("Installed: Custom Wine dxmt")},
          {Step::components, State::done("Downloaded and checked")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSetup t;
        t.host.appleSilicon(c.appleSilicon);
        t.rosettaPresent = c.rosetta;
        t.componentsPresent = c.componentsPresent;
        t.manifest.runtimes = {package()};
        if (c.engine)
            t.addRuntime("dxmt", true);
        EXPECT_EQ(t.runner(t.address, false).currentStates(), c.states);
        EXPECT_EQ(t.softwareUpdateRuns, 0);
        EXPECT_EQ(t.manifestFetches, 0);
        EXPECT_EQ(t.engineInstalls, 0);
    }
}

// This machine's own readings: not a Mac, so the engine is a Wine installed on the system and nothing
// is fetched for it.
class SetupRunnerOnThisHost : public SetupRunnerRun {
public:
    // Runs after the fake's constructor and takes back its processor and system version, while the
    // faked 200 GB of free space stays. The assertion ends these tests on a Mac, where their
    // expectations do not hold.
    void SetUp() override {
        HostInfo::setAppleSiliconOverride(std::nullopt);
        HostInfo::setOperatingSystemVersionOverride(std::nullopt);
        ASSERT_FALSE(HostInfo::isMac());
    }
    // A Wine with both 64-bit halves, as Debian lays it out.
    fs::path addSystemWine(const std::string& name) {
        const fs::path root = addRuntime(name, false);
        writeFile(root / "lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll", "MZ");
        writeFile(root / "lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so", "ELF");
        return root;
    }
};

// On this system the engine step accepts a Wine with both 64-bit halves, and a runtime that has
// DXMT but lacks them is refused. That is the reverse of the Mac scenarios, where DXMT decides.
TEST_F(SetupRunnerOnThisHost, TheEngineStepConfirmsTheSystemsWineAndFetchesNothing) {
    const std::string noWine(SetupRunner::noWineFound);
    const State checking = State::working("Checking\u2026");
    const Update noEngine{Step::components, State::skipped("Needs the game engine.")};
    struct Case {
        const char* name;
        std::function<void(SetupRunnerOnThisHost&)> arrange;
        std::vector<Update> engineAndComponents;
    };
    const Case cases[] = {
        {"no Wine", [](SetupRunnerOnThisHost&) {}, {{Step::engine, State::failed(noWine)}, noEngine}},
        {"a Wine without its 64-bit halves",
         [](SetupRunnerOnThisHost& t) { t.addRuntime("dxmt", true); },
         {{Step::engine, State::failed(noWine)}, noEngine}},
        {"a 64-bit Wine",
         [](SetupRunnerOnThisHost& t) { t.addSystemWine("wine-8.0"); },
         {{Step::engine, State::done("Installed: Custom Wine wine-8.0")},
          {Step::components, checking},
          {Step::components, State::working(visualCppX64)},
          {Step::components, State::done(componentsReadyText)}}},
        {"offline: the component step fails plainly",
         [](SetupRunnerOnThisHost& t) {
             t.addSystemWine("wine-8.0");
             t.componentsError = std::make_exception_ptr(
                 NuvikError::downloadFailed("Could not download Visual C++ (x64): Could not resolve host"));
         },
         {{Step::engine, State::done("Installed: Custom Wine wine-8.0")},
          {Step::components, checking},
          {Step::components, State::working(visualCppX64)},
          {Step::components, State::failed("Could not download Visual C++ (x64): Could not resolve host")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manifest.runtimes = {package()};
        // The fixture is used again for every case, so the previous case's roots and error are
        // cleared before arrange adds its own.
        installRoots.clear();
        componentsError = nullptr;
        c.arrange(*this);
        const auto updates = run(runner(address));
        ASSERT_EQ(updates.size(), 2 + c.engineAndComponents.size());
        EXPECT_EQ(updates[0].step, Step::mac);
        // Only the kind is compared for the first two steps, since their texts depend on the
        // machine that runs the test.
        EXPECT_EQ(updates[0].state.kind, State::Kind::done);
        EXPECT_EQ(updates[1].step, Step::rosetta);
        EXPECT_EQ(updates[1].state.kind, State::Kind::done);
        EXPECT_EQ(std::vector<Update>(updates.begin() + 2, updates.end()), c.engineAndComponents);
        // No engine package exists for this system: the address is never asked.
        EXPECT_EQ(manifestFetches, 0);
        EXPECT_EQ(engineInstalls, 0);
    }
}

TEST_F(SetupRunnerOnThisHost, TheSurveyFindsTheSystemsWine) {
    EXPECT_EQ(runner(address).currentStates().at(Step::engine), State::waiting());
    const fs::path root = addSystemWine("wine-8.0");
    // A second runner is needed, because the first was given the install roots before the Wine was
    // added.
    const auto setup = runner(address);
    const auto states = setup.currentStates();
    EXPECT_EQ(states.at(Step::engine), State::done("Installed: Custom Wine wine-8.0"));
    EXPECT_EQ(states.at(Step::components), State::waiting());
    ASSERT_TRUE(setup.gameEngine());
    EXPECT_EQ(setup.gameEngine()->root, root);
    EXPECT_EQ(manifestFetches, 0);
}

// The real manifest fetch and engine installer against a loopback server.
class SetupRunnerInstall : public SetupRunnerRun {
protected:
    // Swaps in the real fetch and installer, then puts a real archive and its manifest on the
    // server. Host, Rosetta and component downloads remain faked.
    void SetUp() override {
        services.fetchManifest = RuntimeInstaller::fetchManifest;
        services.installEngine = RuntimeInstaller::install;
        const fs::path archive = server.root() / "releases/engine.tar.xz";
        fs::create_directories(archive.parent_path());
        test::runTool("/usr/bin/python3",
                      {std::string(NUVIK_TEST_SCRIPTS_DIR) + "/make-package.py", archive.string(), "d:engine-9.0",
                       "x:engine-9.0/wine/bin/wine", "f:engine-9.0/wine/lib/wine/x86_64-windows/winemetal.dll",
                       "f:engine-9.0/wine/lib/wine/x86_64-unix/winemetal.so"});
        writeFile(server.root() / "releases/components.json",
                  R"({"formatVersion":1,"runtimes":[{"id":"nuvik-engine-9","name":"Wine Engine","version":"9.0",)"
                  R"("url":"engine.tar.xz","sha256":")" +
                      *SHA256::hexOfFile(archive) + R"(","downloadBytes":1000,"installedBytes":5000}]})");
    }

    // Counts the requests for the archive itself, leaving out those for the manifest. The server
    // exposes its root folder under /files, hence the prefix.
    std::size_t packageRequests() const {
        const auto all = server.requests();
        return std::count(all.begin(), all.end(), "/files/releases/engine.tar.xz");
    }

    test::LoopbackServer server;
};

// Installs from the server and then asks the same runner for its engine, which shows that the
// installed folder layout is one discovery accepts. A second run must fetch the manifest again but
// not the archive.
TEST_F(SetupRunnerInstall, FullInstallLeavesAnEngineThatDiscoveryFinds) {
    const auto manifestAddress = URL::parse(server.https("files/releases/components.json"));
    const auto setup = runner(manifestAddress);
    const auto updates = run(setup);

    std::vector<State> engine;
    for (const auto& u : updates) {
        if (u.step == Step::engine)
            engine.push_back(u.state);
    }
    // Checking, at least one progress update, and the result. The checks of the first and last
    // element also need a list that is not empty.
    ASSERT_GE(engine.size(), 3u);
    EXPECT_EQ(engine.front(), State::working(checkingEngine));
    EXPECT_EQ(engine.back(), State::done("Installed: Wine Engine"));
    // The installer's own progress, with fractions, in between and in order.
    double last = 0;
    // Skips the first and last state. Writing i + 1 < size avoids subtracting from an unsigned
    // size. Equal fractions in a row are allowed, but a step back is not.
    for (std::size_t i = 1; i + 1 < engine.size(); ++i) {
        ASSERT_EQ(engine[i].kind, State::Kind::working);
        ASSERT_TRUE(engine[i].fraction.has_value()) << engine[i].text;
        EXPECT_GE(*engine[i].fraction, last) << engine[i].text;
        last = *engine[i].fraction;
    }
    EXPECT_EQ(updates.back(), (Update{Step::components, State::done(componentsReadyText)}));
    EXPECT_EQ(componentRuntimes, std::vector<fs::path>{runtimes / "engine-9.0/wine"});
    const auto found = setup.gameEngine();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->root, runtimes / "engine-9.0/wine");
    EXPECT_EQ(packageRequests(), 1u);

    // A second run finds the engine by its marker and downloads nothing.
    const auto again = run(setup);
    // Positions 2 and 3 are the engine's two updates, after one each for mac and rosetta. There is
    // no progress between them because nothing was installed.
    EXPECT_EQ(std::vector<Update>(again.begin() + 2, again.begin() + 4),
              (std::vector<Update>{{Step::engine, State::working(checkingEngine)},
                                   {Step::engine, State::done("Installed: Wine Engine")}}));
    EXPECT_EQ(packageRequests(), 1u);
}

TEST_F(SetupRunnerInstall, UnreachableManifestWithAndWithoutAnEngine) {
    const auto missing = *URL::parse(server.https("files/releases/no-such.json"));
    std::string fetchError;
    // Takes the error text from the real fetch, so the test does not depend on how a missing file
    // is worded. The run must then show that same text in the engine step.
    try {
        RuntimeInstaller::fetchManifest(missing);
    } catch (const NuvikError& e) {
        fetchError = e.errorDescription();
    }
    // An empty text would mean that the fetch did not throw a described error, and the comparison
    // below would prove nothing.
    ASSERT_FALSE(fetchError.empty());

    auto updates = run(runner(missing));
    EXPECT_EQ(std::vector<Update>(updates.begin() + 2, updates.end()),
              (std::vector<Update>{{Step::engine, State::working(checkingEngine)},
                                   {Step::engine, State::failed(fetchError)},
                                   {Step::components, State::skipped("Needs the game engine.")}}));

    addRuntime("dxmt", true);
    updates = run(runner(missing));
    ASSERT_GE(updates.size(), 4u);
    // Index 3 is the engine's result, after mac, rosetta and the checking state. The fetch fails
    // as before, but the added runtime turns the failure into a note.
    EXPECT_EQ(updates[3],
              (Update{Step::engine, State::done("Installed: Custom Wine dxmt. Could not check for updates.")}));
    EXPECT_EQ(updates.back(), (Update{Step::components, State::done(componentsReadyText)}));
    EXPECT_EQ(packageRequests(), 0u);
}

} // namespace
} // namespace nuvik
