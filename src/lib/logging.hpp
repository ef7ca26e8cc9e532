// The launcher's logging facade. Every module logs through it with its own
// module path as the target ("orvalis_lib::commands::settings"). Before
// `setup` runs nothing is written anywhere.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis {
class AppHandle;
}

namespace orvalis::logging {

enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// The number the page receives: 5 for Error down to 1 for Trace.
constexpr int level_number(Level level) { return static_cast<int>(level); }

// "[{local time}][{level name}][{target}] {message}", the local time as
// "%Y-%m-%d %H:%M:%S"; no line feed.
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message);

// Writes one record to every output installed by `setup` (or to the capture
// outputs of tests), its credentials masked (util/secret_mask.hpp). Records
// below Debug are dropped.
void write(Level level, std::string_view target, std::string message);

// True once outputs exist; lets callers skip building expensive messages.
bool enabled(Level level);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level)) return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Trace, target, format, std::forward<Args>(args)...);
}

// Receives each formatted line (without the line feed) and its level.
using LineSink = std::function<void(const std::string& line, Level level)>;

// The page's event for log lines; payload {"message": line, "level": number}.
inline constexpr std::string_view kPageEvent = "log://log";
OJson page_event_payload(const std::string& line, Level level);
// A page sink that emits kPageEvent through `app`, which must outlive the
// logger (the shell's handle lives until the process ends).
LineSink page_event_sink(AppHandle& app);

struct Outputs {
    std::filesystem::path directory;  // holds "orvalis.log"
    bool to_stdout = true;
    LineSink page;  // emits "log://log"; may be empty
};

// Creates the directory, rotates "orvalis.log" when needed (log_rotation.hpp),
// opens it for appending, and installs the outputs as the process-wide
// logger, replacing any earlier ones. Called once at start-up. Any failure
// preparing the file fails it and installs nothing.
//  - file: each line and a line feed appended under the file's own lock and
//    written through at once; a failed write leaves a notice on stderr.
//  - standard output: each line and a line feed.
//  - page: each record handed to its own task on Executor::runtime(), so the
//    page may see records out of order.
Status setup(const Outputs& outputs);
// The same, with the clock that stamps lines and names the rotated file; it
// must outlive the logger (tests reset() before their clock goes away).
Status setup(const Outputs& outputs, const Clock& clock);

// Installs an extra sink beside the outputs (tests capture lines with it);
// returns an id for remove_sink. Extra sinks are called one at a time, and
// never again once remove_sink has returned.
int add_sink(LineSink sink);
void remove_sink(int id);

// Drops every output and extra sink and goes back to the system clock
// (tests). The log file is closed once no writer uses it any more.
void reset();

}  // namespace orvalis::logging
