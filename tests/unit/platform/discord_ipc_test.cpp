// The rich-presence socket client: frame layout, where it looks for the
// socket, whose sockets it accepts, and what it sends and refuses, checked
// against the fake Discord on a socket in a temporary directory.
#include "platform/discord_ipc.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "fake_discord.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvalis::platform::discord_ipc {
namespace {

namespace fs = std::filesystem;
using testing::FakeDiscord;
using testing::TempDir;

std::string header(std::uint32_t opcode, std::uint32_t length) {
    std::string out;
    for (std::uint32_t value : {opcode, length}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

ClientOptions options_for(const fs::path& dir) {
    ClientOptions options;
    options.application_id = "1234567890123456789";
    options.socket_dirs = {dir};
    options.pid = 4242;
    return options;
}

TEST(DiscordFrames, LittleEndianOpcodeAndLengthThenPayload) {
    struct Case {
        Opcode opcode;
        std::string payload;
    };
    for (const Case& c : {Case{Opcode::Handshake, R"({"v":1})"}, Case{Opcode::Frame, ""},
                          Case{Opcode::Close, std::string(300, 'x')}, Case{Opcode::Pong, "{}"}}) {
        auto frame = encode_frame(c.opcode, c.payload);
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, header(static_cast<std::uint32_t>(c.opcode), c.payload.size()) + c.payload);
        auto decoded = decode_header(std::string_view(*frame).substr(0, kFrameHeaderBytes));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->first, static_cast<std::uint32_t>(c.opcode));
        EXPECT_EQ(decoded->second, c.payload.size());
    }
}

TEST(DiscordFrames, OversizedFramesAreRefusedBothWays) {
    EXPECT_TRUE(encode_frame(Opcode::Frame, std::string(kMaxFrameBytes, 'a')));
    EXPECT_FALSE(encode_frame(Opcode::Frame, std::string(kMaxFrameBytes + 1, 'a')));
    EXPECT_TRUE(decode_header(header(1, kMaxFrameBytes)));
    EXPECT_FALSE(decode_header(header(1, kMaxFrameBytes + 1)));
    EXPECT_FALSE(decode_header(header(1, 0xFFFFFFFFu)));
    EXPECT_FALSE(decode_header("short"));
}

TEST(DiscordSocketSearch, SlotsInOrderEachWithTheSandboxFolders) {
    auto candidates = socket_candidates({"/run/user/1000", "/tmp"});
    ASSERT_EQ(candidates.size(), 10u * 2u * 3u);
    std::vector<fs::path> first(candidates.begin(), candidates.begin() + 7);
    EXPECT_EQ(first, (std::vector<fs::path>{"/run/user/1000/discord-ipc-0",
                                            "/run/user/1000/app/com.discordapp.Discord/discord-ipc-0",
                                            "/run/user/1000/snap.discord/discord-ipc-0", "/tmp/discord-ipc-0",
                                            "/tmp/app/com.discordapp.Discord/discord-ipc-0",
                                            "/tmp/snap.discord/discord-ipc-0", "/run/user/1000/discord-ipc-1"}));
    EXPECT_EQ(candidates.back(), fs::path("/tmp/snap.discord/discord-ipc-9"));
}

TEST(DiscordSocketSearch, DirectoriesFromTheEnvironmentWithoutRepeats) {
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    testing::ScopedEnv tmpdir("TMPDIR", "/tmp");
    testing::ScopedEnv tmp("TMP", "");
    testing::ScopedEnv temp("TEMP", "/var/tmp");
    EXPECT_EQ(default_socket_dirs(), (std::vector<fs::path>{"/run/user/7", "/tmp", "/var/tmp"}));
}

TEST(DiscordClient, HandshakeThenActivityThenClearThenClose) {
    TempDir dir;
    FakeDiscord discord(dir.path());
    Client client(options_for(dir.path()));
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.socket_path(), discord.socket_path());
    ASSERT_TRUE(client.handshake());
    ASSERT_TRUE(client.set_activity(Json{{"state", "In the Launcher"}}));
    ASSERT_TRUE(client.clear_activity());
    ASSERT_TRUE(client.close());
    EXPECT_FALSE(client.connected());
    ASSERT_TRUE(discord.wait_for_frames(4));

    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].opcode, 0u);
    EXPECT_EQ(frames[0].payload, R"({"client_id":"1234567890123456789","v":1})");
    EXPECT_EQ(frames[1].opcode, 1u);
    EXPECT_EQ(frames[1].payload,
              R"({"args":{"activity":{"state":"In the Launcher"},"pid":4242},"cmd":"SET_ACTIVITY","nonce":"1"})");
    EXPECT_EQ(frames[2].opcode, 1u);
    EXPECT_EQ(frames[2].payload, R"({"args":{"pid":4242},"cmd":"SET_ACTIVITY","nonce":"2"})");
    EXPECT_EQ(frames[3].opcode, 2u);
    EXPECT_EQ(frames[3].payload, "{}");
}

TEST(DiscordClient, FailuresCarryTheirCause) {
    TempDir dir;
    {
        Client client(options_for(dir.path()));
        auto connected = client.connect();
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error(), "Could not connect to Discord: No such file or directory");
    }
    FakeDiscord discord(dir.path());
    {
        discord.refuse_handshakes(true);
        Client client(options_for(dir.path()));
        ASSERT_TRUE(client.connect());
        auto shaken = client.handshake();
        ASSERT_FALSE(shaken);
        EXPECT_EQ(shaken.error(), "Discord refused the handshake: Invalid Client ID");
        EXPECT_FALSE(client.connected());
        discord.refuse_handshakes(false);
    }
    {
        discord.fail_commands(true);
        Client client(options_for(dir.path()));
        ASSERT_TRUE(client.connect());
        ASSERT_TRUE(client.handshake());
        auto shown = client.set_activity(Json{{"state", "x"}});
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error(), "activity refused");
        EXPECT_TRUE(client.connected());  // an error answer leaves the connection usable
    }
    {
        discord.fail_commands(false);
        Client client(options_for(dir.path()));
        ASSERT_TRUE(client.connect());
        ASSERT_TRUE(client.handshake());
        discord.hang_up();
        auto shown = client.set_activity(Json{{"state", "x"}});
        ASSERT_FALSE(shown);
        EXPECT_FALSE(client.connected());
    }
}

TEST(DiscordClient, OversizedActivityIsNotSent) {
    TempDir dir;
    FakeDiscord discord(dir.path());
    Client client(options_for(dir.path()));
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.handshake());
    ASSERT_TRUE(discord.wait_for_frames(1));
    EXPECT_FALSE(client.set_activity(Json{{"details", std::string(kMaxFrameBytes, 'a')}}));
    ASSERT_TRUE(client.set_activity(Json{{"state", "small"}}));
    ASSERT_TRUE(discord.wait_for_frames(2));
    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[1].payload.find("small"), std::string::npos);
}

// A peer that announces a frame larger than the cap is hung up on before its
// payload is read.
TEST(DiscordClient, PeerAnnouncingAnOversizedFrameIsDropped) {
    TempDir dir;
    fs::path path = dir.path() / "discord-ipc-0";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread peer([&] {
        int client = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        (void)!::recv(client, buffer, sizeof(buffer), 0);  // the handshake
        std::string huge = header(1, 16 * 1024 * 1024);
        (void)!::send(client, huge.data(), huge.size(), MSG_NOSIGNAL);
        (void)!::recv(client, buffer, sizeof(buffer), 0);  // until the client hangs up
        ::close(client);
    });
    Client client(options_for(dir.path()));
    ASSERT_TRUE(client.connect());
    auto shaken = client.handshake();
    ASSERT_FALSE(shaken);
    EXPECT_EQ(shaken.error(), "Discord IPC frame too large (16777216 bytes)");
    EXPECT_FALSE(client.connected());
    peer.join();
    ::close(listener);
}

// Only this user's sockets: a plain file, or a socket owned by another user,
// in an earlier slot is passed over for this user's socket in a later one.
TEST(DiscordClient, OnlyThisUsersSocketsAreUsed) {
    TempDir dir;
    testing::write_file(dir.path() / "discord-ipc-0", "not a socket");
    fs::path foreign_dir = dir.path() / "app" / "com.discordapp.Discord";
    std::optional<FakeDiscord> foreign;
    if (::geteuid() == 0) {
        foreign.emplace(foreign_dir);
        ASSERT_EQ(::chown(foreign->socket_path().c_str(), 65534, 65534), 0);
    }
    FakeDiscord own(dir.path() / "snap.discord");
    Client client(options_for(dir.path()));
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.socket_path(), own.socket_path());
    ASSERT_TRUE(client.handshake());
    if (foreign) {
        EXPECT_TRUE(foreign->frames().empty());
    }
}

}  // namespace
}  // namespace orvalis::platform::discord_ipc
