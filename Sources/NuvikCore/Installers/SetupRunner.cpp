#include "NuvikCore/Installers/SetupRunner.h"

namespace nuvik {

SetupRunner::Reporter::Reporter(Send send) : send_(std::move(send)) {
    worker_ = std::thread([this] { deliver(); });
}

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
        ticket = ++queued_;
    }
    changed_.notify_all();
    return ticket;
}

void SetupRunner::Reporter::report(Step step, State state) {
    const std::uint64_t ticket = enqueue(step, std::move(state));
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return handled_ >= ticket; });
}

void SetupRunner::Reporter::post(Step step, State state) { enqueue(step, std::move(state)); }

std::set<SetupRunner::Step> SetupRunner::Reporter::finished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

void SetupRunner::Reporter::deliver() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        Update update = std::move(queue_.front());
        queue_.pop_front();
        // The test and the insertion happen before the consumer runs, and only this thread calls it, so
        // nothing queued after a final state can overtake it or follow it to the consumer.
        bool forward = true;
        if (update.state.isFinal()) {
            finished_.insert(update.step);
        } else if (finished_.contains(update.step)) {
            forward = false;
        }
        if (forward) {
            guard.unlock();
            try {
                send_(update.step, update.state);
            } catch (...) {
                // A consumer that throws must not stop the updates of the rest of the run.
            }
            guard.lock();
        }
        ++handled_;
        changed_.notify_all();
    }
}

} // namespace nuvik
