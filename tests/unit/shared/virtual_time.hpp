// Virtual time for the downloader tests: a clock that only moves when told
// to (or when the downloader sleeps), a sleeper that records each requested
// wait, real time that skips every wait, and a random source with a fixed
// answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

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

// Real time plus every wait asked for, for whole installs against the
// fixture server: waits take no time, yet deadlines reckoned with this clock
// see them pass. Each wait is remembered.
class SkippingTime final : public Clock, public Sleeper {
public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now() + std::chrono::milliseconds(skipped_ms_.load());
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(skipped_ms_.load());
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(duration);
        }
        skipped_ms_ += duration.count();
    }
    std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    std::atomic<std::int64_t> skipped_ms_{0};
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> waits_;
};

class FixedRng final : public Rng {
public:
    explicit FixedRng(std::uint64_t value = 0) : value_(value) {}
    std::uint64_t next_u64() override { return value_; }

private:
    std::uint64_t value_;
};

}  // namespace orvalis::testing
