#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace norvane::testing {

/// Whether the thread `tid` of this process sleeps, or has ended. A thread
/// that has called into the code under test and sleeps there waits for
/// something else: that is the point a test holds back for, where the code
/// offers nothing to count.
inline bool threadSleepsOrHasEnded(pid_t tid) {
    std::string stat;
    if (!std::getline(std::ifstream("/proc/self/task/" + std::to_string(tid) + "/stat"), stat)) {
        return true;
    }
    // The state follows the name, which is in parentheses and may hold any byte.
    const auto name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size()) {
        return false;
    }
    const char state = stat[name + 2];
    return state == 'S' || state == 'Z' || state == 'X';
}

/// Waits, bounded in real time, until every thread of `tids` sleeps or has
/// ended at once.
inline bool waitUntilThreadsSleep(const std::vector<pid_t>& tids,
                                  std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (std::all_of(tids.begin(), tids.end(), threadSleepsOrHasEnded)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace norvane::testing
