/*
 * Exercises the helpers that pass state and work between threads and observers: a locked value,
 * observable properties and signals, a queue drained by hand, and a pool of workers. The
 * concurrent tests post or update from several threads, join them, and only then compare totals,
 * so each expected count is exact and does not depend on timing. The signal tests stay on one
 * thread and record calls in a vector, which makes the order of slots part of the check. Callbacks
 * capture locals by reference, so work still running must be waited for before a test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Support/TaskPool.hpp"

using norvane::CoreTypes::Connection;
using norvane::CoreTypes::LockBox;
using norvane::CoreTypes::ManualMainQueue;
using norvane::CoreTypes::Property;
using norvane::CoreTypes::Signal;
using norvane::CoreTypes::TaskPool;

TEST(LockBox, UpdatesFromManyThreadsAreNotLost) {
    struct Tally {
        int count = 0;
        std::vector<int> seen;
    };
    LockBox<Tally> box;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                box.withLock([&](Tally& v) {
                    ++v.count;
                    // Each thread records itself only on its first round, so 4 threads leave 4
                    // entries, in whatever order they got the lock.
                    if (i == 0) {
                        v.seen.push_back(t);
                    }
                });
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // The const box hands its callback a const Tally&. 4 threads of 1000 rounds make 4000; a lost
    // increment would show as a smaller count.
    const auto& constBox = box;
    EXPECT_EQ(constBox.withLock([](const Tally& v) { return v.count; }), 4000);
    EXPECT_EQ(box.withLock([](Tally& v) { return v.seen.size(); }), 4u);
}

TEST(LockBox, ExchangeHandsBackTheOldValue) {
    LockBox<std::string> box("old");
    EXPECT_EQ(box.exchange("new"), "old");
    EXPECT_EQ(box.get(), "new");
    box.set("newer");
    EXPECT_EQ(box.get(), "newer");
}

TEST(Property, NotifiesOnlyOnChange) {
    Property<std::string> p("a");
    std::vector<std::string> seen;
    auto conn = p.observe([&](const std::string& v) { seen.push_back(v); });

    struct Step {
        const char* value;
        bool changes;
    };
    // From "a", the steps give no change, "b", no change, "a". The observer also hears nothing of
    // the value held when it was connected, so seen ends as {"b", "a"}.
    for (const Step& s : {Step{"a", false}, Step{"b", true}, Step{"b", false}, Step{"a", true}}) {
        EXPECT_EQ(p.set(s.value), s.changes) << s.value;
        EXPECT_EQ(p.get(), s.value);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "a"}));

    conn.disconnect();
    EXPECT_TRUE(p.set("c"));
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Signal, SlotThatDisconnectsItselfDuringEmitIsNotCalledAgain) {
    Signal<int> signal;
    std::vector<std::string> calls;
    // Declared before the slot so that the lambda can capture it by reference; it is assigned
    // before the first emit, so the slot finds its own connection in it.
    Connection self;
    auto first = signal.connect([&](int) { calls.push_back("first"); });
    self = signal.connect([&](int) {
        calls.push_back("self");
        self.disconnect();
    });
    auto last = signal.connect([&](int) { calls.push_back("last"); });

    signal.emit(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "last"}));
    EXPECT_EQ(signal.slotCount(), 2u);
    calls.clear();
    signal.emit(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));
}

TEST(Signal, SlotsChangedDuringEmitTakeEffectAsDocumented) {
    Signal<int> signal;
    std::vector<std::string> calls;
    Connection later;
    Connection added;
    bool adding = true;
    auto changer = signal.connect([&](int) {
        calls.push_back("changer");
        later.disconnect();  // removed before its turn: not called
        // True on the first emit only. Without this the second emit would connect another slot and
        // overwrite the handle in `added`.
        if (std::exchange(adding, false)) {
            added = signal.connect([&](int) { calls.push_back("added"); });
        }
    });
    later = signal.connect([&](int) { calls.push_back("later"); });

    signal.emit(1);
    EXPECT_EQ(calls, std::vector<std::string>{"changer"});  // added mid-emit: next time
    calls.clear();
    signal.emit(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"changer", "added"}));
}

// A slot may destroy the object that owns the signal (a view model closing
// itself); the emission must neither crash nor call the owner's other slots.
TEST(Signal, SlotMayDestroyTheSignalsOwner) {
    struct Owner {
        Signal<> changed;
        // Members are destroyed in reverse order, so `inner` goes before the signal it belongs to.
        Connection inner;
    };
    auto owner = std::make_unique<Owner>();
    bool innerCalled = false;
    // Connected first, so it destroys the owner before the inner slot's turn, while emit is still
    // on the stack.
    auto killer = owner->changed.connect([&] { owner.reset(); });
    owner->inner = owner->changed.connect([&] { innerCalled = true; });
    owner->changed.emit();
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(innerCalled);
    killer.disconnect();  // the signal is gone; must not touch it
}

TEST(ManualMainQueue, DrainRunsEverythingInOrderIncludingWorkPostedMeanwhile) {
    ManualMainQueue queue;
    std::vector<int> ran;
    // Task 1 posts 3 when 2 is already queued, so the order is 1, 2, 3, and drain counts 3
    // although only 2 were pending when it began.
    queue.post([&] {
        ran.push_back(1);
        queue.post([&] { ran.push_back(3); });
    });
    queue.post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.pending(), 2u);

    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.drain(), 0u);
}

TEST(ManualMainQueue, AcceptsWorkFromOtherThreadsAndKnowsItsThread) {
    ManualMainQueue queue;
    std::atomic<int> ranOnMain = 0;
    bool currentElsewhere = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&] {
            currentElsewhere = currentElsewhere && queue.isCurrent();
            for (int i = 0; i < 100; ++i) {
                queue.post([&] { ranOnMain += queue.isCurrent() ? 1 : 0; });
            }
        });
        // Joining inside the loop runs the posters one after another, so the plain bool is not
        // touched by two threads at once.
        posters.back().join();
    }
    EXPECT_FALSE(currentElsewhere);
    EXPECT_TRUE(queue.isCurrent());
    EXPECT_EQ(queue.drain(), 300u);
    EXPECT_EQ(ranOnMain.load(), 300);
}

TEST(TaskPool, RunsEverythingPostedBeforeWaitIdleReturns) {
    TaskPool pool(3);
    std::atomic<int> ran = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                // Each task queues a follow-up, which waitIdle must also wait for.
                pool.post([&] {
                    ++ran;
                    pool.post([&] { ++ran; });
                });
            }
        });
    }
    for (auto& t : posters) {
        t.join();
    }
    // 2 posters of 250 tasks, each with one follow-up, make 1000. The wait also keeps the captures
    // valid: `ran` is declared after the pool and so is destroyed before it.
    pool.waitIdle();
    EXPECT_EQ(ran.load(), 1000);
    pool.waitIdle();  // idle already: returns at once
}

TEST(TaskPool, DestructionRunsWhatIsStillQueued) {
    std::atomic<int> ran = 0;
    std::promise<void> release;
    {
        TaskPool pool(1);
        auto released = release.get_future().share();
        // Occupies the pool of one so that the counting tasks queue up behind it. The shared
        // future is captured by value, so the task holds its own copy.
        pool.post([released] { released.wait(); });
        for (int i = 0; i < 10; ++i) {
            pool.post([&] { ++ran; });
        }
        // Must come before the closing brace: a destructor that finishes the queued work would
        // otherwise wait for ever on the blocked task.
        release.set_value();
    }
    EXPECT_EQ(ran.load(), 10);
}

TEST(TaskPool, SharedPoolRunsWork) {
    auto& pool = TaskPool::shared();
    EXPECT_EQ(&pool, &TaskPool::shared());
    std::atomic<bool> ran = false;
    pool.post([&] { ran = true; });
    // The pool is not this test's own, so the task that refers to the local `ran` must be done
    // before the test returns.
    pool.waitIdle();
    EXPECT_TRUE(ran.load());
}
