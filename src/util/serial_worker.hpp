// One thread of its own that runs posted tasks one at a time, in the order
// they were posted. The window hands its synchronous commands to one, so a
// slow command (hashing a whole version, probing Java) keeps the order and
// the one-at-a-time rule of those commands without stopping the window from
// drawing and serving its files.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvalis {

class SerialWorker {
public:
    using Task = std::function<void()>;

    // `name` labels the thread for debuggers and `top` (at most 15 bytes).
    explicit SerialWorker(std::string name = "serial");
    // Runs every task already posted, then ends the thread: a call made just
    // before the window closed (a settings save) still happens.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues `task` behind every task posted before it; never blocks on a
    // running task. Exceptions escaping a task are swallowed (callers wrap
    // their own handling).
    void post(Task task);

    // True on the worker's own thread.
    bool is_current() const;

private:
    void loop();

    std::mutex mutex_;  // guards queue_ and stopping_; taken by posters and the worker
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::string name_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace orvalis
