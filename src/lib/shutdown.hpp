// The end of a launcher process (the window or the command-line tool).
//
// Error reports, heartbeats and page log lines go out on the runtime's
// workers after the command that caused them has answered. At exit the
// process tears down the HTTP and TLS libraries; a worker still inside a
// request then would crash the process. So the process gives that work a
// short time to finish, and when it does not, ends at once without the
// exit-time teardown, abandoning the work safely.
#pragma once

#include <chrono>

#include "util/result.hpp"

namespace orvalis::lib {

inline constexpr std::chrono::seconds kBackgroundWorkBound{3};

// Sets up the HTTP library once, on the main thread, before any worker can
// make a request. Call first thing in main().
Status init_process();

// Waits up to `bound` for the runtime's and the blocking pool's tasks to
// finish. Answers whether they did.
bool wait_for_background_work(std::chrono::milliseconds bound = kBackgroundWorkBound);

// The last step before main() returns `status`: answers `status` once the
// background work has finished within `bound`. Otherwise flushes the
// standard streams and ends the process with `status` at once, without
// running exit-time teardown.
int end_process(int status, std::chrono::milliseconds bound = kBackgroundWorkBound);

}  // namespace orvalis::lib
