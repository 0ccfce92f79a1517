// The thread-safe link from background work back to the model: a task posted through it runs on
// the model's thread, and only while the model exists.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace nuvik {

class ModelLifetime {
public:
    explicit ModelLifetime(QObject* target) : target_(target) {}

    // Any thread. Queues the task on the target's thread; false (and the task dropped) once the
    // target is gone. Tasks posted from one thread run in the order posted.
    bool post(std::function<void()> task);
    // The target's thread, from its destructor: nothing runs after this returns.
    void end();
    bool isAlive() const;

private:
    mutable std::mutex lock_;
    QObject* target_;
};

} // namespace nuvik
