#include "main_thread.hpp"

#include <QMetaObject>
#include <QThread>

namespace orvalis::shell {

bool MainThread::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!context_) return false;
    // Posting only queues an event; it never waits for the main thread, so
    // holding the lock here cannot deadlock with close().
    return QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

bool MainThread::is_current() const {
    std::lock_guard lock(mutex_);
    return context_ && context_->thread() == QThread::currentThread();
}

void MainThread::close() {
    std::lock_guard lock(mutex_);
    context_ = nullptr;
}

}  // namespace orvalis::shell
