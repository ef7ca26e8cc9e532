// Virtual time for the downloader tests: a clock that only moves when told
// to (or when the downloader sleeps), a sleeper that records each requested
// wait, a random source with a fixed answer, and a capture of the log lines
// of one target.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/logging.hpp"
#include "util/clock.hpp"

namespace orvalis::testing {

class VirtualClock final : public Clock {
public:
    // Wall time starts at a fixed instant; steady time at its epoch.
    VirtualClock() : offset_ns_(0) {}

    std::chrono::system_clock::time_point now() const override {
        return kWallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed());
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(elapsed());
    }

    void advance(std::chrono::nanoseconds by) { offset_ns_ += by.count(); }
    // Moves to `at` past the start; never backwards.
    void advance_to(std::chrono::nanoseconds at) {
        auto current = offset_ns_.load();
        while (at.count() > current && !offset_ns_.compare_exchange_weak(current, at.count())) {
        }
    }
    std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(offset_ns_.load()); }

    // 2024-01-01T00:00:00Z: file times in tests are set relative to it.
    static inline const std::chrono::system_clock::time_point kWallStart =
        std::chrono::system_clock::time_point(std::chrono::seconds(1704067200));

private:
    std::atomic<std::int64_t> offset_ns_;
};

// Each sleep advances the clock by the requested time at once.
class RecordingSleeper final : public Sleeper {
public:
    explicit RecordingSleeper(VirtualClock& clock) : clock_(clock) {}

    void sleep_for(std::chrono::milliseconds duration) override {
        if (on_sleep) on_sleep(duration);
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(duration.count());
        }
        clock_.advance(duration);
    }
    std::vector<std::int64_t> sleeps_ms() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

    std::function<void(std::chrono::milliseconds)> on_sleep;

private:
    VirtualClock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> sleeps_;
};

class FixedRng final : public Rng {
public:
    explicit FixedRng(std::uint64_t value = 0) : value_(value) {}
    std::uint64_t next_u64() override { return value_; }

private:
    std::uint64_t value_;
};

// "LEVEL message" for every line of `target`, in order.
class LogCapture {
public:
    explicit LogCapture(std::string_view target) : target_(target) {
        id_ = logging::add_sink([this](const std::string& line, logging::Level level) {
            const std::string tag = "][" + target_ + "] ";
            const auto at = line.find(tag);
            if (at == std::string::npos) return;
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(std::string(logging::level_name(level)) + " " + line.substr(at + tag.size()));
            }
            changed_.notify_all();
        });
    }
    ~LogCapture() { logging::remove_sink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> lines_starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

    // Waits until a line starting with `prefix` was written; false at the deadline.
    bool wait_for_line(std::string_view prefix, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& line : lines_) {
                if (line.rfind(prefix, 0) == 0) return true;
            }
            return false;
        });
    }

private:
    std::string target_;
    int id_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace orvalis::testing
