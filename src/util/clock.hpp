// Injectable time and randomness. Production code takes these by reference
// (defaulting to the real ones) so tests of back-off and watchdogs run in
// virtual time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace orvalis {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time (for timestamps).
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic time (for durations and deadlines).
    virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class Rng {
public:
    virtual ~Rng() = default;
    virtual std::uint64_t next_u64() = 0;
    std::uint16_t next_u16() { return static_cast<std::uint16_t>(next_u64() & 0xFFFF); }
};

// Process-wide real implementations.
Clock& system_clock();
Sleeper& real_sleeper();
Rng& thread_rng();  // a per-thread generator seeded from the OS

// Fills `out` with cryptographically secure random bytes (OpenSSL).
void secure_random_bytes(unsigned char* out, std::size_t size);

}  // namespace orvalis
