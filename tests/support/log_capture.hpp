// Captures the launcher log's formatted lines while it is alive, for
// assertions on what a module logged. Built plain, it keeps every line as
// written; built with a log target, it keeps only that target's lines, each
// as "LEVEL message".
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/logging.hpp"

namespace orvalis::testing {

class LogCapture {
public:
    LogCapture() { start(); }
    explicit LogCapture(std::string_view target) : tag_("][" + std::string(target) + "] ") { start(); }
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
    // The lines that contain `text`, in order.
    std::vector<std::string> matching(std::string_view text) const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) out.push_back(line);
        }
        return out;
    }
    // The lines that start with `prefix`, in order.
    std::vector<std::string> lines_starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

    // Waits until a line contains `text`: the last such line, or nothing at
    // the deadline.
    std::optional<std::string> wait_for(std::string_view text,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& line : lines_) {
                if (line.find(text) != std::string::npos) found = line;
            }
            return found.has_value();
        });
        return found;
    }
    // Waits until a line starting with `prefix` was written; false at the deadline.
    bool wait_for_line(std::string_view prefix, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return std::any_of(lines_.begin(), lines_.end(),
                               [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        });
    }

private:
    void start() {
        id_ = logging::add_sink([this](const std::string& line, logging::Level level) {
            std::string kept = line;
            if (!tag_.empty()) {
                const auto at = line.find(tag_);
                if (at == std::string::npos) return;
                kept = std::string(logging::level_name(level)) + " " + line.substr(at + tag_.size());
            }
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(kept));
            }
            changed_.notify_all();
        });
    }

    std::string tag_;  // "][target] ", or empty to keep every line
    int id_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace orvalis::testing
