// A small client for the local Discord desktop client's rich-presence
// socket.
//
// Discord listens on a Unix socket called "discord-ipc-N" (N from 0 to 9) in
// the user's runtime or temporary directory, or in the sandbox folder of a
// Flatpak or Snap install below it. Messages in both directions are frames:
// a little-endian 32-bit opcode, a little-endian 32-bit payload length, then
// the payload, a JSON text. The client first sends a handshake naming the
// launcher's application, waits for the "READY" dispatch, and then sends
// commands ("SET_ACTIVITY"), each answered by a frame with the same nonce.
//
// Only sockets that belong to the user running the launcher are used: a
// socket file owned by someone else is skipped, and a peer whose credentials
// name another user is hung up on. Frames longer than kMaxFrameBytes are
// refused in both directions, and every wait for an answer is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/fd.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::platform::discord_ipc {

enum class Opcode : std::uint32_t {
    Handshake = 0,
    Frame = 1,
    Close = 2,
    Ping = 3,
    Pong = 4,
};

// Discord's own messages are a few kilobytes at most.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;
inline constexpr std::size_t kFrameHeaderBytes = 8;
inline constexpr int kSocketSlots = 10;
inline constexpr std::chrono::milliseconds kDefaultReplyLimit{5000};

struct Frame {
    std::uint32_t opcode = 0;
    std::string payload;

    bool operator==(const Frame&) const = default;
};

// Header and payload as sent; fails for a payload over kMaxFrameBytes.
Result<std::string> encode_frame(Opcode opcode, std::string_view payload);
// The opcode and payload length of an 8-byte header; fails for a length over
// kMaxFrameBytes.
Result<std::pair<std::uint32_t, std::uint32_t>> decode_header(std::string_view header);

// The directories Discord may put its socket in, from the environment:
// XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP, then /tmp; unset or empty variables
// and repeats are left out.
std::vector<std::filesystem::path> default_socket_dirs();

// Every socket path to try, in order: for each slot N, each directory's
// "discord-ipc-N", then its Flatpak ("app/com.discordapp.Discord") and Snap
// ("snap.discord") sandbox folders.
std::vector<std::filesystem::path> socket_candidates(const std::vector<std::filesystem::path>& dirs);

struct ClientOptions {
    std::string application_id;
    std::vector<std::filesystem::path> socket_dirs = default_socket_dirs();
    // How long one answer from Discord may take.
    std::chrono::milliseconds reply_limit = kDefaultReplyLimit;
    // Sent with every command, so Discord ties the activity to this process.
    std::int64_t pid = 0;  // 0: this process
};

class Client {
public:
    explicit Client(ClientOptions options);

    // Opens the first candidate socket that belongs to this user and accepts
    // the connection. Any previous connection is dropped first.
    Status connect();
    // Sends the handshake and waits for Discord's "READY".
    Status handshake();
    // Shows `activity` (a JSON object).
    Status set_activity(const Json& activity);
    // Removes the activity.
    Status clear_activity();
    // Says goodbye and closes the socket; closing a closed client succeeds.
    Status close();

    bool connected() const { return fd_.valid(); }
    // The socket currently connected to (for logs and tests).
    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    Status send_frame(Opcode opcode, const Json& payload);
    Result<Frame> read_frame(std::chrono::steady_clock::time_point deadline);
    Status read_exact(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline);
    // Reads frames until `accept` decides on one (answering pings on the
    // way); a CLOSE frame fails with `closed_text` and Discord's reason.
    Status await_answer(std::string_view closed_text,
                        const std::function<std::optional<Status>(const Json&)>& accept);
    // Sends one command and waits for the answer carrying its nonce.
    Status command(const std::string& cmd, Json args);
    void drop();

    ClientOptions options_;
    fdio::UniqueFd fd_;
    std::filesystem::path socket_path_;
    std::uint64_t next_nonce_ = 1;
};

}  // namespace orvalis::platform::discord_ipc
