#include "commands/launch/discord.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "platform/discord_ipc.hpp"

namespace orvalis::commands::discord {
namespace {

namespace ipc = platform::discord_ipc;

constexpr std::string_view kLargeImage = "logo";
constexpr std::string_view kLargeText = "Orvalis";
constexpr std::string_view kSmallImage = "minecraft";

// An unbounded queue with any number of sending ends and one receiving end.
// The receiver learns when every sending end is gone.
struct Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<RpcMessage> messages;
    int senders = 0;
    bool receiver_gone = false;
};

class Sender {
public:
    explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) { adjust(+1); }
    Sender(const Sender& other) : channel_(other.channel_) { adjust(+1); }
    Sender& operator=(const Sender&) = delete;
    ~Sender() { adjust(-1); }

    // False when the receiver has gone.
    bool send(RpcMessage message) const {
        {
            std::lock_guard lock(channel_->mutex);
            if (channel_->receiver_gone) return false;
            channel_->messages.push_back(std::move(message));
        }
        channel_->ready.notify_one();
        return true;
    }

private:
    void adjust(int delta) {
        {
            std::lock_guard lock(channel_->mutex);
            channel_->senders += delta;
        }
        channel_->ready.notify_all();
    }
    std::shared_ptr<Channel> channel_;
};

class Receiver {
public:
    explicit Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    Receiver(Receiver&&) = default;
    ~Receiver() {
        if (!channel_) return;
        std::lock_guard lock(channel_->mutex);
        channel_->receiver_gone = true;
        channel_->messages.clear();  // whatever is still queued is dropped
    }

    // The next message; none once every sender is gone and the queue is empty.
    std::optional<RpcMessage> receive() {
        std::unique_lock lock(channel_->mutex);
        channel_->ready.wait(lock, [&] { return !channel_->messages.empty() || channel_->senders == 0; });
        if (channel_->messages.empty()) return std::nullopt;
        RpcMessage message = std::move(channel_->messages.front());
        channel_->messages.pop_front();
        return message;
    }

private:
    std::shared_ptr<Channel> channel_;
};

// The sending end the commands use: filled by discord_connect, emptied by the
// worker when it ends. `emptied` wakes those waiting for the worker's end.
// Never destroyed: a worker still connecting when the launcher exits empties
// it after the process's destructors have run.
struct RpcSlot {
    std::mutex mutex;
    std::condition_variable emptied;
    std::optional<Sender> sender;
};
RpcSlot& RPC_SENDER = *new RpcSlot();

// What new workers connect with; written by set_presence_environment.
std::mutex environment_mutex;
PresenceEnvironment ENVIRONMENT;

void empty_slot() {
    {
        std::lock_guard lock(RPC_SENDER.mutex);
        RPC_SENDER.sender.reset();
    }
    RPC_SENDER.emptied.notify_all();
}

void set_activity_or_reconnect(ipc::Client& client, const Json& activity) {
    if (client.set_activity(activity)) return;
    logging::warn(kLogTarget, "Failed to set Discord activity, attempting reconnect");
    (void)client.close();
    Status reconnect = client.connect();
    if (reconnect) reconnect = client.handshake();
    if (!reconnect) {
        logging::warn(kLogTarget, "Discord reconnect failed: {}", reconnect.error());
        return;
    }
    logging::info(kLogTarget, "Discord Rich Presence reconnected");
    if (auto again = client.set_activity(activity); !again) {
        logging::warn(kLogTarget, "Failed to set Discord activity after reconnect: {}", again.error());
    }
}

// Empties RPC_SENDER once, when the worker is done with it, on every way
// out of the worker.
class SlotRelease {
public:
    SlotRelease() = default;
    SlotRelease(const SlotRelease&) = delete;
    SlotRelease& operator=(const SlotRelease&) = delete;
    ~SlotRelease() { release(); }
    void release() {
        if (released_) return;
        released_ = true;
        empty_slot();
    }

private:
    bool released_ = false;
};

// `environment.application_id` is filled in by the caller: the worker reads
// no process-wide settings, which may be torn down while a worker still
// connects at the launcher's exit.
void run_worker(Receiver receiver, PresenceEnvironment environment, SlotRelease& slot) {
    ipc::ClientOptions options;
    options.application_id = environment.application_id;
    if (environment.socket_dirs) options.socket_dirs = *environment.socket_dirs;
    options.reply_limit = environment.reply_limit;
    const Clock& clock = *environment.clock;

    auto client = std::make_unique<ipc::Client>(std::move(options));
    Status connected = client->connect();
    if (connected) connected = client->handshake();
    if (!connected) {
        logging::warn(kLogTarget, "Failed to connect to Discord IPC (Discord may not be running): {}",
                      connected.error());
        client.reset();
        { Receiver dropped = std::move(receiver); }
        slot.release();
        return;
    }
    logging::info(kLogTarget, "Discord Rich Presence connected");

    bool running = true;
    while (running) {
        auto message = receiver.receive();
        if (!message) break;
        switch (message->kind) {
            case RpcMessage::Kind::SetLauncher:
                set_activity_or_reconnect(*client, launcher_activity(unix_seconds(clock)));
                break;
            case RpcMessage::Kind::SetPlaying:
                set_activity_or_reconnect(*client, playing_activity(message->version, unix_seconds(clock)));
                break;
            case RpcMessage::Kind::Clear:
                if (auto cleared = client->clear_activity(); !cleared) {
                    logging::warn(kLogTarget, "Failed to clear Discord activity: {}", cleared.error());
                }
                break;
            case RpcMessage::Kind::Shutdown:
                (void)client->clear_activity();
                (void)client->close();
                logging::info(kLogTarget, "Discord Rich Presence disconnected");
                running = false;
                break;
        }
    }
    { Receiver dropped = std::move(receiver); }
    slot.release();
    client.reset();
}

// The worker thread's body. Nothing may leave a thread: an escaping
// exception would end the whole launcher. A worker that fails ends like one
// that lost Discord: its queue is dropped and the slot emptied.
void worker_main(Receiver receiver, PresenceEnvironment environment) noexcept {
    SlotRelease slot;
    try {
        run_worker(std::move(receiver), std::move(environment), slot);
    } catch (const std::exception& e) {
        try {
            logging::warn(kLogTarget, "Discord Rich Presence stopped: {}", e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            logging::warn(kLogTarget, "Discord Rich Presence stopped");
        } catch (...) {
        }
    }
}

}  // namespace

Json launcher_activity(std::int64_t now) {
    return Json{{"details", "Browsing profiles"},
                {"state", "In the Launcher"},
                {"timestamps", {{"start", now}}},
                {"assets", {{"large_image", kLargeImage}, {"large_text", kLargeText}}}};
}

Json playing_activity(std::string_view version, std::int64_t now) {
    return Json{{"details", "Playing Minecraft " + std::string(version)},
                {"state", "In Game"},
                {"timestamps", {{"start", now}}},
                {"assets",
                 {{"large_image", kLargeImage},
                  {"large_text", kLargeText},
                  {"small_image", kSmallImage},
                  {"small_text", "Minecraft " + std::string(version)}}}};
}

std::int64_t unix_seconds(const Clock& clock) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

void set_presence_environment(PresenceEnvironment environment) {
    std::lock_guard lock(environment_mutex);
    ENVIRONMENT = std::move(environment);
}

PresenceEnvironment presence_environment() {
    std::lock_guard lock(environment_mutex);
    return ENVIRONMENT;
}

bool is_rpc_active() {
    std::lock_guard lock(RPC_SENDER.mutex);
    return RPC_SENDER.sender.has_value();
}

void send_rpc_message(RpcMessage message) {
    std::lock_guard lock(RPC_SENDER.mutex);
    if (RPC_SENDER.sender) (void)RPC_SENDER.sender->send(std::move(message));
}

Status discord_connect() {
    if (!is_rpc_active()) {
        PresenceEnvironment environment = presence_environment();
        if (environment.application_id.empty()) {
            try {
                environment.application_id = endpoints::get(kApplicationIdSetting);
            } catch (const std::exception& e) {
                return fail(fmt::format("Failed to start Discord Rich Presence: {}", e.what()));
            }
        }
        std::unique_lock lock(RPC_SENDER.mutex);
        if (!RPC_SENDER.sender) {
            auto channel = std::make_shared<Channel>();
            RPC_SENDER.sender.emplace(channel);
            Receiver receiver(channel);
            lock.unlock();
            try {
                std::thread(worker_main, std::move(receiver), std::move(environment)).detach();
            } catch (const std::system_error& e) {
                logging::warn(kLogTarget, "Failed to connect to Discord IPC (Discord may not be running): {}",
                              e.what());
                empty_slot();
                return {};
            }
        }
    }
    send_rpc_message(RpcMessage::set_launcher());
    return {};
}

void discord_disconnect() {
    if (!is_rpc_active()) return;
    send_rpc_message(RpcMessage::shutdown());
    logging::info(kLogTarget, "Discord Rich Presence shutdown requested");
}

bool wait_until_inactive(std::chrono::milliseconds limit) {
    std::unique_lock lock(RPC_SENDER.mutex);
    return RPC_SENDER.emptied.wait_for(lock, limit, [] { return !RPC_SENDER.sender.has_value(); });
}

void register_discord_commands() {
    lib::bind("discord_connect", [](const lib::Args&) -> Result<OJson> {
        if (auto connected = discord_connect(); !connected) return connected.failure();
        return OJson(nullptr);
    });
    lib::bind("discord_disconnect", [](const lib::Args&) -> Result<OJson> {
        discord_disconnect();
        return OJson(nullptr);
    });
    lib::bind("discord_set_launcher", [](const lib::Args&) -> Result<OJson> {
        send_rpc_message(RpcMessage::set_launcher());
        return OJson(nullptr);
    });
    lib::bind("discord_set_playing", [](const lib::Args& a) -> Result<OJson> {
        send_rpc_message(RpcMessage::set_playing(a.str(0)));
        return OJson(nullptr);
    });
    lib::bind("discord_clear", [](const lib::Args&) -> Result<OJson> {
        send_rpc_message(RpcMessage::clear());
        return OJson(nullptr);
    });
}

}  // namespace orvalis::commands::discord
