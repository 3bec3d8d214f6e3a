/*
 * Checks that a serial queue on top of a shared thread pool runs its work singly, in order, and to
 * the end even after the queue object is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"

using norvane::CoreTypes::LockBox;
using norvane::CoreTypes::SerialQueue;
using norvane::CoreTypes::TaskPool;

TEST(SerialQueue, RunsWorkOneAtATimeInPostingOrderOnAWidePool) {
    TaskPool pool(4);
    SerialQueue queue(pool);
    LockBox<std::vector<int>> ran;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 500; ++i) {
        // With four pool threads, `inside` is above zero on entry only if two items overlap.
        queue.post([&, i] {
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            ran.withLock([i](std::vector<int>& v) { v.push_back(i); });
            inside.fetch_sub(1);
        });
    }
    pool.waitIdle();

    EXPECT_FALSE(overlapped);
    const auto order = ran.get();
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(SerialQueue, WorkPostedBeforeTheQueueGoesStillRuns) {
    TaskPool pool(1);
    std::atomic<int> count{0};
    {
        SerialQueue queue(pool);
        for (int i = 0; i < 3; ++i) {
            queue.post([&] { ++count; });
        }
    }
    // The queue is already destroyed here, so its posted work must not depend on it. Waiting also
    // keeps `count` alive until the last item has run.
    pool.waitIdle();
    EXPECT_EQ(count.load(), 3);
}
