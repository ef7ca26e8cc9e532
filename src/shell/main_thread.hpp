// Hands work from any thread to the main (GUI) thread. Workers of the
// command runtime may still answer after the window has closed; once
// `close` has run, posting does nothing and says so.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace orvalis::shell {

class MainThread {
public:
    explicit MainThread(QObject* context) : context_(context) {}

    // Queues `task` to run on the context object's thread. False (and the
    // task dropped) after close().
    bool post(std::function<void()> task);

    // True when called on the context object's thread.
    bool is_current() const;

    // Called on the main thread before the context object goes away.
    void close();

private:
    mutable std::mutex mutex_;  // guards context_; taken by posters and close()
    QObject* context_;
};

}  // namespace orvalis::shell
