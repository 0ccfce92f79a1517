#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NuvikCore/Installers/SetupRunner.h"

namespace nuvik {
namespace {

using Step = SetupRunner::Step;
using State = SetupRunner::State;

struct Update {
    Step step;
    State state;
    bool operator==(const Update&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Update& u) {
    out << rawValue(u.step) << ":" << static_cast<int>(u.state.kind) << ":" << u.state.text;
    if (u.state.fraction)
        out << ":" << *u.state.fraction;
    return out;
}

// The consumer of a run: records every update it is handed, from whatever thread.
struct Recorder {
    std::mutex lock;
    std::vector<Update> updates;

    SetupRunner::Reporter::Send send() {
        return [this](Step step, const State& state) {
            std::lock_guard guard(lock);
            updates.push_back({step, state});
        };
    }
    std::vector<Update> taken() {
        std::lock_guard guard(lock);
        return updates;
    }
};

TEST(SetupRunnerStep, RawValuesInRunOrder) {
    EXPECT_EQ(allCases<Step>(), (std::vector<Step>{Step::mac, Step::rosetta, Step::engine, Step::components}));
    EXPECT_EQ(rawValue(Step::mac), "mac");
    EXPECT_EQ(rawValue(Step::components), "components");
    EXPECT_EQ(fromRaw<Step>("components"), Step::components);
    EXPECT_EQ(fromRaw<Step>("engine"), Step::engine);
    EXPECT_EQ(fromRaw<Step>("Mac"), std::nullopt);
    EXPECT_EQ(fromRaw<Step>(""), std::nullopt);
}

TEST(SetupRunnerState, FinishedAndEquality) {
    EXPECT_TRUE(State::done("Installed").isFinished());
    EXPECT_TRUE(State::skipped("Needs a supported Mac.").isFinished());
    EXPECT_FALSE(State::failed("x").isFinished());
    EXPECT_FALSE(State::working("x", 0.5).isFinished());
    EXPECT_FALSE(State::waiting().isFinished());
    EXPECT_TRUE(State::failed("x").isFinal());
    EXPECT_FALSE(State::waiting().isFinal());

    EXPECT_NE(State::working("a"), State::working("a", 0.0));
    EXPECT_EQ(State::working("a", 0.25), State::working("a", 0.25));
    EXPECT_NE(State::working("a", 0.25), State::working("a", 0.5));
    EXPECT_EQ(State::waiting(), State::waiting());
    EXPECT_NE(State::done("a"), State::failed("a"));
    EXPECT_NE(State::done("a"), State::skipped("a"));
    EXPECT_NE(State::done("a"), State::done("b"));
}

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        {
            SetupRunner::Reporter reporter(recorder.send());
            for (const auto& u : c.sent)
                reporter.report(u.step, u.state);
        }
        EXPECT_EQ(recorder.taken(), c.delivered);
    }
}

TEST(SetupRunnerReporter, RecordsFinishedSteps) {
    Recorder recorder;
    SetupRunner::Reporter reporter(recorder.send());
    EXPECT_TRUE(reporter.finished().empty());
    reporter.report(Step::engine, State::working("x"));
    reporter.report(Step::mac, State::failed("x"));
    reporter.report(Step::rosetta, State::skipped("x"));
    EXPECT_EQ(reporter.finished(), (std::set<Step>{Step::mac, Step::rosetta}));
}

TEST(SetupRunnerReporter, ReportWaitsForTheConsumerAndPostDoesNot) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> consumed{0};
    SetupRunner::Reporter reporter([&](Step, const State&) {
        released.wait();
        ++consumed;
    });
    // The consumer is blocked, yet posting returns at once.
    reporter.post(Step::engine, State::working("a", 0.1));
    reporter.post(Step::engine, State::working("b", 0.2));
    EXPECT_EQ(consumed.load(), 0);

    auto finalReport = std::async(std::launch::async, [&] { reporter.report(Step::engine, State::done("x")); });
    EXPECT_EQ(finalReport.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    finalReport.get();
    // Everything posted before the final state came first, and report returned only after its own delivery.
    EXPECT_EQ(consumed.load(), 3);
}

TEST(SetupRunnerReporter, DestructionDeliversWhatIsQueued) {
    Recorder recorder;
    {
        SetupRunner::Reporter reporter(recorder.send());
        for (int i = 0; i < 100; ++i)
            reporter.post(Step::components, State::working(std::to_string(i)));
    }
    const auto updates = recorder.taken();
    ASSERT_EQ(updates.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(updates[i].state.text, std::to_string(i));
}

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
    const auto sender = [&](int id) {
        while (!go.load()) {
        }
        for (int n = 0; n < perSender; ++n) {
            const double fraction = static_cast<double>(n) / perSender;
            reporter.post(Step::engine, State::working(std::to_string(id), fraction));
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
    reporter.report(Step::engine, State::done("Installed: Engine"));
    for (auto& t : late)
        t.join();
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
        ASSERT_FALSE(finalSeen[u.step]) << "progress after the final state: " << u;
        // Each sender's updates for a step arrive in the order it sent them.
        const std::string key = std::string(rawValue(u.step)) + u.state.text;
        if (lastFraction.contains(key)) {
            EXPECT_LT(lastFraction[key], *u.state.fraction) << u;
        }
        lastFraction[key] = *u.state.fraction;
        if (u.step == Step::engine && std::stoi(u.state.text) < senders / 2)
            ++earlyCount[u.state.text];
    }
    for (int id = 0; id < senders / 2; ++id)
        EXPECT_EQ(earlyCount[std::to_string(id)], perSender) << id;
    EXPECT_EQ(updates.back(), (Update{Step::components, State::done("ready")}));
}

} // namespace
} // namespace nuvik
