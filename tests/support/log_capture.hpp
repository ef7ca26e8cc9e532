// Captures the launcher log's formatted lines while it is alive, for
// assertions on what a module logged.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "lib/logging.hpp"

namespace orvalis::testing {

class LogCapture {
public:
    LogCapture() {
        id_ = logging::add_sink([this](const std::string& line, logging::Level) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { logging::remove_sink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Whether any line contains `text`.
    bool has(const std::string& text) const { return count(text) > 0; }
    std::size_t count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(
            lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

private:
    int id_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace orvalis::testing
