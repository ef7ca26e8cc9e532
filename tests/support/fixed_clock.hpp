// A clock stopped at one instant, for tests of what the launcher stamps with
// the time (file names, record times, ids). Its monotonic time stays at the
// steady clock's epoch.
#pragma once

#include <chrono>

#include "util/clock.hpp"

namespace orvalis::testing {

class FixedClock final : public Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point now) : now_(now) {}
    std::chrono::system_clock::time_point now() const override { return now_; }
    std::chrono::steady_clock::time_point steady_now() const override { return {}; }

private:
    std::chrono::system_clock::time_point now_;
};

}  // namespace orvalis::testing
