/*
 * Checks how runInParallel splits a count into runs and how parallelRunCount picks the number of
 * runs. The split is tested by recording the arguments of the calls and walking them in index
 * order. Nested use from several threads is tested by totalling the items covered, which also
 * shows that the calls return.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "NuvikCore/Base/Parallel.h"

using namespace nuvik;

namespace {

// Every run the calls made, sorted by index.
std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> runsOf(std::size_t count, std::size_t runs) {
    // Runs may arrive on different threads at once, and the vector can't take concurrent appends.
    std::mutex lock;
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> seen;
    runInParallel(count, runs, [&](std::size_t index, std::size_t begin, std::size_t end) {
        std::lock_guard guard(lock);
        seen.emplace_back(index, begin, end);
    });
    // Runs may finish in any order. Tuples compare by index first, so sorting restores run order.
    std::sort(seen.begin(), seen.end());
    return seen;
}

} // namespace

TEST(Parallel, EveryRunIsCalledOnceAndTheRunsCoverTheRangeInOrder) {
    // {5, 8} has more runs than items: all 8 calls are still expected, some with an empty range.
    // {0, 1} expects one call with nothing to do.
    const std::size_t cases[][2] = {{0, 1}, {1, 1}, {7, 3}, {1000, 8}, {5, 8}, {4999, 7}};
    for (const auto& [count, runs] : cases) {
        const auto seen = runsOf(count, runs);
        ASSERT_EQ(seen.size(), runs) << count << " in " << runs;
        std::size_t next = 0;
        for (std::size_t i = 0; i < runs; ++i) {
            const auto [index, begin, end] = seen[i];
            EXPECT_EQ(index, i);
            EXPECT_EQ(begin, next) << count << " in " << runs << ", run " << i;
            // Keeps the split even: 7 items in 3 runs allow at most 7 / 3 + 1 = 3 items in a run.
            EXPECT_LE(end - begin, count / runs + 1);
            next = end;
        }
        EXPECT_EQ(next, count);
    }
    EXPECT_TRUE(runsOf(10, 0).empty());
}

TEST(Parallel, CallersAtOnceAndRunsThatSplitAgainAllFinish) {
    // Several callers at once, each of whose runs splits its own work again: every item is done once.
    std::atomic<std::size_t> items{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 6; ++caller) {
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                runInParallel(64, 8, [&](std::size_t, std::size_t begin, std::size_t end) {
                    // The inner ranges count from 0 within the outer run, so only their lengths
                    // are added up.
                    runInParallel(end - begin, 4, [&](std::size_t, std::size_t b, std::size_t e) { items += e - b; });
                });
            }
        });
    }
    // The threads use items by reference, so they must end before it is read or destroyed. Nested
    // calls that waited on each other forever would hang here.
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(items.load(), 6u * 20u * 64u);
}

TEST(Parallel, ShortListsStayOnOneThread) {
    EXPECT_EQ(parallelRunCount(0, 256), 1u);
    EXPECT_EQ(parallelRunCount(511, 256), 1u);
    // 512 items fill two shares of 256, but a machine with one core may still answer 1, hence a
    // range.
    EXPECT_LE(parallelRunCount(512, 256), 2u);
    EXPECT_GE(parallelRunCount(512, 256), 1u);
    // hardware_concurrency() may return 0 when the number is unknown, so the bound is raised to at
    // least 1.
    EXPECT_LE(parallelRunCount(1'000'000, 256), std::max(1u, std::thread::hardware_concurrency()));
}
