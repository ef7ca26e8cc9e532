// Whether a call that must never wait without limit comes back: it runs on
// a thread of its own; when it has not finished by the deadline, `release`
// is called (again and again, until it has) to set the stuck call free, so
// that the test can end and report the failure instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace orvalis::testing {

inline bool finishes_within(const std::function<void()>& body, std::chrono::seconds deadline,
                            const std::function<void()>& release) {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::thread runner([&] {
        body();
        std::lock_guard lock(mutex);
        done = true;
        done_changed.notify_all();
    });
    std::unique_lock lock(mutex);
    const bool in_time = done_changed.wait_for(lock, deadline, [&] { return done; });
    while (!done) {
        lock.unlock();
        release();
        lock.lock();
        done_changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    }
    lock.unlock();
    runner.join();
    return in_time;
}

// The `release` for a reader stuck on the FIFO at `fifo`: a writer opens it
// and goes, so that the reader sees the end of its data.
inline void open_and_close_for_writing(const std::filesystem::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

}  // namespace orvalis::testing
