// Carries one operation's progress reports from background threads to the model's thread, report
// by report in the order made, and never after the operation's end: a late report cannot
// overwrite the final state or re-create a status entry that was cleared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "NuvikApp/Model/ModelLifetime.h"

namespace nuvik {

template <class T> class ProgressRelay {
public:
    // Made on the model's thread when the operation starts; copies share one relay.
    ProgressRelay(std::shared_ptr<ModelLifetime> lifetime, std::function<void(const T&)> apply)
        : state_(std::make_shared<State>(std::move(lifetime), std::move(apply))) {}

    // Any thread.
    void post(T value) const {
        auto state = state_;
        std::lock_guard guard(state->postLock);
        if (state->closedForPosting)
            return;
        const std::uint64_t sequence = state->nextSequence++;
        // Posted under the lock, so the queue holds reports in sequence order.
        state->lifetime->post([state, sequence, value = std::move(value)] {
            if (state->closed || sequence < state->nextToApply)
                return;
            state->nextToApply = sequence + 1;
            state->apply(value);
        });
    }

    // The model's thread, at the operation's end: reports still queued are dropped.
    void close() const {
        state_->closed = true;
        std::lock_guard guard(state_->postLock);
        state_->closedForPosting = true;
    }

    // The model's thread.
    bool isOpen() const { return !state_->closed; }

    // A function object for the core's progress callbacks.
    std::function<void(const T&)> poster() const {
        return [relay = *this](const T& value) { relay.post(value); };
    }

private:
    struct State {
        State(std::shared_ptr<ModelLifetime> l, std::function<void(const T&)> a)
            : lifetime(std::move(l)), apply(std::move(a)) {}
        std::shared_ptr<ModelLifetime> lifetime;
        std::function<void(const T&)> apply;
        std::mutex postLock;
        std::uint64_t nextSequence = 0;
        bool closedForPosting = false;
        // The model's thread only.
        bool closed = false;
        std::uint64_t nextToApply = 0;
    };
    std::shared_ptr<State> state_;
};

} // namespace nuvik
