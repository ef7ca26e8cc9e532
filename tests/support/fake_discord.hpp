// A stand-in for the Discord desktop client's rich-presence socket: listens
// on "discord-ipc-0" in a directory of the test's choosing, answers the
// handshake with "READY" and every command with an answer carrying its
// nonce, and records every frame it receives. It can refuse the handshake,
// answer commands with an error, or hang up on its current client (Discord
// restarting), so the launcher's reconnect can be watched.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::testing {

struct DiscordFrame {
    int connection = 0;  // 1 for the first client connection, 2 for the next, ...
    std::uint32_t opcode = 0;
    std::string payload;  // as received
};

class FakeDiscord {
public:
    // Listens on `dir`/"discord-ipc-0" (the directory is created).
    explicit FakeDiscord(const std::filesystem::path& dir);
    ~FakeDiscord();
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    const std::filesystem::path& socket_path() const { return path_; }

    // Every frame received (and answered) so far, oldest first.
    std::vector<DiscordFrame> frames() const;
    // Waits until at least `count` frames arrived; false at the deadline.
    bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the current client has hung up (or none is connected).
    bool wait_for_hang_up(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Answers the next handshakes with a CLOSE frame (code 4000).
    void refuse_handshakes(bool refuse);
    // Answers commands with an "ERROR" event instead of their data.
    void fail_commands(bool fail);
    // Closes the current client connection, as a Discord restart does.
    void hang_up();

    // Called with every frame as it arrives (on the server's thread).
    void on_frame(std::function<void(const DiscordFrame&)> callback);

private:
    void serve();
    void handle(int client, int connection);
    bool answer(int client, const DiscordFrame& frame);
    void drain_wake();

    std::filesystem::path path_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<DiscordFrame> frames_;
    std::function<void(const DiscordFrame&)> callback_;
    bool refuse_ = false;
    bool fail_ = false;
    bool client_open_ = false;
    bool hang_up_ = false;
    bool stop_ = false;
};

}  // namespace orvalis::testing
