#include "lib/registry.hpp"

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "util/excerpt.hpp"
#include "util/executor.hpp"
#include "util/json_reader.hpp"
#include "util/json_errors.hpp"

namespace orvalis::lib {
namespace je = json_errors;

namespace {

// Handlers bound by name; written during start-up (bind_all_handlers) and by
// tests, read by every dispatch.
std::mutex g_handlers_mutex;
std::unordered_map<std::string_view, Handler>& handlers() {
    static auto* map = new std::unordered_map<std::string_view, Handler>();
    return *map;
}

// Record checks bound by the command areas; same writers and lock as the handlers.
std::unordered_map<ParamType, RecordCheck>& record_checks() {
    static auto* map = new std::unordered_map<ParamType, RecordCheck>();
    return *map;
}

RecordCheck record_check_for(ParamType type) {
    std::lock_guard lock(g_handlers_mutex);
    auto it = record_checks().find(type);
    return it == record_checks().end() ? RecordCheck{} : it->second;
}

Handler handler_for(const CommandSpec& spec) {
    std::lock_guard lock(g_handlers_mutex);
    auto it = handlers().find(spec.name);
    if (it != handlers().end()) return it->second;
    std::string name(spec.name);
    return [name](const Args&) -> Result<OJson> { return fail("Not implemented: " + name); };
}

std::string_view expected_text(ParamType type) {
    switch (type) {
        case ParamType::String: return "a string";
        case ParamType::Bool: return "a boolean";
        case ParamType::U16: return "u16";
        case ParamType::U32: return "u32";
        case ParamType::U64: return "u64";
        case ParamType::Settings: return "struct Settings";
        case ParamType::AccountsData: return "struct AccountsData";
        case ParamType::AccountType: return "enum AccountType";
        case ParamType::FileFilters: return "a sequence";
        case ParamType::PartnerServers: return "a sequence";
        default: return "a value";
    }
}

// Checks one file-filter record: {name: string, extensions: [string]}.
Status check_file_filter(const Json& item) {
    if (!item.is_object()) return fail(je::invalid_type(je::unexpected(item), "struct FileFilter"));
    auto name = item.find("name");
    if (name == item.end()) return fail(je::missing_field("name"));
    if (!name->is_string()) return fail(je::invalid_type(je::unexpected(*name), "a string"));
    auto extensions = item.find("extensions");
    if (extensions == item.end()) return fail(je::missing_field("extensions"));
    if (!extensions->is_array()) return fail(je::invalid_type(je::unexpected(*extensions), "a sequence"));
    for (const auto& ext : *extensions) {
        if (!ext.is_string()) return fail(je::invalid_type(je::unexpected(ext), "a string"));
    }
    return {};
}

// Converts one present, non-null value; the failure is the reader's reason.
Status check_value(ParamType type, const Json& value) {
    switch (type) {
        case ParamType::String:
            if (!value.is_string()) return fail(je::invalid_type(je::unexpected(value), expected_text(type)));
            return {};
        case ParamType::Bool:
            if (!value.is_boolean()) return fail(je::invalid_type(je::unexpected(value), expected_text(type)));
            return {};
        case ParamType::U16:
            if (auto r = je::read_unsigned(value, 0xFFFF, "u16"); !r) return r.failure();
            return {};
        case ParamType::U32:
            if (auto r = je::read_unsigned(value, 0xFFFFFFFFull, "u32"); !r) return r.failure();
            return {};
        case ParamType::U64:
            if (auto r = je::read_unsigned(value, ~0ull, "u64"); !r) return r.failure();
            return {};
        case ParamType::Any:
            return {};
        case ParamType::Settings:
        case ParamType::AccountsData:
            // The owning handler reads the record with its own strict reader
            // first and answers a failure through Args::invalid.
            if (!value.is_object() && !value.is_array()) {
                return fail(je::invalid_type(je::unexpected(value), expected_text(type)));
            }
            return {};
        case ParamType::AccountType:
            if (!value.is_string()) return fail(je::invalid_type(je::unexpected(value), "enum AccountType"));
            if (value != "OFFLINE" && value != "MICROSOFT") {
                return fail(je::unknown_variant(value.get<std::string>(), {"OFFLINE", "MICROSOFT"}));
            }
            return {};
        case ParamType::FileFilters:
        case ParamType::PartnerServers: {
            if (!value.is_array()) return fail(je::invalid_type(je::unexpected(value), "a sequence"));
            if (type == ParamType::PartnerServers) {
                if (RecordCheck check = record_check_for(type)) return check(value);
                return {};
            }
            for (const auto& item : value) {
                if (auto st = check_file_filter(item); !st) return st;
            }
            return {};
        }
        case ParamType::AppHandle:
            return {};
    }
    return {};
}

void answer(const CommandSpec& spec, const Json& args, const std::shared_ptr<AppHandle>& app,
            const Reply& reply) {
    // The call's huge inputs appear shortened in its error and its log lines.
    const text::LongInputScope long_inputs(args);
    auto read = read_args(spec, args, app);
    if (!read) {
        reply(false, OJson(text::shorten_long_inputs(read.error())));
        return;
    }
    Handler handler = handler_for(spec);
    Result<OJson> outcome = fail("");
    try {
        outcome = handler(read.value());
    } catch (const std::exception& e) {
        outcome = fail(fmt::format("Command {} failed: {}", spec.name, e.what()));
    } catch (...) {
        outcome = fail(fmt::format("Command {} failed", spec.name));
    }
    if (outcome) {
        reply(true, outcome.value());
    } else {
        reply(false, OJson(text::shorten_long_inputs(outcome.error())));
    }
}

}  // namespace

Args::Args(const CommandSpec& spec, std::vector<std::optional<Json>> values, std::shared_ptr<AppHandle> app)
    : spec_(&spec), values_(std::move(values)), app_(std::move(app)) {}

const Json& Args::json(std::size_t i) const {
    const auto& v = values_.at(i);
    if (!v) throw std::logic_error(fmt::format("parameter {} of {} is absent", i, spec_->name));
    return *v;
}

std::string Args::str(std::size_t i) const { return json(i).get<std::string>(); }

std::optional<std::string> Args::opt_str(std::size_t i) const {
    if (!has(i)) return std::nullopt;
    return json(i).get<std::string>();
}

bool Args::boolean(std::size_t i) const { return json(i).get<bool>(); }

std::optional<bool> Args::opt_bool(std::size_t i) const {
    if (!has(i)) return std::nullopt;
    return json(i).get<bool>();
}

std::uint64_t Args::uint(std::size_t i) const { return json(i).get<std::uint64_t>(); }

std::optional<std::uint64_t> Args::opt_uint(std::size_t i) const {
    if (!has(i)) return std::nullopt;
    return json(i).get<std::uint64_t>();
}

Failure Args::invalid(std::size_t i, const std::string& reason) const {
    return fail(invalid_args_message(spec_->name, spec_->params.at(i).key, reason));
}

std::string not_found_message(std::string_view name) { return fmt::format("Command {} not found", text::excerpt(name)); }

std::string missing_key_message(std::string_view command, std::string_view key) {
    return fmt::format("Command {} missing required key {}", command, key);
}

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view reason) {
    return fmt::format("Invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<Args> read_args(const CommandSpec& spec, const Json& args, std::shared_ptr<AppHandle> app) {
    std::vector<std::optional<Json>> values;
    values.reserve(spec.params.size());
    for (const auto& param : spec.params) {
        if (param.type == ParamType::AppHandle) {
            values.emplace_back(std::nullopt);
            continue;
        }
        const Json* found = nullptr;
        if (args.is_object()) {
            auto it = args.find(std::string(param.key));
            if (it != args.end()) found = &*it;
        }
        if (!found) {
            if (param.optional) {
                values.emplace_back(std::nullopt);
                continue;
            }
            return fail(missing_key_message(spec.name, param.key));
        }
        if (found->is_null()) {
            if (param.optional) {
                values.emplace_back(std::nullopt);
                continue;
            }
            if (param.type == ParamType::Any) {
                values.emplace_back(Json(nullptr));
                continue;
            }
            return fail(invalid_args_message(spec.name, param.key,
                                             je::invalid_type("null", expected_text(param.type))));
        }
        if (auto st = check_value(param.type, *found); !st) {
            return fail(invalid_args_message(spec.name, param.key, st.error()));
        }
        values.emplace_back(*found);
    }
    if (!app) app = std::make_shared<NullAppHandle>();
    return Args(spec, std::move(values), std::move(app));
}

void unbind_for_test(std::string_view name) {
    std::lock_guard lock(g_handlers_mutex);
    if (const CommandSpec* spec = find_command(name)) handlers().erase(spec->name);
}

void bind_record_check(ParamType type, RecordCheck check) {
    std::lock_guard lock(g_handlers_mutex);
    record_checks()[type] = std::move(check);
}

void bind(std::string_view name, Handler handler) {
    const CommandSpec* spec = find_command(name);
    if (!spec) throw std::invalid_argument(fmt::format("bind: {} is not a command", name));
    std::lock_guard lock(g_handlers_mutex);
    handlers()[spec->name] = std::move(handler);
}

bool dispatch(std::string_view name, const Json& args, std::shared_ptr<AppHandle> app, Reply reply) {
    const CommandSpec* spec = find_command(name);
    if (!spec) return false;
    if (spec->mode == Mode::Sync) {
        answer(*spec, args, app, reply);
        return true;
    }
    Executor::runtime().spawn([spec, args, app = std::move(app), reply = std::move(reply)] {
        answer(*spec, args, app, reply);
    });
    return true;
}

}  // namespace orvalis::lib
