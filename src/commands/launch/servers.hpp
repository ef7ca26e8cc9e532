// The server-list ping: whether a multiplayer server is up, how many players
// are on it, its version, message of the day and icon.
//
// A ping first asks DNS for the service record "_minecraft._tcp.<host>" with
// a small client of its own over UDP (the name servers of the system's
// resolver configuration, then two public resolvers), then connects over TCP
// to the record's target or to the given host and port, speaks the game's
// status handshake and reads one status answer.
//
// Everything a server or a name server sends is outside input: DNS replies
// are checked (identifier, sender, question, sizes, names) before use, the
// status answer is capped at 1,000,000 bytes and must arrive in time, and
// the texts it carries are only ever data.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/resolver.hpp"
#include "util/json.hpp"
#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace orvalis::commands::servers {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::servers";

// The protocol number the handshake announces.
inline constexpr std::int32_t kHandshakeProtocol = 754;
// The largest status answer accepted, in bytes.
inline constexpr std::int32_t kMaxPacketLength = 1'000'000;
// The largest DNS reply read; a longer datagram is cut.
inline constexpr std::size_t kDnsReplyBuffer = 512;

// --- Status answer records --------------------------------------------------------

struct PlayersInfo {
    std::optional<std::int32_t> online;
    std::optional<std::int32_t> max;

    static constexpr std::string_view json_name = "PlayersInfo";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("online", &PlayersInfo::online), jr::field("max", &PlayersInfo::max));
    }
};

// The server's version as the status answer gives it.
struct VersionInfo {
    std::optional<std::string> name;

    static constexpr std::string_view json_name = "VersionInfo";
    static constexpr auto json_fields() { return std::make_tuple(jr::field("name", &VersionInfo::name)); }
};

// The part of a server's status JSON the launcher reads; other keys are
// ignored, a repeated key or a value of the wrong type makes it unreadable.
struct MinecraftStatusResponse {
    std::optional<PlayersInfo> players;
    std::optional<VersionInfo> version;
    std::optional<Json> description;
    std::optional<std::string> favicon;

    static constexpr std::string_view json_name = "MinecraftStatusResponse";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("players", &MinecraftStatusResponse::players),
                               jr::field("version", &MinecraftStatusResponse::version),
                               jr::field("description", &MinecraftStatusResponse::description),
                               jr::field("favicon", &MinecraftStatusResponse::favicon));
    }
};

// The answer of ping_minecraft_server; absent values are written as null.
struct ServerStatus {
    std::int32_t online = 0;
    std::int32_t max = 0;
    std::optional<std::string> version;
    std::optional<std::string> motd;
    std::optional<std::string> favicon;

    bool operator==(const ServerStatus&) const = default;

    static constexpr std::string_view json_name = "ServerStatus";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("online", &ServerStatus::online), jr::field("max", &ServerStatus::max),
                               jr::field("version", &ServerStatus::version), jr::field("motd", &ServerStatus::motd),
                               jr::field("favicon", &ServerStatus::favicon));
    }
};

// --- VarInt ----------------------------------------------------------------------

// The VarInt bytes of a non-negative value: 7 bits per byte, least
// significant group first, high bit set while more bytes follow.
std::vector<std::uint8_t> varint_encode(std::uint32_t value);

struct VarIntRead {
    std::int32_t value = 0;
    std::size_t used = 0;
};

// One VarInt from `bytes` starting at `position`. Failures:
// "VarInt: unexpected end of buffer", "VarInt too large".
Result<VarIntRead> varint_decode_buf(std::span<const std::uint8_t> bytes, std::size_t position);

// One VarInt read byte by byte through `next_byte`; its failure is passed on
// unchanged; a fifth byte with its high bit set fails with "VarInt too large".
template <class NextByte>
Result<std::int32_t> varint_decode(NextByte&& next_byte) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        Result<std::uint8_t> byte = next_byte();
        if (!byte) return byte.failure();
        value |= static_cast<std::uint32_t>(byte.value() & 0x7F) << (7 * i);
        if ((byte.value() & 0x80) == 0) return static_cast<std::int32_t>(value);
    }
    return fail("VarInt too large");
}

// --- Status answer to result ------------------------------------------------------

// A string gives itself; an object its "text" followed by the texts of its
// "extra" elements (nothing when that is empty); anything else nothing.
std::optional<std::string> extract_text(const Json& value);

// The message of the day as plain text: the extracted text, else the
// description's compact JSON; nothing without a description.
std::optional<std::string> parse_motd(const std::optional<Json>& description);

// The icon as a data URI: trimmed, "data:image/png;base64," put in front
// unless it already starts with "data:".
std::optional<std::string> normalize_favicon(const std::optional<std::string>& favicon);

ServerStatus server_status_from(const MinecraftStatusResponse& response);

// The handshake packet (protocol 754, `host` as given, `port`, next state
// status), framed with its length.
std::vector<std::uint8_t> build_handshake(std::string_view host, std::uint16_t port);

// Reads the body of one status answer packet (after its length): packet
// id, JSON length, JSON text, and turns it into the result. Failures:
// "Failed to read packet id: {}", "Failed to read JSON length: {}",
// "Invalid JSON length: {} (packet size: {})", "Invalid UTF-8: {}",
// "Failed to parse JSON: {}".
Result<ServerStatus> read_status_packet(std::span<const std::uint8_t> packet);

// --- SRV look-up ------------------------------------------------------------------

struct SrvTarget {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const SrvTarget&) const = default;
};

// The DNS query for the SRV record of `name` with identifier `id`
// (recursion desired, one question, type SRV, class IN); nothing when a
// label is longer than 63 bytes.
std::optional<std::vector<std::uint8_t>> build_srv_query(std::string_view name, std::uint16_t id);

// The target of the first answer of `reply`, the answer to `query`. Nothing
// unless the reply answers that very query (identifier, response flag,
// question), its first answer is an SRV record lying inside the reply, and
// its target is a sane host name with a port other than 0.
std::optional<SrvTarget> parse_srv_reply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> query);

// The name servers to ask, as "address:port" texts: each "nameserver" line of
// `resolv_conf` followed by ":53", then `public_resolvers`; equal neighbours
// merged.
std::vector<std::string> name_servers(const std::optional<std::string>& resolv_conf,
                                      const std::vector<std::string>& public_resolvers);

struct PingOptions {
    // The resolver configuration to read name servers from; none reads none.
    std::optional<std::filesystem::path> resolv_conf;
    // Asked after the configured name servers, in order.
    std::vector<std::string> public_resolvers;
    // Turns host names into addresses (the name servers' and the server's).
    std::shared_ptr<const platform::Resolver> resolver;
    std::chrono::milliseconds dns_timeout{2000};
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds io_timeout{5000};
    // However slowly a server drips its answer, the whole answer must have
    // arrived this long after the status request was sent.
    std::chrono::milliseconds answer_deadline{30000};
};

// The launcher's options: the resolver configuration and the public
// resolvers from the endpoint settings, the system resolver, the protocol's
// time-outs.
PingOptions default_ping_options();

// The SRV target for `host`, or nothing (never a failure: the ping then
// goes to the host itself).
std::optional<SrvTarget> lookup_srv(std::string_view host, const PingOptions& options);

// Pings one server; blocking.
Result<ServerStatus> ping_server_sync(const std::string& host, std::uint16_t port, const PingOptions& options);
Result<ServerStatus> ping_server_sync(const std::string& host, std::uint16_t port);

// Binds ping_minecraft_server.
void register_servers_commands();

}  // namespace orvalis::commands::servers
