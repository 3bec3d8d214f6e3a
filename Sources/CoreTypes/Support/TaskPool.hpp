#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace norvane::CoreTypes {

/// A small shared pool for fire-and-forget work. Destruction runs what is
/// queued (including work queued by that work), then joins the workers.
/// Tasks must not throw.
class TaskPool {
public:
    explicit TaskPool(std::size_t threads = 4);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::function<void()> task);

    /// Blocks until nothing is queued or running. For tests and shutdown;
    /// never call it from a task on the same pool.
    void waitIdle();

    /// The process-wide pool.
    static TaskPool& shared();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::CoreTypes
