#include "util/clock.hpp"

#include <openssl/rand.h>

#include <random>
#include <stdexcept>
#include <thread>

namespace orvalis {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now();
    }
};

class RealSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

class ThreadRng final : public Rng {
public:
    ThreadRng() : engine_(std::random_device{}()) {}
    std::uint64_t next_u64() override { return engine_(); }

private:
    std::mt19937_64 engine_;
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

Sleeper& real_sleeper() {
    static RealSleeper sleeper;
    return sleeper;
}

Rng& thread_rng() {
    thread_local ThreadRng rng;
    return rng;
}

void secure_random_bytes(unsigned char* out, std::size_t size) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1) {
        throw std::runtime_error("secure random source failed");
    }
}

}  // namespace orvalis
