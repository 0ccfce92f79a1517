// Runs core work on a thread pool and hands its outcome to the model's thread, only while the
// model exists. The GUI thread never waits on Wine, the network, a process or a large file.
#pragma once

#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "NuvikApp/Model/ModelLifetime.h"

namespace nuvik {

// A background result: the value, or the exception the work threw.
template <class T> class Outcome {
public:
    static Outcome success(T value) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool failed() const { return std::holds_alternative<std::exception_ptr>(value_); }
    std::exception_ptr error() const { return failed() ? std::get<std::exception_ptr>(value_) : nullptr; }
    // The value, or the work's exception rethrown.
    T& get() {
        if (failed())
            std::rethrow_exception(std::get<std::exception_ptr>(value_));
        return std::get<T>(value_);
    }

private:
    explicit Outcome(T value) : value_(std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : value_(std::move(error)) {}
    std::variant<T, std::exception_ptr> value_;
};

// Work that returns nothing reports this.
struct Done {};

namespace detail {
template <class Work> auto runCatching(Work& work) {
    using R = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<R>, Done, R>;
    try {
        if constexpr (std::is_void_v<R>) {
            work();
            return Outcome<Value>::success(Done{});
        } else {
            return Outcome<Value>::success(work());
        }
    } catch (...) {
        return Outcome<Value>::failure(std::current_exception());
    }
}

// Blocking waits (a session's exit) get a pool of their own so they never starve short work.
QThreadPool& waitingPool();
} // namespace detail

enum class BackgroundLane { work, longWait };

// `work` runs on a pool thread with only what it captured; `deliver(Outcome&)` runs on the model's
// thread afterwards, unless the model is gone by then.
template <class Work, class Deliver>
void runInBackground(const std::shared_ptr<ModelLifetime>& lifetime, Work work, Deliver deliver,
                     BackgroundLane lane = BackgroundLane::work) {
    QThreadPool* pool = lane == BackgroundLane::work ? QThreadPool::globalInstance() : &detail::waitingPool();
    pool->start([lifetime, work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto outcome = std::make_shared<decltype(detail::runCatching(work))>(detail::runCatching(work));
        lifetime->post([deliver = std::move(deliver), outcome]() mutable { deliver(*outcome); });
    });
}

} // namespace nuvik
