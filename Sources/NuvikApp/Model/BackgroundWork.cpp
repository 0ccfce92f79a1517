#include "NuvikApp/Model/BackgroundWork.h"

namespace nuvik::detail {

QThreadPool& waitingPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        // One thread per tracked session; they only block. Never destroyed: a thread may still be
        // waiting on a session when the process exits.
        p->setMaxThreadCount(256);
        return p;
    }();
    return *pool;
}

} // namespace nuvik::detail
