// The launcher's logging facade. Every module logs through it with its own
// module path as the target ("orvalis_lib::commands::settings"). Before
// `setup` runs nothing is written anywhere.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace orvalis::logging {

enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// Writes one record to every output installed by `setup` (or to the capture
// outputs of tests). Records below Debug are dropped.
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

struct Outputs {
    std::filesystem::path directory;  // holds "orvalis.log"
    bool to_stdout = true;
    LineSink page;  // emits "log://log"; may be empty
};

// Rotates "orvalis.log" when needed, opens it, and installs the three
// outputs as the process-wide logger. Called once at start-up.
Status setup(const Outputs& outputs);

// Installs an extra sink beside the outputs (tests capture lines with it);
// returns an id for remove_sink.
int add_sink(LineSink sink);
void remove_sink(int id);

// Drops every output (tests).
void reset();

}  // namespace orvalis::logging
