// Discord rich presence: "In the Launcher" while the launcher is open, "In
// Game" with the game version while the game runs.
//
// One worker thread owns the connection to the local Discord client; the
// commands only start it and put messages into its queue, so they answer at
// once and activity changes reach Discord one at a time, in call order. The
// page decides when presence is wanted (it follows the user's setting):
// `discord_connect` starts the worker, `discord_disconnect` ends it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::discord {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::discord";
// The endpoint setting holding the launcher's Discord application id.
inline constexpr std::string_view kApplicationIdSetting = "discord_application_id";

// One instruction to the worker.
struct RpcMessage {
    enum class Kind { SetLauncher, SetPlaying, Clear, Shutdown };
    Kind kind = Kind::SetLauncher;
    std::string version;  // SetPlaying only

    static RpcMessage set_launcher() { return {Kind::SetLauncher, {}}; }
    static RpcMessage set_playing(std::string version) { return {Kind::SetPlaying, std::move(version)}; }
    static RpcMessage clear() { return {Kind::Clear, {}}; }
    static RpcMessage shutdown() { return {Kind::Shutdown, {}}; }
};

// The two activities, started at `now` (whole seconds since the epoch).
Json launcher_activity(std::int64_t now);
Json playing_activity(std::string_view version, std::int64_t now);
// The clock in whole seconds since 1970; 0 before it.
std::int64_t unix_seconds(const Clock& clock);

// What a worker started from now on connects with.
struct PresenceEnvironment {
    std::string application_id;                       // from the endpoint setting when empty
    std::optional<std::vector<std::filesystem::path>> socket_dirs;  // the usual places when none
    const Clock* clock = &system_clock();
    std::chrono::milliseconds reply_limit{5000};
};
void set_presence_environment(PresenceEnvironment environment);
PresenceEnvironment presence_environment();

// Whether a worker serves the queue (connecting, connected or ending).
bool is_rpc_active();
// Queues a message for the worker; dropped when none runs.
void send_rpc_message(RpcMessage message);
// Starts the worker unless one runs, then queues the launcher activity.
Status discord_connect();
// Asks a running worker to clear the activity and end.
void discord_disconnect();

// Waits until no worker runs; false when one still runs at the deadline.
// For callers that are about to end the process (the command-line tool) and
// for tests.
bool wait_until_inactive(std::chrono::milliseconds limit);

// Binds discord_connect, discord_disconnect, discord_set_launcher,
// discord_set_playing and discord_clear.
void register_discord_commands();

}  // namespace orvalis::commands::discord
