// A game server on the loopback address that answers the server-list status
// exchange: it reads the handshake and the status request, records the
// handshake, and answers as told — a status JSON, raw bytes (malformed or
// oversize answers), nothing at all, or bytes dripped slowly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvalis::testing {

struct RecordedHandshake {
    std::int32_t protocol = 0;
    std::string address;
    std::uint16_t port = 0;
    std::int32_t next_state = 0;
};

class FakeStatusServer {
public:
    enum class Mode {
        Status,   // the status JSON, framed as the game frames it
        Raw,      // the raw bytes, then the connection is closed
        Silent,   // reads the request and never answers
        Trickle,  // the raw bytes one at a time, `gap` apart
    };

    // Listens on 127.0.0.1 (port 0: any free port); answers `status_json`.
    explicit FakeStatusServer(std::string status_json = R"({"description":"A Minecraft Server"})",
                              std::uint16_t port = 0);
    ~FakeStatusServer();
    FakeStatusServer(const FakeStatusServer&) = delete;
    FakeStatusServer& operator=(const FakeStatusServer&) = delete;

    std::uint16_t port() const { return port_; }

    void answer_status(std::string status_json);
    void answer_raw(std::string bytes);
    void answer_nothing();
    void answer_trickle(std::string bytes, std::chrono::milliseconds gap);

    // Handshakes received so far, in order.
    std::vector<RecordedHandshake> handshakes() const;
    std::size_t connections() const { return connections_.load(); }

    // Stops listening and ends every open connection.
    void stop();

    // The status answer packet for a JSON text: length, id 0, JSON length, JSON.
    static std::string status_packet(std::string_view json);
    // A status JSON with the usual keys.
    static std::string status_json(std::string_view motd, int online, int max, std::string_view version);

private:
    void accept_loop();
    void serve(int fd);

    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex mutex_;  // guards everything below
    Mode mode_ = Mode::Status;
    std::string payload_;
    std::chrono::milliseconds gap_{0};
    std::vector<RecordedHandshake> handshakes_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace orvalis::testing
