#include "NuvikCore/Base/Parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace nuvik {

std::size_t parallelRunCount(std::size_t count, std::size_t shortestRun) {
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::clamp<std::size_t>(count / std::max<std::size_t>(shortestRun, 1), 1, cores);
}

void runInParallel(std::size_t count, std::size_t runs,
                   const std::function<void(std::size_t index, std::size_t begin, std::size_t end)>& run) {
    // Every thread takes the next run not yet taken, so a helper that starts late (or never) only
    // leaves more runs to the others. The helpers are joined before this returns: nothing outlives
    // the call, and a child forked later inherits no worker it would wait for.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t index; (index = next.fetch_add(1)) < runs;)
            run(index, count * index / runs, count * (index + 1) / runs);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(runs > 0 ? runs - 1 : 0);
    for (std::size_t i = 1; i < runs; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace nuvik
