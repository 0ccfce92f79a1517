// Splitting one long piece of work over the machine's cores.
#pragma once

#include <cstddef>
#include <functional>

namespace nuvik {

// How many runs `count` items are split into: one while each run would be shorter than
// `shortestRun` (a thread's start would cost more than it saves), else up to one a core.
std::size_t parallelRunCount(std::size_t count, std::size_t shortestRun);

// Calls `run(index, begin, end)` once for each of `runs` even runs of [0, count), on the calling
// thread and on helper threads, and returns when all are done. `run` must not throw.
void runInParallel(std::size_t count, std::size_t runs,
                   const std::function<void(std::size_t index, std::size_t begin, std::size_t end)>& run);

} // namespace nuvik
