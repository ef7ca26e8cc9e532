// What the running game prints. The game's standard output and error come
// to the launcher through two pipes; one reader thread drains both as fast
// as the game writes, passes every piece on to the launcher's own streams
// (so a terminal still shows the game's output) and keeps the last lines in
// memory. When the game fails before it writes its own log (a JVM that
// refuses its options, a missing class), those lines are all there is to
// show the player.
//
// The game never waits for the launcher: a piece the launcher's own stream
// cannot take at once (a full pipe nobody reads) is dropped from the
// passing-on, never held back, and memory stays bounded however much or
// however long the lines are.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvalis::commands::launcher {

// How many of the game's last lines are kept, and how long one kept line may
// be (the rest of a longer line is left out).
inline constexpr std::size_t kKeptOutputLines = 300;
inline constexpr std::size_t kKeptLineBytes = 2000;

// Where the game's two streams are passed on to.
struct OutputForward {
    int out_fd = STDOUT_FILENO;
    int err_fd = STDERR_FILENO;
};

class GameOutput {
public:
    using Forward = OutputForward;

    // Starts reading the read ends `out_fd` and `err_fd` (either may be -1)
    // on a thread of its own, which owns and closes them. Each text of
    // `secrets` (the player's credentials on the game's command line) is
    // masked as "[REDACTED]" in the kept lines.
    static std::shared_ptr<GameOutput> start(int out_fd, int err_fd, std::vector<std::string> secrets,
                                             Forward forward = {});

    // Waits until both streams have ended (the game and everything it
    // started closed them) or `limit` passed; true when they ended.
    bool wait_ended(std::chrono::milliseconds limit) const;

    // The kept lines, oldest first, a line still unfinished at the end.
    std::vector<std::string> last_lines() const;

    explicit GameOutput(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}

private:
    // One of the two streams; its unfinished line sits under the mutex.
    struct Stream {
        int fd = -1;
        int forward_fd = -1;
        std::string partial;
        bool cut = false;  // the unfinished line outgrew kKeptLineBytes
    };
    void read_until_closed(int out_fd, int err_fd, Forward forward);
    void take(Stream& stream, const char* data, std::size_t size);
    void finish_line(Stream& stream);

    const std::vector<std::string> secrets_;
    mutable std::mutex mutex_;  // guards what follows; the reader thread writes, callers read
    mutable std::condition_variable ended_changed_;
    std::deque<std::string> lines_;
    Stream out_;
    Stream err_;
    bool ended_ = false;
};

}  // namespace orvalis::commands::launcher
