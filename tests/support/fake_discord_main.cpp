// orvalis-fake-discord: the fake Discord rich-presence socket as a process,
// for end-to-end tests of presence following the game.
//
//   orvalis-fake-discord DIR
//
// Listens on DIR/discord-ipc-0 (point the launcher's XDG_RUNTIME_DIR at DIR),
// prints "listening PATH" as its first line, then one JSON line per frame
// received: {"connection": N, "op": OPCODE, "payload": <the payload as JSON>}.
// Serves until standard input reaches its end or SIGTERM/SIGINT arrives.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "fake_discord.hpp"

namespace {

int stop_pipe[2] = {-1, -1};

void on_signal(int) {
    char byte = 's';
    (void)!::write(stop_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvalis-fake-discord DIR\n";
        return 2;
    }
    if (::pipe(stop_pipe) != 0) return 1;
    ::signal(SIGTERM, on_signal);
    ::signal(SIGINT, on_signal);
    ::signal(SIGPIPE, SIG_IGN);

    std::mutex out_mutex;
    orvalis::testing::FakeDiscord discord(argv[1]);
    discord.on_frame([&](const orvalis::testing::DiscordFrame& frame) {
        nlohmann::json payload = nlohmann::json::parse(frame.payload, nullptr, false);
        if (payload.is_discarded()) payload = frame.payload;
        nlohmann::json line = {{"connection", frame.connection}, {"op", frame.opcode}, {"payload", payload}};
        std::lock_guard lock(out_mutex);
        std::cout << line.dump() << std::endl;
    });
    {
        std::lock_guard lock(out_mutex);
        std::cout << "listening " << discord.socket_path().string() << std::endl;
    }

    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) break;
        if (fds[0].revents != 0) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) break;
        }
    }
    return 0;
}
