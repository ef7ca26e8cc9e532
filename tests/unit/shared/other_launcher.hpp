// A second launcher process on the same home: orvalis-cli running one
// command, while the test holds this process at a known step. It inherits
// the test's environment (home, data directory, endpoints file).
#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "util/json.hpp"

namespace orvalis::testing {

class OtherLauncher {
public:
    OtherLauncher(const std::string& command, const Json& args) {
        platform::process::Command cli;
        cli.program = ORVALIS_CLI_EXE;
        cli.args = {"invoke", command, args.dump()};
        run_ = std::async(std::launch::async, [cli] {
            std::error_code error;
            auto run = platform::process::run_and_capture(cli, error, std::chrono::seconds(60));
            if (!run) return std::string("(failed: ") + error.message() + ")";
            return run->stdout_text;
        });
    }
    bool ended() const { return run_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Its answer (the command's JSON and a line feed) once it has ended.
    std::string answer() { return run_.get(); }

private:
    std::future<std::string> run_;
};

// Whether some holder waits right now for the flock on `lock_file`: the
// kernel lists each waiter in /proc/locks as "-> FLOCK ..." with the inode
// of the locked file.
inline bool someone_waits_for_lock(const std::filesystem::path& lock_file) {
    struct stat st {};
    if (::stat(lock_file.c_str(), &st) != 0) return false;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    return false;
}

// Waits until the other launcher either waits for `lock_file` (true) or has
// ended without waiting (false); false too at the deadline.
inline bool waits_for_lock(const OtherLauncher& other, const std::filesystem::path& lock_file,
                           std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (someone_waits_for_lock(lock_file)) return true;
        if (other.ended()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Counts how often any process opens `lock_file` from now on. A launcher
// that waits a bounded time for a lock (the profile mods lock) tries it
// again at short intervals, opening the file each time, where an unbounded
// wait sleeps in the kernel (someone_waits_for_lock): a second open while
// the lock is held means it is waiting.
class LockFileOpens {
public:
    explicit LockFileOpens(const std::filesystem::path& lock_file)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, lock_file.c_str(), IN_OPEN);
    }
    ~LockFileOpens() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockFileOpens(const LockFileOpens&) = delete;
    LockFileOpens& operator=(const LockFileOpens&) = delete;

    int count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++opens_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens_;
    }

private:
    int fd_;
    int opens_ = 0;
};

// Waits until the other launcher has tried the held `lock_file` twice (it
// waits for it, true) or has ended without that (false); false too at the
// deadline.
inline bool retries_lock(const OtherLauncher& other, LockFileOpens& opens,
                         std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (opens.count() >= 2) return true;
        if (other.ended()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace orvalis::testing
