#include "util/executor.hpp"

#include <thread>

namespace orvalis {

Executor::Executor(std::chrono::milliseconds idle_retire) : idle_retire_(idle_retire) {}

Executor::~Executor() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_cv_.notify_all();
    // Workers are detached; wait for them to leave so none touches *this.
    idle_cv_.wait(lock, [this] { return threads_ == 0; });
}

void Executor::spawn(Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size()) {
        work_cv_.notify_one();
        return;
    }
    ++threads_;
    std::thread([this] { worker_loop(); }).detach();
}

void Executor::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            ++idle_;
            bool woke = work_cv_.wait_for(lock, idle_retire_,
                                          [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (!woke || (stopping_ && queue_.empty())) break;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's failure belongs to the task; the worker lives on.
        }
        task = nullptr;
        lock.lock();
        --running_;
        if (running_ == 0 && queue_.empty()) idle_cv_.notify_all();
    }
    --threads_;
    idle_cv_.notify_all();
}

void Executor::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_cv_.wait(lock, [this] { return running_ == 0 && queue_.empty(); });
}

bool Executor::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return idle_cv_.wait_until(lock, deadline, [this] { return running_ == 0 && queue_.empty(); });
}

std::size_t Executor::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

Executor& Executor::runtime() {
    // Never destroyed: detached tasks may still run while the process exits.
    static Executor* pool = new Executor();
    return *pool;
}

Executor& Executor::blocking() {
    static Executor* pool = new Executor(std::chrono::seconds(10));
    return *pool;
}

}  // namespace orvalis
