#pragma once

#include <functional>

#include "CoreTypes/Support/TaskPool.hpp"

namespace norvane::CoreTypes {

/// Runs blocking work off the caller's thread: the task pool in the app, the
/// caller itself in tests. A view model hands its engine and monitor calls to
/// one and posts the outcome back to the main queue.
using Executor = std::function<void(std::function<void()>)>;

/// Runs each piece of work at once on the calling thread.
inline Executor inlineExecutor() {
    return [](std::function<void()> work) { work(); };
}

/// Posts each piece of work to `pool`, which must outlive the executor.
inline Executor poolExecutor(TaskPool& pool) {
    return [&pool](std::function<void()> work) { pool.post(std::move(work)); };
}

}  // namespace norvane::CoreTypes
