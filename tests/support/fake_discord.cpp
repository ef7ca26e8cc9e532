#include "fake_discord.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace orvalis::testing {
namespace {

using nlohmann::json;

constexpr std::uint32_t kHandshake = 0, kFrame = 1, kClose = 2, kPing = 3, kPong = 4;
constexpr std::uint32_t kMaxPayload = 64 * 1024;

std::string frame_bytes(std::uint32_t opcode, const std::string& payload) {
    std::string out;
    for (std::uint32_t value : {opcode, static_cast<std::uint32_t>(payload.size())}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out + payload;
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes from `fd`, giving up when `wake` becomes readable.
bool read_exact(int fd, int wake, char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents != 0) return false;
        ssize_t n = ::recv(fd, out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t u32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

}  // namespace

FakeDiscord::FakeDiscord(const std::filesystem::path& dir) : path_(dir / "discord-ipc-0") {
    std::filesystem::create_directories(dir);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.native().size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
    std::strcpy(address.sun_path, path_.c_str());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, 4) != 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("fake Discord cannot listen: ") + std::strerror(errno));
    }
    thread_ = std::thread([this] { serve(); });
}

FakeDiscord::~FakeDiscord() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    char byte = 'x';
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

std::vector<DiscordFrame> FakeDiscord::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool FakeDiscord::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

bool FakeDiscord::wait_for_hang_up(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !client_open_; });
}

void FakeDiscord::refuse_handshakes(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
}

void FakeDiscord::fail_commands(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

void FakeDiscord::hang_up() {
    {
        std::lock_guard lock(mutex_);
        if (!client_open_) return;
        hang_up_ = true;
    }
    char byte = 'h';
    (void)!::write(wake_[1], &byte, 1);
    wait_for_hang_up();
}

void FakeDiscord::on_frame(std::function<void(const DiscordFrame&)> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

void FakeDiscord::drain_wake() {
    char bytes[16];
    while (::read(wake_[0], bytes, sizeof(bytes)) > 0) {
    }
}

void FakeDiscord::serve() {
    int connection = 0;
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) {
            drain_wake();
            std::lock_guard lock(mutex_);
            if (stop_) return;
            hang_up_ = false;  // nobody was connected to hang up on
            continue;
        }
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        {
            std::lock_guard lock(mutex_);
            client_open_ = true;
        }
        handle(client, ++connection);
        ::close(client);
        drain_wake();
        bool stop = false;
        {
            std::lock_guard lock(mutex_);
            client_open_ = false;
            hang_up_ = false;
            stop = stop_;
        }
        changed_.notify_all();
        if (stop) return;
    }
}

void FakeDiscord::handle(int client, int connection) {
    for (;;) {
        char header[8];
        if (!read_exact(client, wake_[0], header, sizeof(header))) return;
        std::uint32_t length = u32(header + 4);
        if (length > kMaxPayload) return;
        DiscordFrame frame{connection, u32(header), std::string(length, '\0')};
        if (!read_exact(client, wake_[0], frame.payload.data(), length)) return;
        // Answered before it is recorded: whoever saw the frame arrive can
        // rely on the answer having gone out with the settings of that moment.
        bool keep_open = answer(client, frame);
        std::function<void(const DiscordFrame&)> callback;
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
            callback = callback_;
        }
        changed_.notify_all();
        if (callback) callback(frame);
        if (!keep_open) return;
    }
}

bool FakeDiscord::answer(int client, const DiscordFrame& frame) {
    bool refuse = false, fail = false;
    {
        std::lock_guard lock(mutex_);
        refuse = refuse_;
        fail = fail_;
    }
    json doc = json::parse(frame.payload, nullptr, false);
    if (!doc.is_object()) doc = json::object();
    switch (frame.opcode) {
        case kHandshake:
            if (refuse) {
                send_all(client, frame_bytes(kClose, R"({"code":4000,"message":"Invalid Client ID"})"));
                return false;
            }
            return send_all(client, frame_bytes(kFrame, json{{"cmd", "DISPATCH"},
                                                              {"evt", "READY"},
                                                              {"data", {{"v", 1}, {"user", {{"id", "1"}}}}},
                                                              {"nonce", nullptr}}
                                                             .dump()));
        case kFrame: {
            json nonce = doc.value("nonce", json());
            json cmd = doc.value("cmd", json());
            json reply = fail ? json{{"cmd", cmd},
                                     {"evt", "ERROR"},
                                     {"data", {{"code", 4000}, {"message", "activity refused"}}},
                                     {"nonce", nonce}}
                              : json{{"cmd", cmd}, {"evt", nullptr}, {"data", doc.value("args", json())}, {"nonce", nonce}};
            return send_all(client, frame_bytes(kFrame, reply.dump()));
        }
        case kClose: return false;
        case kPing: return send_all(client, frame_bytes(kPong, frame.payload));
        default: return true;
    }
}

}  // namespace orvalis::testing
