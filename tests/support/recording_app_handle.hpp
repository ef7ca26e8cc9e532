// An AppHandle that records every event, for assertions on what the page
// would receive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/app_handle.hpp"

namespace orvalis::testing {

class RecordingAppHandle : public AppHandle {
public:
    void emit(const std::string& event, const OJson& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event, payload);
        cv_.notify_all();
    }

    std::vector<std::pair<std::string, OJson>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::vector<OJson> payloads(const std::string& event) const {
        std::lock_guard lock(mutex_);
        std::vector<OJson> out;
        for (const auto& [name, payload] : events_) {
            if (name == event) out.push_back(payload);
        }
        return out;
    }

    // Waits until `count` events named `event` arrived or the deadline passed.
    bool wait_for(const std::string& event, std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (const auto& e : events_) n += e.first == event;
            return n >= count;
        });
    }

    // Waits until an event named `event` whose payload satisfies `matches`
    // arrived, or the deadline passed.
    bool wait_for_payload(const std::string& event, const std::function<bool(const OJson&)>& matches,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] {
            for (const auto& e : events_) {
                if (e.first == event && matches(e.second)) return true;
            }
            return false;
        });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<std::pair<std::string, OJson>> events_;
};

}  // namespace orvalis::testing
