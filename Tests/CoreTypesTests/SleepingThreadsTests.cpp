// The tests' wait for threads that sleep: it holds back only until they do,
// and it fails, saying why, where /proc cannot show them, rather than taking
// every thread for ended and letting the test go on at once.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "CoreTypesTests/TempFolder.hpp"
#include "TestSupport/SleepingThreads.hpp"

using namespace std::chrono_literals;
using norvane::testing::lookAtThread;
using norvane::testing::TempFolder;
using norvane::testing::ThreadLook;
using norvane::testing::waitUntilThreadsSleep;

namespace {

constexpr auto kSleepingThreadsPatience = 10s;

}  // namespace

TEST(SleepingThreads, TellARunningASleepingAndAnEndedThreadApart) {
    std::promise<pid_t> spinnerTid;
    std::atomic<bool> spin{true};
    std::thread spinner([&] {
        spinnerTid.set_value(::gettid());
        while (spin.load()) {
        }
    });
    const pid_t spinning = spinnerTid.get_future().get();
    std::string why;
    // Runnable, whether or not a core runs it just now.
    EXPECT_EQ(lookAtThread(spinning, why), ThreadLook::runs) << why;
    EXPECT_FALSE(waitUntilThreadsSleep({spinning}, 50ms));
    spin = false;
    spinner.join();
    // The join returns while the kernel may still be ending the thread.
    const auto deadline = std::chrono::steady_clock::now() + kSleepingThreadsPatience;
    ThreadLook ended = lookAtThread(spinning, why);
    while (ended != ThreadLook::ended && ended != ThreadLook::unknown &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        ended = lookAtThread(spinning, why);
    }
    EXPECT_EQ(ended, ThreadLook::ended) << why;

    std::promise<pid_t> sleeperTid;
    std::promise<void> wake;
    std::thread sleeper([&] {
        sleeperTid.set_value(::gettid());
        wake.get_future().wait();
    });
    const pid_t sleeping = sleeperTid.get_future().get();
    const auto slept = waitUntilThreadsSleep({sleeping, spinning}, kSleepingThreadsPatience);
    EXPECT_TRUE(slept);
    EXPECT_EQ(lookAtThread(sleeping, why), ThreadLook::sleeps) << why;
    wake.set_value();
    sleeper.join();
}

// Where /proc is not mounted, or something else is at its place, no thread's
// folder is there: the wait cannot tell an ended thread from that, and says so.
TEST(SleepingThreads, AWaitFailsAtOnceWhereProcCannotShowTheThreads) {
    struct Case {
        const char* name;
        bool looksLikeProc;
    };
    const Case cases[] = {
        {"nothing mounted", false},
        {"a plain folder with this thread's folder in it", true},
    };
    const pid_t self = ::gettid();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder proc;
        if (c.looksLikeProc) {
            const auto own = proc.path() / "self/task" / std::to_string(self);
            std::filesystem::create_directories(own);
            std::ofstream(own / "stat") << self << " (test) S 1\n";
        }
        std::string why;
        EXPECT_EQ(lookAtThread(self + 1000000, why, proc.path().string()), ThreadLook::unknown);
        EXPECT_NE(why.find(proc.path().string()), std::string::npos) << why;

        const auto waited =
            waitUntilThreadsSleep({self + 1000000}, kSleepingThreadsPatience, proc.path().string());
        EXPECT_FALSE(waited);
        EXPECT_NE(std::string(waited.message()).find("cannot tell"), std::string::npos)
            << waited.message();
    }
}
