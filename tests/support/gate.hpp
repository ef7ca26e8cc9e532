// Holds a fixture route's answers until the test lets them go, so a test can
// stop an install or a setup at a known step and act while it waits there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvalis::testing {

class Gate {
public:
    // Called by the route: notes the arrival, then waits to be let go (at
    // most a minute, so a failed test never hangs the server).
    void pass() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
    }
    // Waits until a request has arrived; false at the deadline.
    bool wait_arrival(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return arrived_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool open_ = false;
};

}  // namespace orvalis::testing
