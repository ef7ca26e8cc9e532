// A request to stop a long operation, shared between the thread doing the
// work and the one that asks it to stop (a command from the page). The
// worker polls it between steps and waits on it instead of sleeping, so a
// stop ends a back-off wait at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <string_view>

namespace orvalis {

// What a download stopped by the player fails with.
inline constexpr std::string_view kDownloadCancelledText = "Download cancelled";

class CancelToken {
public:
    // Asks the work to stop; wakes every wait.
    void cancel() {
        {
            std::lock_guard lock(mutex_);
            cancelled_.store(true);
        }
        woken_.notify_all();
    }
    // Makes the token fresh for the next run of the work.
    void reset() {
        std::lock_guard lock(mutex_);
        cancelled_.store(false);
    }
    bool cancelled() const { return cancelled_.load(); }

    // Waits for `duration` or until cancelled; true when cancelled.
    bool wait_for(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return woken_.wait_for(lock, duration, [this] { return cancelled_.load(); });
    }

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable woken_;
};

}  // namespace orvalis
