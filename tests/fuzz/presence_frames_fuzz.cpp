// What the local Discord client sends back on the rich-presence socket: the
// input is the byte stream of its frames. The launcher's client connects,
// sends its handshake, shows an activity, clears it and says goodbye, as
// the presence worker does, reading whatever the stream holds and then its
// end.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands/launch/discord.hpp"
#include "fuzz_target.hpp"
#include "platform/discord_ipc.hpp"

namespace ipc = orvalis::platform::discord_ipc;
namespace fs = std::filesystem;

namespace {

// The listening "discord-ipc-0" in a directory of its own, for the whole run.
struct Listener {
    fs::path dir;
    int fd = -1;
    Listener() {
        std::string pattern = (fs::temp_directory_path() / "orvalis-fuzz-ipc-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir / "discord-ipc-0").string();
        if (path.size() >= sizeof(address.sun_path)) std::abort();
        std::strcpy(address.sun_path, path.c_str());
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, 4) != 0) {
            std::abort();
        }
    }
    ~Listener() {
        ::close(fd);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Listener& listener() {
    static Listener l;
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Everything Discord would say has to fit the socket's buffer at once,
    // since it is written before the client reads.
    if (size > 32 * 1024) return 0;
    Listener& l = listener();
    ipc::ClientOptions options;
    options.application_id = "1234567890123456789";
    options.socket_dirs = {l.dir};
    options.reply_limit = std::chrono::milliseconds(200);
    ipc::Client client(options);
    if (!client.connect()) std::abort();
    int peer = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) std::abort();
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);  // then the stream ends, as when Discord quits
    if (client.handshake()) {
        (void)client.set_activity(orvalis::commands::discord::playing_activity("1.21.1", 1748736000));
        (void)client.clear_activity();
    }
    (void)client.close();
    ::close(peer);
    return 0;
}
