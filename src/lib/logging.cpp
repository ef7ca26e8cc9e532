// A small logger of our own behind the facade rather than spdlog: Debian's
// compiled spdlog needs a custom level-name flag, a hand-written page sink and
// its own file handling to match the launcher's log, which leaves little of
// it in use. Here every record is formatted once and handed to three plain
// outputs.
#include "lib/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "lib/app_handle.hpp"
#include "lib/log_rotation.hpp"
#include "util/excerpt.hpp"
#include "util/executor.hpp"
#include "util/paths.hpp"
#include "util/secret_mask.hpp"

namespace orvalis::logging {
namespace {

namespace fs = std::filesystem;

// "orvalis.log", open for appending from set-up until the process ends.
class FileOutput {
public:
    explicit FileOutput(int fd) : fd_(fd) {}
    ~FileOutput() { ::close(fd_); }
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // One write call per line under the lock: lines never interleave, and
    // with no buffer of our own each line is in the file when this returns.
    void append(const std::string& line) {
        std::string bytes = line + '\n';
        std::lock_guard lock(mutex_);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int error = n < 0 ? errno : EIO;
                std::string notice =
                    fmt::format("Failed to write to the launcher log: {}; lost line: {}\n",
                                std::error_code(error, std::generic_category()).message(), line);
                std::fwrite(notice.data(), 1, notice.size(), stderr);
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    std::mutex mutex_;
    int fd_;
};

void write_stdout(const std::string& line) {
    std::string bytes = line + '\n';
    flockfile(stdout);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

// What setup installed; replaced as a whole, never changed in place, so a
// writer works on its own snapshot without holding the state lock.
struct Installed {
    const Clock* clock = nullptr;
    std::shared_ptr<FileOutput> file;
    bool to_stdout = false;
    LineSink page;
};

struct State {
    // Guards `installed`; held only to swap or copy the pointer.
    std::mutex installed_mutex;
    std::shared_ptr<const Installed> installed;
    // Guards `sinks` and is held while one is called, so remove_sink is final.
    std::mutex sinks_mutex;
    std::map<int, LineSink> sinks;
    int next_id = 1;
};

State& state() {
    // Never destroyed: threads may log while the process exits.
    static State* s = new State();
    return *s;
}

// True while any output or extra sink exists; written by setup, add_sink,
// remove_sink and reset with both state locks held.
std::atomic<bool> g_active{false};

void refresh_active(State& s) { g_active = s.installed != nullptr || !s.sinks.empty(); }

std::shared_ptr<const Installed> snapshot() {
    auto& s = state();
    std::lock_guard lock(s.installed_mutex);
    return s.installed;
}

void install(std::shared_ptr<const Installed> installed) {
    auto& s = state();
    std::scoped_lock lock(s.installed_mutex, s.sinks_mutex);
    s.installed = std::move(installed);
    refresh_active(s);
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "INFO";
}

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("[{}][{}][{}] {}", stamp, level_name(level), target, message);
}

OJson page_event_payload(const std::string& line, Level level) {
    OJson payload = OJson::object();
    payload["message"] = line;
    payload["level"] = level_number(level);
    return payload;
}

LineSink page_event_sink(AppHandle& app) {
    return [&app](const std::string& line, Level level) {
        app.emit(std::string(kPageEvent), page_event_payload(line, level));
    };
}

bool enabled(Level level) { return level >= Level::Debug && g_active.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string message) {
    if (!enabled(level)) return;
    auto installed = snapshot();
    const Clock& clock = installed ? *installed->clock : system_clock();
    // No output ever sees a credential, whoever wrote the message.
    const std::string line =
        format_line(clock.now(), level, target, secrets::mask(text::shorten_long_inputs(std::move(message))));

    if (installed) {
        if (installed->file) installed->file->append(line);
        if (installed->to_stdout) write_stdout(line);
        if (installed->page) {
            Executor::runtime().spawn([page = installed->page, line, level] { page(line, level); });
        }
    }

    auto& s = state();
    std::lock_guard lock(s.sinks_mutex);
    for (auto& [id, sink] : s.sinks) sink(line, level);
}

int add_sink(LineSink sink) {
    auto& s = state();
    std::scoped_lock lock(s.installed_mutex, s.sinks_mutex);
    int id = s.next_id++;
    s.sinks.emplace(id, std::move(sink));
    refresh_active(s);
    return id;
}

void remove_sink(int id) {
    auto& s = state();
    std::scoped_lock lock(s.installed_mutex, s.sinks_mutex);
    s.sinks.erase(id);
    refresh_active(s);
}

void reset() {
    auto& s = state();
    std::scoped_lock lock(s.installed_mutex, s.sinks_mutex);
    s.installed.reset();
    s.sinks.clear();
    refresh_active(s);
}

Status setup(const Outputs& outputs) { return setup(outputs, system_clock()); }

Status setup(const Outputs& outputs, const Clock& clock) {
    std::error_code ec;
    fs::create_directories(outputs.directory, ec);
    if (ec) {
        return fail(fmt::format("Failed to create the launcher log directory {}: {}",
                                paths::quoted_path(outputs.directory), ec.message()));
    }
    if (auto rotated = rotate_at_start(outputs.directory, clock); !rotated) return rotated.failure();

    const fs::path file = outputs.directory / std::string(kLogFileName);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return fail(fmt::format("Failed to open the launcher log {}: {}", paths::quoted_path(file),
                                std::error_code(errno, std::generic_category()).message()));
    }

    auto installed = std::make_shared<Installed>();
    installed->clock = &clock;
    installed->file = std::make_shared<FileOutput>(fd);
    installed->to_stdout = outputs.to_stdout;
    installed->page = outputs.page;
    install(std::move(installed));
    return {};
}

}  // namespace orvalis::logging
