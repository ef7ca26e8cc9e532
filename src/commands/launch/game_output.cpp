#include "commands/launch/game_output.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <climits>
#include <thread>

namespace orvalis::commands::launcher {
namespace {

// One read never exceeds what a pipe takes in one piece, so a piece passed
// on to a pipe that has room is written whole without waiting.
constexpr std::size_t kReadBytes = PIPE_BUF;
constexpr std::string_view kMask = "[REDACTED]";

// Writes a piece to the launcher's own stream only when it can take it at
// once; a stream that is gone (closed, no reader) is given up.
void pass_on(int& fd, const char* data, std::size_t size) {
    if (fd < 0) return;
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
        if (ready.revents & (POLLERR | POLLNVAL)) fd = -1;
        return;
    }
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno != EINTR && errno != EAGAIN) fd = -1;
}

std::string masked(std::string line, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (auto at = line.find(secret); at != std::string::npos; at = line.find(secret, at + kMask.size())) {
            line.replace(at, secret.size(), kMask);
        }
    }
    return line;
}

}  // namespace

std::shared_ptr<GameOutput> GameOutput::start(int out_fd, int err_fd, std::vector<std::string> secrets,
                                              Forward forward) {
    auto output = std::make_shared<GameOutput>(std::move(secrets));
    try {
        std::thread([output, out_fd, err_fd, forward] { output->read_until_closed(out_fd, err_fd, forward); })
            .detach();
    } catch (const std::system_error&) {
        if (out_fd >= 0) ::close(out_fd);
        if (err_fd >= 0) ::close(err_fd);
        std::lock_guard lock(output->mutex_);
        output->ended_ = true;
    }
    return output;
}

void GameOutput::read_until_closed(int out_fd, int err_fd, Forward forward) {
    // A launcher stream without a reader answers EPIPE here instead of
    // ending the launcher.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    {
        std::lock_guard lock(mutex_);
        out_.fd = out_fd;
        out_.forward_fd = forward.out_fd;
        err_.fd = err_fd;
        err_.forward_fd = forward.err_fd;
    }
    char buffer[kReadBytes];
    while (out_.fd >= 0 || err_.fd >= 0) {
        pollfd fds[2] = {{out_.fd, POLLIN, 0}, {err_.fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            Stream& stream = i == 0 ? out_ : err_;
            if (stream.fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                ::close(stream.fd);
                stream.fd = -1;
                continue;
            }
            pass_on(stream.forward_fd, buffer, static_cast<std::size_t>(got));
            std::lock_guard lock(mutex_);
            take(stream, buffer, static_cast<std::size_t>(got));
        }
    }
    for (Stream* stream : {&out_, &err_}) {
        if (stream->fd >= 0) ::close(stream->fd);
    }
    {
        std::lock_guard lock(mutex_);
        if (!out_.partial.empty()) finish_line(out_);
        if (!err_.partial.empty()) finish_line(err_);
        ended_ = true;
    }
    ended_changed_.notify_all();
}

void GameOutput::take(Stream& stream, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            finish_line(stream);
        } else if (stream.partial.size() < kKeptLineBytes) {
            stream.partial.push_back(data[i]);
        } else {
            stream.cut = true;
        }
    }
}

void GameOutput::finish_line(Stream& stream) {
    std::string line = std::exchange(stream.partial, {});
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::exchange(stream.cut, false)) line += "...";
    lines_.push_back(masked(std::move(line), secrets_));
    while (lines_.size() > kKeptOutputLines) lines_.pop_front();
}

bool GameOutput::wait_ended(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return ended_changed_.wait_for(lock, limit, [&] { return ended_; });
}

std::vector<std::string> GameOutput::last_lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines(lines_.begin(), lines_.end());
    for (const Stream* stream : {&out_, &err_}) {
        if (!stream->partial.empty()) lines.push_back(masked(stream->partial, secrets_));
    }
    if (lines.size() > kKeptOutputLines) lines.erase(lines.begin(), lines.end() - kKeptOutputLines);
    return lines;
}

}  // namespace orvalis::commands::launcher
