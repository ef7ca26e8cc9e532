// Thread pools for asynchronous commands and blocking jobs.
//
// Any number of asynchronous calls may run at once, and some of them hold
// their thread for minutes (the sign-in window, the file dialog, Java probes),
// so the pool never queues a task behind a busy thread: an idle worker takes
// it, otherwise a new worker is started. Idle workers retire after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orvalis {

class Executor {
public:
    using Task = std::function<void()>;

    explicit Executor(std::chrono::milliseconds idle_retire = std::chrono::seconds(60));
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs `task` on a worker thread; never blocks the caller. Exceptions
    // escaping the task are swallowed (callers wrap their own handling).
    void spawn(Task task);

    // Blocks until no task is queued or running (tests and shutdown).
    void wait_idle();
    // The same, giving up at `deadline`; answers whether the pool is idle.
    bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

    std::size_t thread_count() const;

    // The pool for asynchronous commands and detached background tasks.
    static Executor& runtime();
    // The pool for blocking jobs handed off by asynchronous commands.
    static Executor& blocking();

private:
    void worker_loop();

    mutable std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable idle_cv_;
    std::deque<Task> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::chrono::milliseconds idle_retire_;
};

}  // namespace orvalis
