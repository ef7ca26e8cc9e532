// Whether a process a test's subject started (and may have left behind) has
// ended. Header only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::testing {

// Whether process `pid` runs no more: gone, or ended and only waiting to be
// reaped by whoever adopted it.
inline bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits until process `pid` has ended, at most `deadline`; whether it did.
inline bool process_ends_within(pid_t pid, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!process_ended(pid)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The process ids a script wrote into `file`, one a line.
inline std::vector<pid_t> process_ids_in(const std::string& file) {
    std::ifstream in(file);
    std::vector<pid_t> ids;
    for (long id; in >> id;) ids.push_back(static_cast<pid_t>(id));
    return ids;
}

}  // namespace orvalis::testing
