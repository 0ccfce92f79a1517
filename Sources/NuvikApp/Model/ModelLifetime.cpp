#include "NuvikApp/Model/ModelLifetime.h"

#include <QMetaObject>

namespace nuvik {

bool ModelLifetime::post(std::function<void()> task) {
    // Held while posting, so the target cannot be destroyed between the check and the post; an
    // event still queued when the target is destroyed is discarded with it.
    std::lock_guard guard(lock_);
    if (!target_)
        return false;
    QMetaObject::invokeMethod(target_, std::move(task), Qt::QueuedConnection);
    return true;
}

void ModelLifetime::end() {
    std::lock_guard guard(lock_);
    target_ = nullptr;
}

bool ModelLifetime::isAlive() const {
    std::lock_guard guard(lock_);
    return target_ != nullptr;
}

} // namespace nuvik
