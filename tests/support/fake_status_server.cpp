#include "fake_status_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace orvalis::testing {
namespace {

// Biggest request packet the fake accepts; the launcher sends a few dozen bytes.
constexpr std::int32_t kMaxRequestPacket = 64 * 1024;

void append_varint(std::string& out, std::uint32_t value) {
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
}

// Waits for `fd` to be readable or the wake pipe to fire; false on stop.
bool wait_readable(int fd, int wake) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return false;
        if (fds[1].revents) return false;
        return true;
    }
}

bool read_exact(int fd, int wake, char* out, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        if (!wait_readable(fd, wake)) return false;
        const ssize_t n = ::recv(fd, out + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::int32_t> read_varint(int fd, int wake) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        char byte = 0;
        if (!read_exact(fd, wake, &byte, 1)) return std::nullopt;
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(byte) & 0x7F) << (7 * i);
        if ((static_cast<std::uint8_t>(byte) & 0x80) == 0) return static_cast<std::int32_t>(value);
    }
    return std::nullopt;
}

std::optional<std::string> read_packet(int fd, int wake) {
    auto length = read_varint(fd, wake);
    if (!length || *length < 1 || *length > kMaxRequestPacket) return std::nullopt;
    std::string packet(static_cast<std::size_t>(*length), '\0');
    if (!read_exact(fd, wake, packet.data(), packet.size())) return std::nullopt;
    return packet;
}

std::optional<std::int32_t> varint_at(const std::string& bytes, std::size_t& pos) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        if (pos >= bytes.size()) return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(bytes[pos++]);
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return static_cast<std::int32_t>(value);
    }
    return std::nullopt;
}

std::optional<RecordedHandshake> parse_handshake(const std::string& packet) {
    std::size_t pos = 0;
    auto id = varint_at(packet, pos);
    if (!id || *id != 0) return std::nullopt;
    RecordedHandshake handshake;
    auto protocol = varint_at(packet, pos);
    auto length = protocol ? varint_at(packet, pos) : std::nullopt;
    if (!length || *length < 0 || pos + static_cast<std::size_t>(*length) + 2 > packet.size()) return std::nullopt;
    handshake.protocol = *protocol;
    handshake.address = packet.substr(pos, static_cast<std::size_t>(*length));
    pos += static_cast<std::size_t>(*length);
    handshake.port = static_cast<std::uint16_t>((static_cast<std::uint8_t>(packet[pos]) << 8) |
                                                static_cast<std::uint8_t>(packet[pos + 1]));
    pos += 2;
    auto next = varint_at(packet, pos);
    if (!next) return std::nullopt;
    handshake.next_state = *next;
    return handshake;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

FakeStatusServer::FakeStatusServer(std::string status_json, std::uint16_t port) : payload_(std::move(status_json)) {
    if (::pipe(wake_) != 0) throw std::runtime_error("fake status server: pipe failed");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("fake status server: socket failed");
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        const std::string error = std::strerror(errno);
        ::close(listen_fd_);
        throw std::runtime_error("fake status server: cannot listen: " + error);
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeStatusServer::~FakeStatusServer() {
    stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void FakeStatusServer::stop() {
    if (stopping_.exchange(true)) return;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    ::close(listen_fd_);
}

void FakeStatusServer::answer_status(std::string status_json) {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Status;
    payload_ = std::move(status_json);
}

void FakeStatusServer::answer_raw(std::string bytes) {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Raw;
    payload_ = std::move(bytes);
}

void FakeStatusServer::answer_nothing() {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Silent;
}

void FakeStatusServer::answer_trickle(std::string bytes, std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Trickle;
    payload_ = std::move(bytes);
    gap_ = gap;
}

std::vector<RecordedHandshake> FakeStatusServer::handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

std::string FakeStatusServer::status_packet(std::string_view json) {
    std::string body;
    body.push_back('\0');
    append_varint(body, static_cast<std::uint32_t>(json.size()));
    body.append(json);
    std::string packet;
    append_varint(packet, static_cast<std::uint32_t>(body.size()));
    return packet + body;
}

std::string FakeStatusServer::status_json(std::string_view motd, int online, int max, std::string_view version) {
    nlohmann::json doc = {
        {"version", {{"name", version}, {"protocol", 769}}},
        {"players", {{"max", max}, {"online", online}, {"sample", nlohmann::json::array()}}},
        {"description", {{"text", motd}}},
    };
    return doc.dump();
}

void FakeStatusServer::accept_loop() {
    while (!stopping_) {
        if (!wait_readable(listen_fd_, wake_[0])) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeStatusServer::serve(int fd) {
    auto close_fd = [&] {
        std::lock_guard lock(mutex_);
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
        ::close(fd);
    };
    auto handshake_packet = read_packet(fd, wake_[0]);
    std::optional<RecordedHandshake> handshake;
    if (handshake_packet) handshake = parse_handshake(*handshake_packet);
    if (!handshake) {
        close_fd();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        handshakes_.push_back(*handshake);
    }
    auto request = read_packet(fd, wake_[0]);
    if (!request || *request != std::string(1, '\0')) {
        close_fd();
        return;
    }
    Mode mode;
    std::string payload;
    std::chrono::milliseconds gap;
    {
        std::lock_guard lock(mutex_);
        mode = mode_;
        payload = payload_;
        gap = gap_;
    }
    switch (mode) {
        case Mode::Status: send_all(fd, status_packet(payload)); break;
        case Mode::Raw: send_all(fd, payload); break;
        case Mode::Silent: {
            // Hold the connection open until the client goes or the server stops.
            char sink[256];
            while (wait_readable(fd, wake_[0]) && ::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            break;
        }
        case Mode::Trickle:
            for (char byte : payload) {
                pollfd p{wake_[0], POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(gap.count())) != 0) break;  // stopping
                if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
            }
            break;
    }
    close_fd();
}

}  // namespace orvalis::testing
