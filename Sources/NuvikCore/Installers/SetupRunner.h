// The one-click setup: its steps, the state each step is in, and the reporter through which every
// state change of one run reaches the caller.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "NuvikCore/Base/EnumTable.h"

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
