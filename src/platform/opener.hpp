// Starting helper programs that the launcher does not wait for: the system's
// folder opener ("open" on macOS, "xdg-open" elsewhere) above all.
//
// Programs are started with posix_spawn from an absolute path with an argv
// array, never through a shell, so a path with blanks, quotes or a leading
// dash reaches the program as one plain argument.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace orvalis::platform {

// An absolute name is answered as given when it is an executable file; a
// bare name is looked up along PATH. None when nothing executable is found.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Starts `program` (absolute) with `args`, standard input from /dev/null and
// the launcher's environment, and returns once it has started. A detached
// thread reaps it when it ends. The failure is the OS error text
// ("No such file or directory (os error 2)").
Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Opens `directory` in the system's file browser with the folder opener of
// the platform row, or with the program set by set_folder_opener. The
// failure is the OS error text of the start.
Status open_in_file_browser(const std::filesystem::path& directory);

// Hands `target` (a URL the caller has vetted) to the same system handler
// as open_in_file_browser, which starts the user's default browser for web
// addresses. The failure is the OS error text of the start.
Status open_with_system_handler(std::string_view target);

// Replaces the folder opener program (tests point it at a recording script);
// none restores the platform's own.
void set_folder_opener(std::optional<std::string> program);

}  // namespace orvalis::platform
