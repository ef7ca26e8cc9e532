#include "commands/diagnostics/exceptions.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "commands/profiles/directories.hpp"
#include "commands/diagnostics/hardware.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "commands/launch/logs.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "net/http/client.hpp"
#include "platform/os_version.hpp"
#include "platform/platform.hpp"
#include "util/executor.hpp"
#include "util/http_status.hpp"
#include "util/secret_mask.hpp"
#include "util/time_format.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::exceptions {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = kLogTarget;
constexpr std::string_view kDefaultBuildChannel = "stable";
constexpr std::string_view kBuildChannelVariable = "ORVALIS_BUILD_CHANNEL";
constexpr std::size_t kIdTimeChars = 8;
constexpr std::size_t kIdRandomChars = 8;
constexpr std::string_view kIdAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Decodes the code point starting at `i`; its length in `len` (0: invalid).
std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t& len) {
    auto c = static_cast<unsigned char>(text[i]);
    len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > text.size()) {
        len = 0;
        return 0;
    }
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) {
            len = 0;
            return 0;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        len = 0;
        return 0;
    }
    return cp;
}

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Fills `out` from the secure source; should it ever fail, the per-thread
// generator stands in, since a report must never fail its caller.
void random_bytes(unsigned char* out, std::size_t size) {
    try {
        secure_random_bytes(out, size);
    } catch (const std::exception&) {
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(thread_rng().next_u64());
    }
}

std::uint64_t since_epoch(const Clock& clock, bool nanos) {
    auto d = clock.now().time_since_epoch();
    auto count = nanos ? std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()
                       : std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// Path components without empty and "." ones, so "/tmp/" and "/tmp/./x"
// compare as "/tmp" and "/tmp/x".
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path) {
        const auto& text = part.native();
        if (text.empty() || text == ".") continue;
        out.push_back(text);
    }
    return out;
}

bool lies_under(const std::vector<std::string>& path, const fs::path& dir) {
    auto prefix = components(dir);
    if (prefix.empty() || prefix.size() > path.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Keeps the untyped object's ascending key order inside the ordered payload.
OJson ordered_copy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            OJson out = OJson::object();
            for (const auto& [key, item] : value.items()) out[key] = ordered_copy(item);
            return out;
        }
        case Json::value_t::array: {
            OJson out = OJson::array();
            for (const auto& item : value) out.push_back(ordered_copy(item));
            return out;
        }
        case Json::value_t::string: return OJson(value.get_ref<const std::string&>());
        case Json::value_t::boolean: return OJson(value.get<bool>());
        case Json::value_t::number_integer: return OJson(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return OJson(value.get<std::uint64_t>());
        case Json::value_t::number_float: return OJson(value.get<double>());
        default: return OJson(nullptr);
    }
}

template <class T>
OJson or_null(const std::optional<T>& value) {
    return value ? OJson(*value) : OJson(nullptr);
}

template <class T>
std::optional<T> field(const std::optional<ExceptionContext>& context, std::optional<T> ExceptionContext::*member) {
    if (!context) return std::nullopt;
    return (*context).*member;
}

void post_report(const ExceptionPayload& payload) {
    auto client = net::http::build_client(net::http::presets::kErrorReport);
    if (!client) return;  // the report is lost without a word, as is its task
    auto response = client->send(exception_request(payload));
    if (!response) {
        logging::debug(kTarget, "Failed to report exception: {}", response.error().message);
    } else if (web_service::accepted(response->status)) {
        logging::debug(kTarget, "Exception {} reported successfully", payload.id);
    } else {
        logging::debug(kTarget, "Exception report failed with status: {}",
                       status_text(static_cast<int>(response->status)));
    }
}

}  // namespace

SessionStore EXCEPTION_SESSION_ID;

std::string_view trim_white_space(std::string_view text) {
    std::size_t len = 0;
    while (!text.empty()) {
        auto cp = decode_at(text, 0, len);
        if (len == 0 || !is_white_space(cp)) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        auto cp = decode_at(text, start, len);
        if (len == 0 || start + len != text.size() || !is_white_space(cp)) break;
        text.remove_suffix(len);
    }
    return text;
}

OJson to_json(const ExceptionPayload& p) {
    OJson out = OJson::object();
    out["id"] = p.id;
    out["message"] = p.message;
    out["stack"] = or_null(p.stack);
    out["errorType"] = or_null(p.error_type);
    out["errorCode"] = or_null(p.error_code);
    out["component"] = or_null(p.component);
    out["action"] = or_null(p.action);
    out["appVersion"] = p.app_version;
    out["os"] = p.os;
    out["osVersion"] = p.os_version;
    out["arch"] = p.arch;
    out["locale"] = or_null(p.locale);
    out["profileId"] = or_null(p.profile_id);
    out["minecraftVersion"] = or_null(p.minecraft_version);
    out["modLoader"] = or_null(p.mod_loader);
    out["logTail"] = or_null(p.log_tail);
    out["sessionId"] = or_null(p.session_id);
    out["metadata"] = p.metadata ? ordered_copy(*p.metadata) : OJson(nullptr);
    out["occurredAt"] = p.occurred_at;
    // The game's log lines, Java output and callers' texts may hold tokens.
    secrets::mask_strings(out);
    return out;
}

std::string to_body(const ExceptionPayload& payload) { return to_compact(to_json(payload)); }

net::http::Request exception_request(const ExceptionPayload& payload) {
    net::http::Request request;
    request.method = "POST";
    request.url = web_service::url(web_service::kExceptionsPath);
    request.body = to_body(payload);
    request.content_type = "application/json";
    return request;
}

Json build_metadata(const std::optional<Json>& caller_metadata, const std::string& build_channel,
                    const std::string& install_path_class, const std::optional<Json>& hardware) {
    Json metadata = Json::object();
    if (caller_metadata) {
        if (caller_metadata->is_object()) {
            metadata = *caller_metadata;
        } else {
            metadata["value"] = *caller_metadata;
        }
    }
    metadata["build_channel"] = build_channel;
    metadata["install_path_class"] = install_path_class;
    if (hardware) metadata["hardware"] = *hardware;
    return metadata;
}

ExceptionPayload build_payload(std::string id, std::string message, std::string component, std::string action,
                               const std::optional<ExceptionContext>& context) {
    std::string log_tail = get_log_tail(kLogTailLines);

    auto session_override = field(context, &ExceptionContext::session_id);
    std::string session_id = session_override ? *session_override : get_or_create_session_id();

    auto channel_override = field(context, &ExceptionContext::build_channel);
    std::string build_channel = channel_override ? *channel_override : get_build_channel();

    fs::path install_path = default_game_dir();
    if (auto given = field(context, &ExceptionContext::install_path)) {
        if (auto trimmed = trim_white_space(*given); !trimmed.empty()) install_path = fs::path(std::string(trimmed));
    }
    std::string install_class = classify_install_path(install_path);

    Json metadata = build_metadata(field(context, &ExceptionContext::metadata), build_channel, install_class,
                                   hardware::cached_report_json());

    ExceptionPayload p;
    p.id = std::move(id);
    p.message = std::move(message);
    p.error_type = std::string(kErrorType);
    p.error_code = field(context, &ExceptionContext::error_code);
    p.component = std::move(component);
    p.action = std::move(action);
    p.app_version = ORVALIS_VERSION;
    p.os = std::string(platform::current().short_name);
    p.os_version = get_os_version();
    p.arch = std::string(platform::arch_name());
    p.profile_id = field(context, &ExceptionContext::profile_id);
    p.minecraft_version = field(context, &ExceptionContext::minecraft_version);
    p.mod_loader = field(context, &ExceptionContext::mod_loader);
    p.log_tail = std::move(log_tail);
    p.session_id = std::move(session_id);
    p.metadata = std::move(metadata);
    p.occurred_at = time_format::report_time(system_clock().now());
    return p;
}

std::string report_exception(std::string_view message, std::string_view component, std::string_view action,
                             std::optional<ExceptionContext> context) {
    std::string id = generate_exception_id();
    logging::error(kTarget, "[Exception {}] {} - {}: {}", id, component, action, message);
    try {
        Executor::runtime().spawn([id, message = std::string(message), component = std::string(component),
                                   action = std::string(action), context = std::move(context)]() mutable {
            try {
                post_report(build_payload(id, std::move(message), std::move(component), std::move(action), context));
            } catch (const std::exception& e) {
                logging::debug(kTarget, "Failed to report exception: {}", e.what());
            }
        });
    } catch (const std::exception&) {
        // No worker could be started: the report is lost, the caller goes on.
    }
    return id;
}

std::string generate_exception_id(const Clock& clock) {
    std::string id = fmt::format("{:016X}", since_epoch(clock, true)).substr(0, kIdTimeChars);
    // Rejection sampling keeps every character equally likely: 252 is the
    // largest multiple of 36 that fits in a byte.
    constexpr unsigned kLimit = 252;
    std::array<unsigned char, 32> pool{};
    std::size_t used = pool.size();
    while (id.size() < kIdTimeChars + kIdRandomChars) {
        if (used == pool.size()) {
            random_bytes(pool.data(), pool.size());
            used = 0;
        }
        unsigned char byte = pool[used++];
        if (byte < kLimit) id += kIdAlphabet[byte % kIdAlphabet.size()];
    }
    return id;
}

Status SessionStore::set(std::string_view session_id) {
    auto trimmed = trim_white_space(session_id);
    if (trimmed.empty()) return fail("session_id cannot be empty");
    std::lock_guard lock(mutex_);
    if (broken_) return fail("failed to lock session store");
    try {
        value_ = std::string(trimmed);
    } catch (...) {
        broken_ = true;
        throw;
    }
    return {};
}

std::string SessionStore::get_or_create() {
    {
        std::lock_guard lock(mutex_);
        if (!broken_) {
            try {
                if (!value_) value_ = make_fallback_session_id();
                return *value_;
            } catch (...) {
                broken_ = true;
                throw;
            }
        }
    }
    return make_fallback_session_id();
}

std::optional<std::string> SessionStore::current() {
    std::lock_guard lock(mutex_);
    if (broken_) return std::nullopt;
    return value_;
}

void SessionStore::with_lock(const std::function<void(std::optional<std::string>&)>& body) {
    std::lock_guard lock(mutex_);
    try {
        body(value_);
    } catch (...) {
        broken_ = true;
        throw;
    }
}

Status set_exception_session_id(std::string_view session_id) { return EXCEPTION_SESSION_ID.set(session_id); }

std::string get_or_create_session_id() { return EXCEPTION_SESSION_ID.get_or_create(); }

std::string make_fallback_session_id(const Clock& clock) {
    unsigned char bytes[4];
    random_bytes(bytes, sizeof(bytes));
    std::uint32_t random = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    return fmt::format("rs-{}-{:08x}", since_epoch(clock, false), random);
}

std::string read_log_tail(const fs::path& file, std::size_t lines) {
    if (lines == 0) return {};
    auto opened = logs::open_log_file(file);
    if (!opened) return {};
    auto read = logs::read_text_lines(*opened, lines);
    if (!read) return {};
    return text::join(read->lines, "\n");
}

std::string get_log_tail(std::size_t lines) {
    return read_log_tail(get_data_dir() / "logs" / "orvalis.log", lines);
}

std::string get_os_version() { return platform::os_version(); }

std::string build_channel_from(const char* raw) {
    if (raw == nullptr) return std::string(kDefaultBuildChannel);
    std::string_view text(raw);
    if (!utf8::valid(text)) return std::string(kDefaultBuildChannel);
    text = trim_white_space(text);
    if (text.empty()) return std::string(kDefaultBuildChannel);
    return std::string(text);
}

std::string get_build_channel() {
    return build_channel_from(std::getenv(std::string(kBuildChannelVariable).c_str()));
}

std::string classify_install_path_with(const fs::path& path, const std::optional<fs::path>& data_dir,
                                       const std::optional<fs::path>& home_dir) {
    auto parts = components(path);
    if (data_dir && lies_under(parts, *data_dir)) return "app_data";
    if (home_dir && lies_under(parts, *home_dir)) return "home";
    if (lies_under(parts, "/tmp") || lies_under(parts, "/var/tmp")) return "temp";
    return "custom";
}

std::string classify_install_path(const fs::path& path) {
    return classify_install_path_with(path, platform::user_data_dir(), platform::home_dir());
}

fs::path default_game_dir() { return get_game_dir(); }

void register_exceptions_commands() {
    lib::bind("set_exception_session_id", [](const lib::Args& args) -> Result<OJson> {
        if (auto stored = set_exception_session_id(args.str(0)); !stored) return stored.failure();
        return OJson(nullptr);
    });
}

}  // namespace orvalis::commands::exceptions
