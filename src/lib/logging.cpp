#include "lib/logging.hpp"

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>

namespace orvalis::logging {
namespace {

struct State {
    std::mutex mutex;  // guards sinks; taken by every writer
    std::map<int, LineSink> sinks;
    int next_id = 1;
};

State& state() {
    static State* s = new State();
    return *s;
}

std::atomic<bool> g_active{false};

std::string local_stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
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

bool enabled(Level level) { return level >= Level::Debug && g_active.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string message) {
    if (!enabled(level)) return;
    std::string line = fmt::format("[{}][{}][{}] {}", local_stamp(), level_name(level), target, message);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (auto& [id, sink] : s.sinks) sink(line, level);
}

int add_sink(LineSink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    int id = s.next_id++;
    s.sinks.emplace(id, std::move(sink));
    g_active = true;
    return id;
}

void remove_sink(int id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(id);
    g_active = !s.sinks.empty();
}

void reset() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
    g_active = false;
}

Status setup(const Outputs& outputs) {
    (void)outputs;
    return fail("log setup not built yet");
}

}  // namespace orvalis::logging
