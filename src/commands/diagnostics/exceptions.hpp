// Error reports to the maker's web service.
//
// `report_exception` is the one door through which a failing download,
// launch, Java runtime install or mod install reports to the maker. The
// caller's thread only makes the report id, writes one Error line and starts
// a detached task; the task gathers the log tail, session id, build channel,
// install-path class and (once collected) the hardware figures, and posts
// one ExceptionPayload. Its outcome is only logged: nothing is queued,
// retried or answered to the caller.
//
// The report never carries credentials: every text in it is masked for the
// forms of access and refresh tokens and for the token values the launcher
// knows (util/secret_mask.hpp), as the launcher log already is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/http/client.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::exceptions {

// What a caller may add to its report. Every field is optional; a context
// with every field absent reports exactly as no context.
struct ExceptionContext {
    std::optional<std::string> profile_id;
    std::optional<std::string> minecraft_version;
    std::optional<std::string> mod_loader;
    std::optional<std::string> error_code;
    std::optional<std::string> session_id;     // replaces the stored one, used as given
    std::optional<std::string> install_path;   // classified; trimmed, ignored when blank
    std::optional<std::string> build_channel;  // replaces the environment's, used as given
    // The caller's own facts (download URL, "network_diag", "connectivity",
    // ...). An object becomes the base of the report's metadata; any other
    // value is kept under "value".
    std::optional<Json> metadata;
};

// The body of every report posted to "/api/exceptions": 19 keys in the order
// below, absent values written as null.
struct ExceptionPayload {
    std::string id;
    std::string message;
    std::optional<std::string> stack;
    std::optional<std::string> error_type;
    std::optional<std::string> error_code;
    std::optional<std::string> component;
    std::optional<std::string> action;
    std::string app_version;
    std::string os;
    std::string os_version;
    std::string arch;
    std::optional<std::string> locale;
    std::optional<std::string> profile_id;
    std::optional<std::string> minecraft_version;
    std::optional<std::string> mod_loader;
    std::optional<std::string> log_tail;
    std::optional<std::string> session_id;
    std::optional<Json> metadata;  // an untyped object: keys in ascending byte order
    std::string occurred_at;       // report style, "+00:00"
};

// id, message, stack, errorType, errorCode, component, action, appVersion,
// os, osVersion, arch, locale, profileId, minecraftVersion, modLoader,
// logTail, sessionId, metadata, occurredAt.
OJson to_json(const ExceptionPayload& payload);
// The compact body as posted.
std::string to_body(const ExceptionPayload& payload);

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::exceptions";

// The POST of `payload` to the web service's "/api/exceptions".
net::http::Request exception_request(const ExceptionPayload& payload);

// The errorType of every report made by `report_exception` (the manual
// diagnostic report uses "TestException").
inline constexpr std::string_view kErrorType = "BackendError";
// How many log lines a report carries.
inline constexpr std::size_t kLogTailLines = 200;

// Logs "[Exception {id}] {component} - {action}: {message}" at Error, starts
// the report task on the async runtime and returns the new report id. Never
// fails, never waits for I/O.
std::string report_exception(std::string_view message, std::string_view component, std::string_view action,
                             std::optional<ExceptionContext> context = std::nullopt);

// Assembles the payload the report task posts (reads the log, runs the OS
// version query, reads the clock). Exposed for the diagnostic report and tests.
ExceptionPayload build_payload(std::string id, std::string message, std::string component, std::string action,
                               const std::optional<ExceptionContext>& context);

// The report's metadata: the caller's object (or {"value": caller's value}),
// then "build_channel", "install_path_class" and, when given, "hardware",
// replacing any caller key of those names.
Json build_metadata(const std::optional<Json>& caller_metadata, const std::string& build_channel,
                    const std::string& install_path_class, const std::optional<Json>& hardware);

// A new report id: 16 characters of [0-9A-Z]. The first 8 are the leading
// upper-case hex digits of the time in nanoseconds since the Unix epoch (0
// before it), so ids of one moment sort together; the last 8 are drawn from
// the secure random source (about 41 bits), so ids never repeat in practice.
std::string generate_exception_id(const Clock& clock = system_clock());

// The session id every report carries.
// A mutex around an optional text. A holder that fails while holding the
// lock leaves it broken: setting then fails and reports get a fresh fallback
// id each. Never written to disk.
class SessionStore {
public:
    // Stores the trimmed id. "session_id cannot be empty" when only white
    // space is left (the store keeps its value); "failed to lock session
    // store" when the lock is broken.
    Status set(std::string_view session_id);
    // The stored id; else a new fallback id, stored so later reports share it.
    // With a broken lock, a new fallback id that is not stored.
    std::string get_or_create();
    // The stored id, if any (no fallback is made).
    std::optional<std::string> current();
    // Runs `body` with the stored value while holding the lock; an exception
    // escaping `body` breaks the lock for good and is passed on.
    void with_lock(const std::function<void(std::optional<std::string>&)>& body);

private:
    std::mutex mutex_;
    std::optional<std::string> value_;
    bool broken_ = false;
};

// The process-wide store: written by `set_exception_session_id` (the page,
// once per page load) and by the first report that finds it empty.
extern SessionStore EXCEPTION_SESSION_ID;

// The command: trims, stores, answers null.
Status set_exception_session_id(std::string_view session_id);
std::string get_or_create_session_id();
// "rs-{ms since epoch}-{random u32 as 8 lower-case hex digits}".
std::string make_fallback_session_id(const Clock& clock = system_clock());

// The last `lines` lines of the launcher log <data dir>/logs/orvalis.log; ""
// when it cannot be read.
std::string get_log_tail(std::size_t lines);
// The same for any file: lines end at "\n" (a "\r" before it is dropped, a
// last line without "\n" counts); the last `lines` lines, read from the end
// (at most logs::kMaxLogReadBytes), up to the first among them that is not
// valid UTF-8, joined with "\n", no final "\n". A link at the file, a FIFO
// or a device is not read: "".
std::string read_log_tail(const std::filesystem::path& file, std::size_t lines);

// "macOS 14.4.1", "Debian GNU/Linux 12 (bookworm)"; asked anew each time.
std::string get_os_version();

// ORVALIS_BUILD_CHANNEL without surrounding white space; "stable" when unset,
// not UTF-8 or blank. Read anew for every report.
std::string get_build_channel();
// The same rule for a given raw value (null: unset).
std::string build_channel_from(const char* raw);

// "app_data" (under the platform's per-user data directory), "home" (under
// the home directory), "temp" (under /tmp or /var/tmp) or "custom"; first
// match wins, compared component by component.
std::string classify_install_path(const std::filesystem::path& path);
// The same rule with the two directories given (none: rule skipped).
std::string classify_install_path_with(const std::filesystem::path& path,
                                       const std::optional<std::filesystem::path>& data_dir,
                                       const std::optional<std::filesystem::path>& home_dir);

// The game directory classified when a report names no install path.
std::filesystem::path default_game_dir();

// White space trimmed from both ends, including the Unicode white space
// characters (no-break space, ideographic space, ...).
std::string_view trim_white_space(std::string_view text);

// Binds `set_exception_session_id`.
void register_exceptions_commands();

}  // namespace orvalis::commands::exceptions
