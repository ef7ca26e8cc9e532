// The command registry: the only door from the page to the backend. It holds
// the fixed table of named commands, reads each call's arguments by their
// keys, runs the handler (inline for synchronous commands, on the runtime
// pool for asynchronous ones) and answers every call exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::lib {

enum class Mode { Sync, Async };

enum class ParamType {
    String,
    Bool,
    U16,
    U32,
    U64,
    Any,             // any JSON value, passed on untouched
    Settings,        // read by the handler with the settings record reader
    AccountsData,    // read by the handler with the accounts record reader
    AccountType,     // "OFFLINE" or "MICROSOFT"
    FileFilters,     // array of {name, extensions}
    PartnerServers,  // array of {name, ip, port}
    AppHandle,       // supplied by the shell; no key
};

struct Param {
    std::string_view key;  // empty for AppHandle
    ParamType type;
    bool optional = false;
};

struct CommandSpec {
    std::string_view name;
    Mode mode;
    int subsystem;
    std::vector<Param> params;
};

// The read arguments of one call, in table order. Optional parameters that
// were absent or null hold nothing.
class Args {
public:
    Args(const CommandSpec& spec, std::vector<std::optional<Json>> values,
         std::shared_ptr<AppHandle> app);

    const CommandSpec& spec() const { return *spec_; }
    bool has(std::size_t i) const { return values_.at(i).has_value(); }
    const Json& json(std::size_t i) const;  // required value, as read
    std::string str(std::size_t i) const;
    std::optional<std::string> opt_str(std::size_t i) const;
    bool boolean(std::size_t i) const;
    std::optional<bool> opt_bool(std::size_t i) const;
    std::uint64_t uint(std::size_t i) const;
    std::optional<std::uint64_t> opt_uint(std::size_t i) const;
    AppHandle& app() const { return *app_; }
    std::shared_ptr<AppHandle> app_ptr() const { return app_; }

    // The framework's invalid-arguments failure for parameter i, for record
    // parameters that the handler reads itself before doing anything else.
    Failure invalid(std::size_t i, const std::string& reason) const;

private:
    const CommandSpec* spec_;
    std::vector<std::optional<Json>> values_;
    std::shared_ptr<AppHandle> app_;
};

using Handler = std::function<Result<OJson>(const Args&)>;

// The fixed table, in the order the commands are listed by subsystem.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// Binds a handler to a table name (replacing "Not implemented"). Throws for
// a name that is not in the table.
void bind(std::string_view name, Handler handler);
// Takes a command's handler away again, so it answers "Not implemented"
// (tests of the dispatcher's own fallback).
void unbind_for_test(std::string_view name);
// Checks a parameter whose record type belongs to a command area (the
// partner servers of launch_game): the area binds it beside its handlers.
// Unbound, such a parameter only has to have the record's outer shape.
using RecordCheck = std::function<Status(const Json&)>;
void bind_record_check(ParamType type, RecordCheck check);

using Reply = std::function<void(bool ok, const OJson& value)>;

// Rejection texts of the dispatcher itself.
std::string not_found_message(std::string_view name);
std::string missing_key_message(std::string_view command, std::string_view key);
std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason);

// Answers one call. Returns false (and does nothing else) when the name is
// not in the table. A synchronous command is answered before this returns;
// an asynchronous one from a runtime worker.
bool dispatch(std::string_view name, const Json& args, std::shared_ptr<AppHandle> app, Reply reply);

// Reads the arguments of `spec` from `args` (no handler run). Exposed for tests.
Result<Args> read_args(const CommandSpec& spec, const Json& args, std::shared_ptr<AppHandle> app);

}  // namespace orvalis::lib
