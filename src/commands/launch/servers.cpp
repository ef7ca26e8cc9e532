#include "commands/launch/servers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include "commands/profiles/profile_dirs.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "util/executor.hpp"
#include "util/file_read.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::servers {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kSrvPrefix = "_minecraft._tcp.";
constexpr std::string_view kFaviconPrefix = "data:image/png;base64,";
constexpr std::uint16_t kTypeSrv = 33;
constexpr std::uint16_t kClassIn = 1;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxHostName = 253;
// The resolver configuration is a small local file; more than this is not one.
constexpr std::size_t kMaxResolvConfBytes = 64 * 1024;
constexpr std::string_view kEndOfStream = "failed to fill whole buffer";
constexpr std::string_view kAnswerTooSlow = "the status answer did not arrive in time";

std::string os_error(int error) { return profile_dirs::os_error_text(error); }

// A socket closed on every way out.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

milliseconds remaining_until(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
    return left.count() < 0 ? milliseconds(0) : left;
}

// Waits until `fd` is ready for `events`. 0 when ready, ETIMEDOUT when the
// time ran out, else the poll error.
int wait_ready(int fd, short events, milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(remaining_until(deadline).count()));
        if (rc > 0) return 0;
        if (rc == 0) return ETIMEDOUT;
        if (errno != EINTR) return errno;
    }
}

// Fills a socket address from an IP text and a port.
bool socket_address(const std::string& ip, std::uint16_t port, sockaddr_storage& out, socklen_t& length) {
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// The port of an "address:port" text.
std::optional<std::uint16_t> port_of(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    unsigned value = 0;
    const auto digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string trim(std::string_view text) { return std::string(text::trim_blanks(text)); }

bool same_byte_ignoring_case(std::uint8_t a, std::uint8_t b) {
    auto lower = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c; };
    return lower(a) == lower(b);
}

// Steps over a name in a DNS message: up to and including its zero byte, or
// a two-byte pointer. Nothing when the name runs past the end.
std::optional<std::size_t> skip_name(std::span<const std::uint8_t> message, std::size_t pos) {
    while (pos < message.size()) {
        const std::uint8_t length = message[pos];
        if (length == 0) return pos + 1;
        if (length >= 0xC0) {
            if (pos + 2 > message.size()) return std::nullopt;
            return pos + 2;
        }
        pos += 1 + static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

// Decodes a name in a DNS message. Pointers are followed only backwards,
// each one before every place already read, so a reply whose pointers
// point at themselves, forwards or into a loop ends the name instead of
// spinning forever.
std::string decode_name(std::span<const std::uint8_t> message, std::size_t pos) {
    std::string out;
    std::size_t lowest = pos;
    while (pos < message.size() && out.size() <= kMaxHostName) {
        const std::uint8_t length = message[pos];
        if (length == 0) break;
        if (length >= 0xC0) {
            if (pos + 1 >= message.size()) break;
            const std::size_t target = (static_cast<std::size_t>(length & 0x3F) << 8) | message[pos + 1];
            if (target >= lowest || target >= message.size()) break;
            pos = target;
            lowest = target;
            continue;
        }
        if (pos + 1 + length > message.size()) break;
        if (!out.empty()) out += '.';
        out += utf8::lossy(std::string_view(reinterpret_cast<const char*>(message.data()) + pos + 1, length));
        pos += 1 + static_cast<std::size_t>(length);
    }
    return out;
}

// A host name the launcher is willing to connect to: dot-separated labels
// of letters, digits, '-' and '_', each 1 to 63 bytes, at most 253 in all.
bool sane_host_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxHostName) return false;
    std::size_t label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok || ++label > kMaxLabel) return false;
    }
    return label > 0;
}

// A system file: a link (an /etc file kept elsewhere) is followed.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    auto text = file_read::read_all(path, kMaxResolvConfBytes, file_read::Links::Follow);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = trim(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

std::uint16_t random_query_id() {
    std::random_device device;
    return static_cast<std::uint16_t>(device() & 0xFFFF);
}

// One status connection: non-blocking, every wait bounded by the per-call
// time-out and, for the answer, by the answer deadline.
class Connection {
public:
    Connection(Socket socket, milliseconds io_timeout) : socket_(std::move(socket)), io_timeout_(io_timeout) {}

    void set_answer_deadline(SteadyClock::time_point deadline) { deadline_ = deadline; }

    Status write_all(std::span<const std::uint8_t> bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(socket_.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const int waited = wait_ready(socket_.fd(), POLLOUT, io_timeout_);
                if (waited == ETIMEDOUT) return fail(os_error(EAGAIN));
                if (waited != 0) return fail(os_error(waited));
                continue;
            }
            return fail(os_error(n < 0 ? errno : EPIPE));
        }
        return {};
    }

    // Reads exactly `count` bytes into `out`.
    Status read_exact(std::uint8_t* out, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::recv(socket_.fd(), out + got, count - got, 0);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0) return fail(std::string(kEndOfStream));
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(os_error(errno));
            milliseconds wait = io_timeout_;
            bool deadline_bound = false;
            if (deadline_) {
                const auto left = remaining_until(*deadline_);
                if (left <= wait) {
                    wait = left;
                    deadline_bound = true;
                }
            }
            const int waited = wait_ready(socket_.fd(), POLLIN, wait);
            if (waited == ETIMEDOUT) {
                return fail(deadline_bound ? std::string(kAnswerTooSlow) : os_error(EAGAIN));
            }
            if (waited != 0) return fail(os_error(waited));
        }
        return {};
    }

    Result<std::uint8_t> read_byte() {
        std::uint8_t byte = 0;
        if (auto st = read_exact(&byte, 1); !st) return st.failure();
        return byte;
    }

private:
    Socket socket_;
    milliseconds io_timeout_;
    std::optional<SteadyClock::time_point> deadline_;
};

Result<Socket> connect_with_timeout(const std::string& ip, std::uint16_t port, milliseconds timeout) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!socket_address(ip, port, address, length)) return fail(os_error(EINVAL));
    Socket socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return fail(os_error(errno));
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) == 0) return socket;
    if (errno != EINPROGRESS && errno != EINTR) return fail(os_error(errno));
    const int waited = wait_ready(socket.fd(), POLLOUT, timeout);
    if (waited != 0) return fail(os_error(waited));
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(os_error(errno));
    if (error != 0) return fail(os_error(error));
    return socket;
}

Status set_timeouts(const Socket& socket, milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail(os_error(errno));
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return fail(os_error(errno));
    return {};
}

// Asks one name server; the reply bytes when one came back from that
// server with the query's identifier, else nothing.
std::optional<std::vector<std::uint8_t>> ask_name_server(const Socket& socket, const std::string& server,
                                                         std::span<const std::uint8_t> query,
                                                         const PingOptions& options) {
    auto addresses = platform::resolve_socket_address(server, *options.resolver);
    if (!addresses || addresses->empty()) return std::nullopt;
    const auto port = port_of(server);
    if (!port) return std::nullopt;
    sockaddr_storage to{};
    socklen_t to_length = 0;
    if (!socket_address(addresses->front(), *port, to, to_length)) return std::nullopt;
    if (::sendto(socket.fd(), query.data(), query.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 to_length) < 0) {
        return std::nullopt;
    }
    if (wait_ready(socket.fd(), POLLIN, options.dns_timeout) != 0) return std::nullopt;
    std::vector<std::uint8_t> reply(kDnsReplyBuffer);
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = ::recvfrom(socket.fd(), reply.data(), reply.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) return std::nullopt;
    reply.resize(static_cast<std::size_t>(n));
    // Only the server asked may answer.
    if (from.ss_family != AF_INET || to.ss_family != AF_INET) return std::nullopt;
    const auto& f = reinterpret_cast<const sockaddr_in&>(from);
    const auto& t = reinterpret_cast<const sockaddr_in&>(to);
    if (f.sin_addr.s_addr != t.sin_addr.s_addr || f.sin_port != t.sin_port) return std::nullopt;
    if (reply.size() < 12 || reply[0] != query[0] || reply[1] != query[1]) return std::nullopt;
    return reply;
}

}  // namespace

// --- VarInt ----------------------------------------------------------------------

std::vector<std::uint8_t> varint_encode(std::uint32_t value) {
    std::vector<std::uint8_t> out;
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
    return out;
}

Result<VarIntRead> varint_decode_buf(std::span<const std::uint8_t> bytes, std::size_t position) {
    std::size_t used = 0;
    auto next = [&]() -> Result<std::uint8_t> {
        if (position + used >= bytes.size()) return fail("VarInt: unexpected end of buffer");
        return bytes[position + used++];
    };
    auto value = varint_decode(next);
    if (!value) return value.failure();
    return VarIntRead{value.value(), used};
}

// --- Status answer to result ------------------------------------------------------

std::optional<std::string> extract_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_object()) return std::nullopt;
    std::string out;
    if (auto text = value.find("text"); text != value.end() && text->is_string()) out = text->get<std::string>();
    if (auto extra = value.find("extra"); extra != value.end() && extra->is_array()) {
        for (const auto& element : *extra) {
            if (auto part = extract_text(element)) out += *part;
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> parse_motd(const std::optional<Json>& description) {
    if (!description || description->is_null()) return std::nullopt;
    if (auto text = extract_text(*description)) return text;
    return to_compact(*description);
}

std::optional<std::string> normalize_favicon(const std::optional<std::string>& favicon) {
    if (!favicon) return std::nullopt;
    std::string trimmed = trim(*favicon);
    if (trimmed.rfind("data:", 0) == 0) return trimmed;
    return std::string(kFaviconPrefix) + trimmed;
}

ServerStatus server_status_from(const MinecraftStatusResponse& response) {
    ServerStatus status;
    if (response.players) {
        status.online = response.players->online.value_or(0);
        status.max = response.players->max.value_or(0);
    }
    if (response.version) status.version = response.version->name;
    status.motd = parse_motd(response.description);
    status.favicon = normalize_favicon(response.favicon);
    return status;
}

std::vector<std::uint8_t> build_handshake(std::string_view host, std::uint16_t port) {
    std::vector<std::uint8_t> body;
    auto append = [&](const std::vector<std::uint8_t>& bytes) { body.insert(body.end(), bytes.begin(), bytes.end()); };
    body.push_back(0x00);
    append(varint_encode(static_cast<std::uint32_t>(kHandshakeProtocol)));
    append(varint_encode(static_cast<std::uint32_t>(host.size())));
    body.insert(body.end(), host.begin(), host.end());
    body.push_back(static_cast<std::uint8_t>(port >> 8));
    body.push_back(static_cast<std::uint8_t>(port & 0xFF));
    append(varint_encode(1));
    std::vector<std::uint8_t> packet = varint_encode(static_cast<std::uint32_t>(body.size()));
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

Result<ServerStatus> read_status_packet(std::span<const std::uint8_t> packet) {
    auto id = varint_decode_buf(packet, 0);
    if (!id) return fail("Failed to read packet id: " + id.error());
    auto json_length = varint_decode_buf(packet, id->used);
    if (!json_length) return fail("Failed to read JSON length: " + json_length.error());
    const std::size_t start = id->used + json_length->used;
    const std::int64_t length = json_length->value;
    if (length < 1 || static_cast<std::uint64_t>(length) > packet.size() - start) {
        return fail(fmt::format("Invalid JSON length: {} (packet size: {})", length, packet.size()));
    }
    const std::string_view text(reinterpret_cast<const char*>(packet.data()) + start,
                                static_cast<std::size_t>(length));
    if (!utf8::valid(text)) {
        // Valid sequences survive the lossy copy unchanged, so the first
        // difference is where the text goes wrong.
        const std::string repaired = utf8::lossy(text);
        const auto mismatch = std::mismatch(text.begin(), text.end(), repaired.begin(), repaired.end());
        return fail(fmt::format("Invalid UTF-8: invalid utf-8 sequence from index {}",
                                std::distance(text.begin(), mismatch.first)));
    }
    auto response = jr::from_text<MinecraftStatusResponse>(text);
    if (!response) return fail("Failed to parse JSON: " + response.error());
    return server_status_from(response.value());
}

// --- SRV look-up ------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> build_srv_query(std::string_view name, std::uint16_t id) {
    std::vector<std::uint8_t> query = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF),
                                       0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::size_t start = 0;
    for (;;) {
        const auto dot = name.find('.', start);
        const auto part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.size() > kMaxLabel) return std::nullopt;
        query.push_back(static_cast<std::uint8_t>(part.size()));
        query.insert(query.end(), part.begin(), part.end());
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    query.push_back(0x00);
    query.insert(query.end(), {0x00, kTypeSrv, 0x00, kClassIn});
    return query;
}

std::optional<SrvTarget> parse_srv_reply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> query) {
    if (reply.size() < 12 || query.size() < 12) return std::nullopt;
    if (reply[0] != query[0] || reply[1] != query[1]) return std::nullopt;
    if ((reply[2] & 0x80) == 0) return std::nullopt;  // not a response
    const unsigned answers = (static_cast<unsigned>(reply[6]) << 8) | reply[7];
    if (answers == 0) return std::nullopt;

    // The reply must carry our own question back.
    const std::size_t question = query.size() - 12;
    if (reply.size() < 12 + question) return std::nullopt;
    for (std::size_t i = 0; i < question; ++i) {
        if (!same_byte_ignoring_case(reply[12 + i], query[12 + i])) return std::nullopt;
    }

    // The first answer: name, type, class, TTL, data length, data.
    auto pos = skip_name(reply, 12 + question);
    if (!pos || *pos + 10 > reply.size()) return std::nullopt;
    const unsigned type = (static_cast<unsigned>(reply[*pos]) << 8) | reply[*pos + 1];
    if (type != kTypeSrv) return std::nullopt;
    const std::size_t data_length = (static_cast<std::size_t>(reply[*pos + 8]) << 8) | reply[*pos + 9];
    const std::size_t data = *pos + 10;
    if (data_length < 7 || data + data_length > reply.size()) return std::nullopt;

    // Priority and weight are not looked at; port, then the target.
    const auto port = static_cast<std::uint16_t>((reply[data + 4] << 8) | reply[data + 5]);
    std::string target = decode_name(reply, data + 6);
    if (!target.empty() && target.back() == '.') target.pop_back();
    if (target.empty() || port == 0 || !sane_host_name(target)) return std::nullopt;
    return SrvTarget{std::move(target), port};
}

std::vector<std::string> name_servers(const std::optional<std::string>& resolv_conf,
                                      const std::vector<std::string>& public_resolvers) {
    std::vector<std::string> servers;
    auto add = [&](std::string server) {
        if (servers.empty() || servers.back() != server) servers.push_back(std::move(server));
    };
    if (resolv_conf) {
        std::stringstream lines(*resolv_conf);
        std::string line;
        while (std::getline(lines, line)) {
            const std::string trimmed = trim(line);
            if (trimmed.rfind("nameserver", 0) != 0) continue;
            const std::string address = trim(std::string_view(trimmed).substr(std::strlen("nameserver")));
            if (!address.empty()) add(address + ":53");
        }
    }
    for (const auto& server : public_resolvers) add(server);
    return servers;
}

PingOptions default_ping_options() {
    PingOptions options;
    const std::string conf = endpoints::get("server_ping_resolv_conf");
    if (!conf.empty()) options.resolv_conf = conf;
    options.public_resolvers = split_list(endpoints::get("server_ping_dns_resolvers"));
    options.resolver = platform::system_resolver();
    return options;
}

std::optional<SrvTarget> lookup_srv(std::string_view host, const PingOptions& options) {
    const std::string name = std::string(kSrvPrefix) + std::string(host);
    // A fresh identifier per look-up (and a fresh source port) keep a
    // guessed reply from being taken for the real one.
    auto query = build_srv_query(name, random_query_id());
    if (!query) return std::nullopt;

    std::optional<std::string> conf;
    if (options.resolv_conf) conf = read_small_file(*options.resolv_conf);
    const auto servers = name_servers(conf, options.public_resolvers);

    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return std::nullopt;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

    for (const auto& server : servers) {
        auto reply = ask_name_server(socket, server, *query, options);
        if (!reply) continue;
        // The first reply taken decides, whatever it holds.
        auto target = parse_srv_reply(*reply, *query);
        if (target) {
            logging::info(kLogTarget, "SRV resolved {}{} -> {}:{}", kSrvPrefix, host, target->host, target->port);
        }
        return target;
    }
    return std::nullopt;
}

// --- The ping ---------------------------------------------------------------------

Result<ServerStatus> ping_server_sync(const std::string& host, std::uint16_t port, const PingOptions& options) {
    std::string connect_host = host;
    std::uint16_t connect_port = port;
    if (auto srv = lookup_srv(host, options)) {
        connect_host = srv->host;
        connect_port = srv->port;
    }

    auto addresses =
        platform::resolve_socket_address(fmt::format("{}:{}", connect_host, connect_port), *options.resolver);
    if (!addresses) return fail("Failed to resolve address: " + addresses.error());
    if (addresses->empty()) return fail("No addresses found");

    auto socket = connect_with_timeout(addresses->front(), connect_port, options.connect_timeout);
    if (!socket) return fail("Connection failed: " + socket.error());
    if (auto st = set_timeouts(socket.value(), options.io_timeout); !st) {
        return fail("Failed to set timeout: " + st.error());
    }
    Connection connection(std::move(socket.value()), options.io_timeout);

    if (auto st = connection.write_all(build_handshake(host, connect_port)); !st) {
        return fail("Failed to send handshake: " + st.error());
    }
    const std::uint8_t request[] = {0x01, 0x00};
    if (auto st = connection.write_all(request); !st) return fail("Failed to send request: " + st.error());
    connection.set_answer_deadline(SteadyClock::now() + options.answer_deadline);

    auto length = varint_decode([&] { return connection.read_byte(); });
    if (!length) return fail("Failed to read packet length: " + length.error());
    if (length.value() < 1 || length.value() > kMaxPacketLength) {
        return fail(fmt::format("Invalid packet length: {}", length.value()));
    }
    std::vector<std::uint8_t> packet(static_cast<std::size_t>(length.value()));
    if (auto st = connection.read_exact(packet.data(), packet.size()); !st) {
        return fail("Failed to read packet data: " + st.error());
    }
    return read_status_packet(packet);
}

Result<ServerStatus> ping_server_sync(const std::string& host, std::uint16_t port) {
    return ping_server_sync(host, port, default_ping_options());
}

void register_servers_commands() {
    lib::bind("ping_minecraft_server", [](const lib::Args& args) -> Result<OJson> {
        const std::string host = args.str(0);
        const auto port = static_cast<std::uint16_t>(args.uint(1));
        // The ping may take several seconds; it runs on the blocking pool so
        // the command's own worker is not what waits on the network.
        auto task = std::make_shared<std::packaged_task<Result<ServerStatus>()>>(
            [host, port] { return ping_server_sync(host, port); });
        auto outcome = task->get_future();
        Executor::blocking().spawn([task] { (*task)(); });
        try {
            auto status = outcome.get();
            if (!status) return status.failure();
            return jr::to_ojson(status.value());
        } catch (const std::exception& e) {
            return fail(fmt::format("Task join error: {}", e.what()));
        }
    });
}

}  // namespace orvalis::commands::servers
