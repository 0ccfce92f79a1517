#include "NuvikCore/Base/Parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <pthread.h>

namespace nuvik {

std::size_t parallelRunCount(std::size_t count, std::size_t shortestRun) {
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::clamp<std::size_t>(count / std::max<std::size_t>(shortestRun, 1), 1, cores);
}

namespace {

// A helper's stack: ample for any run, and small enough that the C library keeps the helpers'
// stacks between calls (fresh ones cost a new mapping and its page faults each time).
constexpr std::size_t helperStackSize = 4 << 20;

struct Helper {
    pthread_t thread{};
    const std::function<void()>* work = nullptr;
};

void* runHelper(void* helper) {
    (*static_cast<Helper*>(helper)->work)();
    return nullptr;
}

} // namespace

void runInParallel(std::size_t count, std::size_t runs,
                   const std::function<void(std::size_t index, std::size_t begin, std::size_t end)>& run) {
    // Every thread takes the next run not yet taken, so a helper that starts late (or never) only
    // leaves more runs to the others. The helpers are joined before this returns: nothing outlives
    // the call, and a child forked later inherits no worker it would wait for.
    std::atomic<std::size_t> next{0};
    const std::function<void()> work = [&] {
        for (std::size_t index; (index = next.fetch_add(1)) < runs;)
            run(index, count * index / runs, count * (index + 1) / runs);
    };
    std::vector<Helper> helpers(runs > 0 ? runs - 1 : 0);
    std::size_t started = 0;
    pthread_attr_t attributes;
    if (!helpers.empty() && pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, helperStackSize);
        for (Helper& helper : helpers) {
            helper.work = &work;
            if (pthread_create(&helper.thread, &attributes, runHelper, &helper) != 0)
                break;
            ++started;
        }
        pthread_attr_destroy(&attributes);
    }
    work();
    for (std::size_t i = 0; i < started; ++i)
        pthread_join(helpers[i].thread, nullptr);
}

} // namespace nuvik
