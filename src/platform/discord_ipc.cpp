#include "platform/discord_ipc.hpp"
#include "util/json_parse.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace orvalis::platform::discord_ipc {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kSocketPrefix = "discord-ipc-";
constexpr int kHandshakeVersion = 1;

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::string errno_text(int error) { return std::strerror(error); }

// A socket file this user owns; anything else (another user's socket, a
// plain file, a link) is not Discord's socket for us.
bool is_own_socket(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

// The peer must run as this user too (the socket file may have been swapped
// between the check and the connect).
bool peer_is_same_user(int fd) {
#ifdef SO_PEERCRED
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0) return false;
    return uid == ::geteuid();
#endif
}

// Connects to one socket path; -1 with errno set when it does not accept.
int connect_unix(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int remaining_ms(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// The "message" of an error answer ({"message"} or {"data": {"message"}}),
// or the answer itself.
std::string error_text(const Json& doc) {
    if (doc.is_object()) {
        if (doc.contains("message") && doc["message"].is_string()) return doc["message"].get<std::string>();
        if (doc.contains("data") && doc["data"].is_object() && doc["data"].contains("message") &&
            doc["data"]["message"].is_string()) {
            return doc["data"]["message"].get<std::string>();
        }
    }
    return to_compact(doc);
}

std::string error_text(const std::string& payload) {
    auto doc = try_parse_json(payload);
    return doc ? error_text(doc.value()) : payload;
}

}  // namespace

Result<std::string> encode_frame(Opcode opcode, std::string_view payload) {
    if (payload.size() > kMaxFrameBytes) {
        return fail(fmt::format("Discord IPC frame too large ({} bytes)", payload.size()));
    }
    std::string out;
    out.reserve(kFrameHeaderBytes + payload.size());
    put_u32(out, static_cast<std::uint32_t>(opcode));
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

Result<std::pair<std::uint32_t, std::uint32_t>> decode_header(std::string_view header) {
    if (header.size() != kFrameHeaderBytes) return fail("Discord IPC frame header is incomplete");
    std::uint32_t opcode = get_u32(header.substr(0, 4));
    std::uint32_t length = get_u32(header.substr(4, 4));
    if (length > kMaxFrameBytes) return fail(fmt::format("Discord IPC frame too large ({} bytes)", length));
    return std::pair{opcode, length};
}

std::vector<fs::path> default_socket_dirs() {
    std::vector<fs::path> dirs;
    auto add = [&](const fs::path& dir) {
        if (dir.empty()) return;
        for (const auto& known : dirs) {
            if (known == dir) return;
        }
        dirs.push_back(dir);
    };
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        if (const char* value = std::getenv(name)) add(fs::path(value));
    }
    add("/tmp");
    return dirs;
}

std::vector<fs::path> socket_candidates(const std::vector<fs::path>& dirs) {
    std::vector<fs::path> out;
    for (int slot = 0; slot < kSocketSlots; ++slot) {
        std::string name = std::string(kSocketPrefix) + std::to_string(slot);
        for (const auto& dir : dirs) {
            out.push_back(dir / name);
            out.push_back(dir / "app" / "com.discordapp.Discord" / name);
            out.push_back(dir / "snap.discord" / name);
        }
    }
    return out;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
    if (options_.pid == 0) options_.pid = static_cast<std::int64_t>(::getpid());
}

void Client::drop() {
    fd_.reset();
    socket_path_.clear();
}

Status Client::connect() {
    drop();
    int last_error = ENOENT;
    for (const auto& candidate : socket_candidates(options_.socket_dirs)) {
        if (!is_own_socket(candidate)) continue;
        int fd = connect_unix(candidate);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        fdio::UniqueFd owned(fd);
        if (!peer_is_same_user(fd)) {
            last_error = EACCES;
            continue;
        }
        fd_.reset(owned.release());
        socket_path_ = candidate;
        return {};
    }
    return fail(fmt::format("Could not connect to Discord: {}", errno_text(last_error)));
}

Status Client::send_frame(Opcode opcode, const Json& payload) {
    if (!fd_.valid()) return fail("Not connected to Discord");
    auto frame = encode_frame(opcode, to_compact(payload));
    if (!frame) return frame.failure();
    std::string_view rest = *frame;
    while (!rest.empty()) {
        ssize_t sent = ::send(fd_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            drop();
            return fail(fmt::format("Failed to write to Discord: {}", errno_text(error)));
        }
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

Status Client::read_exact(char* out, std::size_t size, SteadyClock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        pollfd pfd{fd_.get(), POLLIN, 0};
        int ready = ::poll(&pfd, 1, remaining_ms(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(fmt::format("Failed to read from Discord: {}", errno_text(errno)));
        }
        if (ready == 0) return fail("Discord did not answer in time");
        ssize_t n = ::recv(fd_.get(), out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(fmt::format("Failed to read from Discord: {}", errno_text(errno)));
        }
        if (n == 0) return fail("Discord closed the connection");
        got += static_cast<std::size_t>(n);
    }
    return {};
}

Result<Frame> Client::read_frame(SteadyClock::time_point deadline) {
    if (!fd_.valid()) return fail("Not connected to Discord");
    std::string header(kFrameHeaderBytes, '\0');
    if (auto read = read_exact(header.data(), header.size(), deadline); !read) {
        drop();
        return read.failure();
    }
    auto decoded = decode_header(header);
    if (!decoded) {
        drop();  // the stream cannot be trusted past a refused frame
        return decoded.failure();
    }
    Frame frame;
    frame.opcode = decoded->first;
    frame.payload.resize(decoded->second);
    if (auto read = read_exact(frame.payload.data(), frame.payload.size(), deadline); !read) {
        drop();
        return read.failure();
    }
    return frame;
}

Status Client::await_answer(std::string_view closed_text, const std::function<std::optional<Status>(const Json&)>& accept) {
    auto deadline = SteadyClock::now() + options_.reply_limit;
    for (;;) {
        auto frame = read_frame(deadline);
        if (!frame) return frame.failure();
        switch (static_cast<Opcode>(frame->opcode)) {
            case Opcode::Close:
                drop();
                return fail(fmt::format("{}: {}", closed_text, error_text(frame->payload)));
            case Opcode::Ping:
                if (auto pong = send_frame(Opcode::Pong, try_parse_json(frame->payload).value_or(Json(Json::value_t::discarded))); !pong) {
                    return pong;
                }
                break;
            case Opcode::Frame: {
                Json doc = try_parse_json(frame->payload).value_or(Json());
                if (!doc.is_object()) break;
                if (auto outcome = accept(doc)) return *outcome;
                break;
            }
            default: break;  // Pong, or opcodes this client does not know
        }
    }
}

Status Client::handshake() {
    Json hello = {{"v", kHandshakeVersion}, {"client_id", options_.application_id}};
    if (auto sent = send_frame(Opcode::Handshake, hello); !sent) return sent;
    return await_answer("Discord refused the handshake", [](const Json& doc) -> std::optional<Status> {
        if (doc.value("evt", Json()) == "READY") return Status{};
        return std::nullopt;
    });
}

Status Client::command(const std::string& cmd, Json args) {
    std::string nonce = std::to_string(next_nonce_++);
    Json message = {{"cmd", cmd}, {"args", std::move(args)}, {"nonce", nonce}};
    if (auto sent = send_frame(Opcode::Frame, message); !sent) return sent;
    return await_answer("Discord closed the connection", [&](const Json& doc) -> std::optional<Status> {
        if (doc.value("nonce", Json()) != nonce) return std::nullopt;
        if (doc.value("evt", Json()) == "ERROR") return Status(fail(error_text(doc)));
        return Status{};
    });
}

Status Client::set_activity(const Json& activity) {
    return command("SET_ACTIVITY", Json{{"pid", options_.pid}, {"activity", activity}});
}

Status Client::clear_activity() { return command("SET_ACTIVITY", Json{{"pid", options_.pid}}); }

Status Client::close() {
    if (!fd_.valid()) return {};
    auto sent = send_frame(Opcode::Close, Json::object());
    drop();
    return sent;
}

}  // namespace orvalis::platform::discord_ipc
