#include "commands/launch/servers.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "fake_dns.hpp"
#include "fake_status_server.hpp"
#include "fixture_server.hpp"
#include "temp_dir.hpp"
#include "lib/endpoints.hpp"
#include "lib/registry.hpp"
#include "log_capture.hpp"

namespace orvalis::commands::servers {
namespace {

using namespace std::chrono_literals;
using testing::FakeDns;
using testing::FakeStatusServer;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Answers host names from a table; every other name is unknown.
class TableResolver final : public platform::Resolver {
public:
    std::map<std::string, std::vector<std::string>> answers;
    Result<std::vector<std::string>> lookup(const std::string& host) const override {
        std::lock_guard lock(mutex_);
        asked_.push_back(host);
        auto it = answers.find(host);
        if (it == answers.end()) return fail("Name or service not known");
        return it->second;
    }
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> asked_;
};

// --- VarInt -----------------------------------------------------------------------

TEST(VarInt, EncodesSevenBitGroupsLeastSignificantFirst) {
    const std::pair<std::uint32_t, std::vector<std::uint8_t>> cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {754, {0xF2, 0x05}},
        {25565, {0xDD, 0xC7, 0x01}},
        {1'000'000, {0xC0, 0x84, 0x3D}},
        {2147483647u, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
    };
    for (const auto& [value, bytes] : cases) {
        EXPECT_EQ(varint_encode(value), bytes) << value;
        std::vector<std::uint8_t> framed = {0xAA};
        framed.insert(framed.end(), bytes.begin(), bytes.end());
        framed.push_back(0xBB);
        auto decoded = varint_decode_buf(framed, 1);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->value, static_cast<std::int32_t>(value));
        EXPECT_EQ(decoded->used, bytes.size());
    }
}

TEST(VarInt, DecodingFailsOnATruncatedOrOverlongValue) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t position;
        std::string error;
    };
    const Case cases[] = {
        {{}, 0, "VarInt: unexpected end of buffer"},
        {{0x80}, 0, "VarInt: unexpected end of buffer"},
        {{0x01, 0xFF, 0xFF}, 1, "VarInt: unexpected end of buffer"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x01}, 0, "VarInt too large"},
    };
    for (const auto& c : cases) {
        auto decoded = varint_decode_buf(c.bytes, c.position);
        ASSERT_FALSE(decoded) << c.error;
        EXPECT_EQ(decoded.error(), c.error);
    }
    // A fifth byte may carry high value bits: the value is then negative.
    auto negative = varint_decode_buf(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->value, -1);
}

// --- Packets ------------------------------------------------------------------------

TEST(Handshake, CarriesProtocol754TheHostThePortAndTheStatusState) {
    const auto packet = build_handshake("mc.test", 25565);
    const std::vector<std::uint8_t> expected = {14,   0x00, 0xF2, 0x05, 7,   'm', 'c', '.', 't',
                                                'e', 's',  't',  0x63, 0xDD, 0x01};
    EXPECT_EQ(packet, expected);
}

// The body of a status packet (after its length) around a JSON text.
std::vector<std::uint8_t> body_with(std::string_view json, std::optional<std::uint32_t> declared = std::nullopt,
                                    std::string_view trailer = "") {
    std::vector<std::uint8_t> body = {0x00};
    auto length = varint_encode(declared.value_or(static_cast<std::uint32_t>(json.size())));
    body.insert(body.end(), length.begin(), length.end());
    body.insert(body.end(), json.begin(), json.end());
    body.insert(body.end(), trailer.begin(), trailer.end());
    return body;
}

TEST(StatusAnswer, TurnsTheStatusJsonIntoTheResult) {
    struct Case {
        std::string name;
        std::string json;
        ServerStatus expected;
    };
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    const Case cases[] = {
        {"full answer",
         R"({"version":{"name":"1.21.4","protocol":769},"players":{"max":100,"online":5,"sample":[]},)"
         R"("description":"Welcome"})",
         {5, 100, "1.21.4", "Welcome", std::nullopt}},
        {"empty object", "{}", {0, 0, std::nullopt, std::nullopt, std::nullopt}},
        {"online without max", R"({"players":{"online":3}})", {3, 0, std::nullopt, std::nullopt, std::nullopt}},
        {"nulls are absent", R"({"players":null,"version":{"name":null},"description":null,"favicon":null})",
         {0, 0, std::nullopt, std::nullopt, std::nullopt}},
        {"records as arrays", R"({"players":[7,20],"version":["1.8.9"]})",
         {7, 20, "1.8.9", std::nullopt, std::nullopt}},
        {"text component", R"({"description":{"text":"Hello ","extra":[{"text":"world"},{"text":"!"}]}})",
         {0, 0, std::nullopt, "Hello world!", std::nullopt}},
        {"nested extra and formatting codes",
         R"({"description":{"text":"","extra":["\u00a7aA",{"extra":[{"text":"B"}]},5,{"color":"red"}]}})",
         {0, 0, std::nullopt, "\xC2\xA7" "aAB", std::nullopt}},
        {"array description as JSON", R"({"description":["a", {"text":"b"}]})",
         {0, 0, std::nullopt, R"(["a",{"text":"b"}])", std::nullopt}},
        {"object without text as JSON", R"({"description":{"text":"","bold":true}})",
         {0, 0, std::nullopt, R"({"bold":true,"text":""})", std::nullopt}},
        {"empty string stays", R"({"description":""})", {0, 0, std::nullopt, "", std::nullopt}},
        {"favicon kept", R"({"favicon":"  )" + png + R"(\n"})", {0, 0, std::nullopt, std::nullopt, png}},
        {"bare favicon prefixed", R"({"favicon":"iVBORw0KGgo="})", {0, 0, std::nullopt, std::nullopt, png}},
        {"empty favicon", R"({"favicon":""})",
         {0, 0, std::nullopt, std::nullopt, std::string("data:image/png;base64,")}},
        {"unknown keys ignored", R"({"enforcesSecureChat":true,"modinfo":{"x":1}})",
         {0, 0, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        auto status = read_status_packet(body_with(c.json));
        ASSERT_TRUE(status) << c.name << ": " << status.error();
        EXPECT_EQ(status.value(), c.expected) << c.name;
    }
}

TEST(StatusAnswer, RefusesMalformedAnswersWithTheStepThatFailed) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> body;
        std::string error;
    };
    const Case cases[] = {
        {"no packet id", {}, "Failed to read packet id: VarInt: unexpected end of buffer"},
        {"no JSON length", {0x00}, "Failed to read JSON length: VarInt: unexpected end of buffer"},
        {"JSON length zero", body_with("{}", 0), "Invalid JSON length: 0 (packet size: 4)"},
        {"JSON longer than the packet", body_with("{}", 3), "Invalid JSON length: 3 (packet size: 4)"},
        {"JSON length negative", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, '{', '}'},
         "Invalid JSON length: -1 (packet size: 8)"},
        {"invalid UTF-8", body_with("{\"description\":\"a\xFF\"}"),
         "Invalid UTF-8: invalid utf-8 sequence from index 17"},
        {"duplicate players", body_with(R"({"players":{"online":1},"players":{"online":2}})"),
         "Failed to parse JSON: duplicate field `players` at line 1 column 33"},
        {"wrong type", body_with(R"({"players":{"online":"five"}})"),
         "Failed to parse JSON: invalid type: string \"five\", expected i32 at line 1 column 27"},
        {"online beyond 32 bits", body_with(R"({"players":{"online":4294967296}})"),
         "Failed to parse JSON: invalid value: integer `4294967296`, expected i32 at line 1 column 31"},
        {"short array form", body_with(R"({"players":[1]})"),
         "Failed to parse JSON: invalid length 1, expected struct PlayersInfo with 2 elements at line 1 column 13"},
        {"not JSON", body_with("<html>"), "Failed to parse JSON: expected value at line 1 column 1"},
        {"two documents", body_with("{} {}"), "Failed to parse JSON: trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto status = read_status_packet(c.body);
        ASSERT_FALSE(status) << c.name;
        EXPECT_EQ(status.error(), c.error) << c.name;
    }
    // Bytes after the JSON text inside the packet are not read.
    auto trailing = read_status_packet(body_with(R"({"players":{"online":2,"max":4}})", std::nullopt, "\x01garbage"));
    ASSERT_TRUE(trailing) << trailing.error();
    EXPECT_EQ(trailing->online, 2);
}

TEST(StatusAnswer, DeeplyNestedDescriptionsAreRefusedNotRecursedInto) {
    std::string deep = R"({"description":)";
    for (int i = 0; i < 5000; ++i) deep += R"({"extra":[)";
    for (int i = 0; i < 5000; ++i) deep += "]}";
    deep += "}";
    auto status = read_status_packet(body_with(deep));
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("Failed to parse JSON: recursion limit exceeded"), std::string::npos)
        << status.error();
}

TEST(ServerStatusRecord, WritesItsFiveKeysInOrderWithNulls) {
    EXPECT_EQ(to_compact(jr::to_ojson(ServerStatus{5, 100, "1.21.4", "Hi", std::nullopt})),
              R"({"online":5,"max":100,"version":"1.21.4","motd":"Hi","favicon":null})");
}

// --- SRV queries and replies ---------------------------------------------------------

TEST(SrvQuery, IsTheHeaderTheLabelsAndTypeSrvClassIn) {
    auto query = build_srv_query("_minecraft._tcp.mc.test", 0x1234);
    ASSERT_TRUE(query);
    const std::string expected = std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
                                 "\x0A_minecraft\x04_tcp\x02mc\x04test" + std::string("\x00\x00\x21\x00\x01", 5);
    EXPECT_EQ(text_of(*query), expected);

    // An empty part is a zero length byte where it stands.
    auto empty_part = build_srv_query("a..b", 1);
    ASSERT_TRUE(empty_part);
    EXPECT_EQ(text_of(*empty_part).substr(12), std::string("\x01" "a\x00\x01" "b\x00\x00\x21\x00\x01", 10));

    EXPECT_TRUE(build_srv_query(std::string(63, 'x') + ".test", 1));
    EXPECT_FALSE(build_srv_query(std::string(64, 'x') + ".test", 1));
}

TEST(SrvReply, TakesTheFirstAnswerOnlyWhenTheReplyIsSoundAndAnswersOurQuery) {
    const std::string query = text_of(*build_srv_query("_minecraft._tcp.mc.test", 0x4242));
    const std::string good = FakeDns::reply_for(query, FakeDns::srv_record("play.mc.test", 25570), 1);
    auto with = [&](std::size_t at, char value) {
        std::string copy = good;
        copy[at] = value;
        return copy;
    };
    const std::size_t answer = query.size();  // where the first answer record begins
    const std::size_t data = answer + 12;     // its data: priority, weight, port, target

    // A target given as a label and a pointer back into the question ("mc.test").
    std::string compressed_target = std::string("\x04play\xC0", 6) + static_cast<char>(12 + 16);
    std::string compressed = FakeDns::reply_for(
        query,
        std::string("\xC0\x0C\x00\x21\x00\x01\x00\x00\x00\x3C\x00", 11) +
            static_cast<char>(6 + compressed_target.size()) + std::string("\x00\x01\x00\x01\x63\xE2", 6) +
            compressed_target,
        1);

    // Targets whose pointers point at themselves, forwards or round in a loop.
    auto with_target = [&](const std::string& target_bytes) {
        std::string record = std::string("\xC0\x0C\x00\x21\x00\x01\x00\x00\x00\x3C\x00", 11) +
                             static_cast<char>(6 + target_bytes.size()) +
                             std::string("\x00\x01\x00\x01\x63\xE2", 6) + target_bytes;
        return FakeDns::reply_for(query, record, 1);
    };
    const std::size_t target_at = data + 6;
    auto pointer_to = [](std::size_t offset) {
        return std::string(1, static_cast<char>(0xC0 | (offset >> 8))) + static_cast<char>(offset & 0xFF);
    };

    struct Case {
        std::string name;
        std::string reply;
        std::optional<SrvTarget> expected;
    };
    const Case cases[] = {
        {"sound reply", good, SrvTarget{"play.mc.test", 25570}},
        {"compressed target", compressed, SrvTarget{"play.mc.test", 25570}},
        {"question echoed in other case", [&] {
             std::string copy = good;
             copy[14] = 'M';  // "_Minecraft"
             return copy;
         }(), SrvTarget{"play.mc.test", 25570}},
        {"no answers", FakeDns::reply_for(query, "", 0), std::nullopt},
        {"other identifier", with(1, 0x43), std::nullopt},
        {"not a response", with(2, 0x01), std::nullopt},
        {"other question", with(14, 'x'), std::nullopt},
        {"not an SRV record", with(answer + 3, 0x01), std::nullopt},
        {"data shorter than 7", with(answer + 11, 6), std::nullopt},
        {"data past the end", good.substr(0, good.size() - 1), std::nullopt},
        {"header only", good.substr(0, 12), std::nullopt},
        {"port 0", [&] {
             std::string copy = good;
             copy[data + 4] = 0;
             copy[data + 5] = 0;
             return copy;
         }(), std::nullopt},
        {"empty target", with_target(std::string("\x00", 1)), std::nullopt},
        {"pointer to itself", with_target(pointer_to(target_at)), std::nullopt},
        {"pointer forwards", with_target(pointer_to(target_at + 2) + std::string("\x01" "a\x00", 3)),
         std::nullopt},
        {"pointer loop ends the name", with_target(std::string("\x01" "a", 2) + pointer_to(target_at)),
         SrvTarget{"a", 25570}},
        {"final dot removed", with_target(std::string("\x05host.\x00", 7)), SrvTarget{"host", 25570}},
        {"target with a port in it", with_target(FakeDns::encode_name("evil.test:80")), std::nullopt},
        {"target with a space", with_target(std::string("\x04" "a b\x00", 5).insert(4, "c")), std::nullopt},
        {"target with a slash", with_target(FakeDns::encode_name("a/b.test")), std::nullopt},
        {"label past the end", with_target(std::string("\x3F" "abc", 4)), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_srv_reply(bytes_of(c.reply), bytes_of(query)), c.expected) << c.name;
    }
}

TEST(SrvReply, SurvivesArbitraryBytes) {
    // Every truncation and every single-byte change of a sound reply reads
    // without crashing and never yields a non-sane target.
    const std::string query = text_of(*build_srv_query("_minecraft._tcp.mc.test", 7));
    const std::string good = FakeDns::reply_for(query, FakeDns::srv_record("play.mc.test", 25570), 1);
    for (std::size_t cut = 0; cut <= good.size(); ++cut) {
        (void)parse_srv_reply(bytes_of(good.substr(0, cut)), bytes_of(query));
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (int value : {0x00, 0x3F, 0x40, 0xBF, 0xC0, 0xFF}) {
            std::string copy = good;
            copy[at] = static_cast<char>(value);
            auto target = parse_srv_reply(bytes_of(copy), bytes_of(query));
            if (target) {
                EXPECT_FALSE(target->host.empty());
                EXPECT_NE(target->port, 0);
                EXPECT_EQ(target->host.find_first_of(" :/\\"), std::string::npos) << target->host;
            }
        }
    }
}

TEST(NameServers, ReadsNameserverLinesThenThePublicResolvers) {
    const std::string conf =
        "# generated\r\n"
        "search example.test\n"
        "  nameserver   10.0.0.1  \r\n"
        "nameserver 10.0.0.1\n"
        "nameserver\n"
        "nameserver 10.0.0.2\n"
        "options ndots:1\n";
    EXPECT_EQ(name_servers(conf, {"10.0.0.2:53", "8.8.8.8:53", "1.1.1.1:53"}),
              (std::vector<std::string>{"10.0.0.1:53", "10.0.0.2:53", "8.8.8.8:53", "1.1.1.1:53"}));
    EXPECT_EQ(name_servers(std::nullopt, {"8.8.8.8:53"}), std::vector<std::string>{"8.8.8.8:53"});
}

TEST(PingDefaults, ComeFromTheEndpointSettings) {
    const auto& defaults = endpoints::defaults();
    EXPECT_EQ(defaults.at("server_ping_resolv_conf"), "/etc/resolv.conf");
    EXPECT_EQ(defaults.at("server_ping_dns_resolvers"), "8.8.8.8:53,1.1.1.1:53");
    endpoints::set("server_ping_resolv_conf", "");
    endpoints::set("server_ping_dns_resolvers", " 127.0.0.1:5300 , 127.0.0.2:53,");
    auto options = default_ping_options();
    endpoints::reset();
    EXPECT_FALSE(options.resolv_conf);
    EXPECT_EQ(options.public_resolvers, (std::vector<std::string>{"127.0.0.1:5300", "127.0.0.2:53"}));
    EXPECT_EQ(options.connect_timeout, 5s);
    EXPECT_EQ(options.io_timeout, 5s);
    EXPECT_EQ(options.dns_timeout, 2s);
}

// --- The ping against the loopback fakes ------------------------------------------------

class Ping : public ::testing::Test {
protected:
    Ping() {
        resolver_->answers["mc.test"] = {"127.0.0.1"};
        resolver_->answers["status.test"] = {"127.0.0.1"};
        options_.resolver = resolver_;
        options_.public_resolvers = {dns_.address()};
        options_.dns_timeout = 300ms;
        options_.connect_timeout = 2s;
        options_.io_timeout = 2s;
    }

    Result<ServerStatus> ping(const std::string& host, std::uint16_t port) {
        return ping_server_sync(host, port, options_);
    }

    std::shared_ptr<TableResolver> resolver_ = std::make_shared<TableResolver>();
    FakeDns dns_;
    FakeStatusServer server_{FakeStatusServer::status_json("Hello", 5, 100, "1.21.4")};
    PingOptions options_;
};

TEST_F(Ping, WithoutAnSrvRecordAsksOneNameServerAndPingsTheHostItself) {
    FakeDns second;
    options_.public_resolvers = {dns_.address(), second.address()};
    auto status = ping("mc.test", server_.port());
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status.value(), (ServerStatus{5, 100, "1.21.4", "Hello", std::nullopt}));
    EXPECT_EQ(dns_.queried_names(), std::vector<std::string>{"_minecraft._tcp.mc.test"});
    EXPECT_EQ(second.queries(), 0u);
    const auto handshakes = server_.handshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0].protocol, 754);
    EXPECT_EQ(handshakes[0].address, "mc.test");
    EXPECT_EQ(handshakes[0].port, server_.port());
    EXPECT_EQ(handshakes[0].next_state, 1);
}

TEST_F(Ping, FollowsAnSrvRecordButAnnouncesTheCallersHost) {
    testing::LogCapture log;
    dns_.add_srv("_minecraft._tcp.mc.test", "status.test", server_.port());
    auto status = ping("mc.test", 1);  // nothing listens on the given port
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->motd, "Hello");
    const auto handshakes = server_.handshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0].address, "mc.test");
    EXPECT_EQ(handshakes[0].port, server_.port());
    EXPECT_TRUE(log.has("[INFO][orvalis_lib::commands::servers] SRV resolved _minecraft._tcp.mc.test -> status.test:" +
                        std::to_string(server_.port())));
}

TEST_F(Ping, AnUnansweringNameServerIsPassedOverAfterItsTimeOut) {
    FakeDns silent;
    silent.answer_nothing();
    dns_.add_srv("_minecraft._tcp.mc.test", "status.test", server_.port());
    options_.public_resolvers = {silent.address(), dns_.address()};
    auto status = ping("mc.test", 1);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(silent.queries(), 1u);
    EXPECT_EQ(dns_.queries(), 1u);
}

TEST_F(Ping, AMalformedOrForeignDnsReplyFallsBackToTheHost) {
    // Replies that are not taken send the ping on to the next name server;
    // a reply that is taken but unusable ends the search there.
    struct Case {
        std::string name;
        FakeDns::ReplyFunction reply;
        std::size_t next_server_queries;
    };
    const Case cases[] = {
        {"shorter than a header", [](const std::string&) { return std::string("\x00\x01\x02", 3); }, 1},
        {"wrong identifier",
         [](const std::string& q) {
             std::string r = FakeDns::reply_for(q, FakeDns::srv_record("status.test", 1), 1);
             r[0] = static_cast<char>(r[0] ^ 0x55);
             return r;
         },
         1},
        {"garbage after the header",
         [](const std::string& q) {
             return q.substr(0, 2) + std::string("\x81\x80\x00\x01\x00\x01\x00\x00\x00\x00", 10) +
                    std::string(40, '\xC0');
         },
         0},
        {"answer for another name",
         [](const std::string& q) {
             std::string other = q;
             other[13] = 'x';
             return FakeDns::reply_for(other, FakeDns::srv_record("status.test", 1), 1);
         },
         0},
        {"insane target",
         [](const std::string& q) { return FakeDns::reply_for(q, FakeDns::srv_record("127.0.0.1:22", 1), 1); }, 0},
    };
    for (const auto& c : cases) {
        FakeDns bad;
        bad.reply_with(c.reply);
        FakeDns next;
        options_.public_resolvers = {bad.address(), next.address()};
        auto status = ping("mc.test", server_.port());
        ASSERT_TRUE(status) << c.name << ": " << status.error();
        EXPECT_EQ(bad.queries(), 1u) << c.name;
        EXPECT_EQ(next.queries(), c.next_server_queries) << c.name;
    }
}

TEST_F(Ping, AHostLabelOver63BytesSendsNoQuery) {
    const std::string host = std::string(64, 'a') + ".test";
    resolver_->answers[host] = {"127.0.0.1"};
    auto status = ping(host, server_.port());
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(dns_.queries(), 0u);
}

TEST_F(Ping, PacketLengthsAreCheckedBeforeAnythingIsRead) {
    struct Case {
        std::string name;
        std::string raw;
        std::string error;
    };
    auto varint = [](std::uint32_t v) { return text_of(varint_encode(v)); };
    const Case cases[] = {
        {"length 0", varint(0), "Invalid packet length: 0"},
        {"length 1,000,001", varint(1'000'001), "Invalid packet length: 1000001"},
        {"negative length", std::string("\xFF\xFF\xFF\xFF\x0F", 5), "Invalid packet length: -1"},
        {"overlong length", std::string("\xFF\xFF\xFF\xFF\xFF\x01", 6), "Failed to read packet length: VarInt too large"},
        {"closed before the length", "", "Failed to read packet length: failed to fill whole buffer"},
        {"closed inside the packet", varint(50) + std::string("\x00\x30{", 3),
         "Failed to read packet data: failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        server_.answer_raw(c.raw);
        auto status = ping("mc.test", server_.port());
        ASSERT_FALSE(status) << c.name;
        EXPECT_EQ(status.error(), c.error) << c.name;
    }
}

TEST_F(Ping, AcceptsTheLargestAllowedAnswer) {
    const std::string json = R"({"description":"big"})";
    std::string body = std::string(1, '\0') + text_of(varint_encode(static_cast<std::uint32_t>(json.size()))) + json;
    body.resize(1'000'000, ' ');
    server_.answer_raw(text_of(varint_encode(1'000'000)) + body);
    auto status = ping("mc.test", server_.port());
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->motd, "big");
}

TEST_F(Ping, AServerThatNeverAnswersTimesOut) {
    server_.answer_nothing();
    options_.io_timeout = 200ms;
    auto status = ping("mc.test", server_.port());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Failed to read packet length: Resource temporarily unavailable (os error 11)");
}

TEST_F(Ping, AnAnswerDrippedSlowerThanTheDeadlineIsGivenUp) {
    // Each byte comes well within the per-read time-out, but the whole
    // answer would take far longer than the answer deadline.
    server_.answer_trickle(FakeStatusServer::status_packet(std::string(200, ' ') + "{}"), 20ms);
    options_.io_timeout = 2s;
    options_.answer_deadline = 300ms;
    auto status = ping("mc.test", server_.port());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Failed to read packet data: the status answer did not arrive in time");
}

TEST_F(Ping, ConnectionAndResolutionFailuresNameTheirStep) {
    auto refused = ping("mc.test", static_cast<std::uint16_t>(testing::closed_port()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Connection failed: Connection refused (os error 111)");

    auto unknown = ping("nowhere.test", 25565);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Failed to resolve address: Name or service not known");

    resolver_->answers["empty.test"] = {};
    auto empty = ping("empty.test", 25565);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "No addresses found");
}

TEST_F(Ping, ResolvConfNameServersAreAskedFirst) {
    // Configured name servers that lead nowhere (a name that does not
    // resolve, an IPv6 server the IPv4 socket cannot reach), so nothing is
    // sent off the test's own fakes.
    testing::TempDir dir;
    testing::write_file(dir / "resolv.conf", "# test\nnameserver unknown-dns.test\nnameserver ::1\n");
    options_.resolv_conf = dir / "resolv.conf";
    auto status = ping("mc.test", server_.port());
    ASSERT_TRUE(status) << status.error();
    const auto asked = resolver_->asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "unknown-dns.test");
    EXPECT_EQ(dns_.queries(), 1u);
}

// --- The command ----------------------------------------------------------------------

struct AsyncAnswer {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::pair<bool, OJson>> value;
};

std::pair<bool, OJson> call_async(const std::string& name, const Json& args) {
    auto answer = std::make_shared<AsyncAnswer>();
    EXPECT_TRUE(lib::dispatch(name, args, nullptr, [answer](bool ok, const OJson& value) {
        std::lock_guard lock(answer->mutex);
        answer->value.emplace(ok, value);
        answer->done.notify_all();
    }));
    std::unique_lock lock(answer->mutex);
    EXPECT_TRUE(answer->done.wait_for(lock, 20s, [&] { return answer->value.has_value(); })) << name;
    return answer->value.value_or(std::pair<bool, OJson>{false, OJson("no answer")});
}

class PingCommand : public ::testing::Test {
protected:
    PingCommand() {
        app::bind_all_handlers();
        endpoints::set("server_ping_resolv_conf", "");
        endpoints::set("server_ping_dns_resolvers", dns_.address());
    }
    ~PingCommand() override { endpoints::reset(); }

    FakeDns dns_;
    FakeStatusServer server_{FakeStatusServer::status_json("Partner", 12, 50, "1.21.1")};
};

TEST_F(PingCommand, AnswersTheStatusOfSeveralServersAtOnce) {
    FakeStatusServer other{R"({"players":{"online":1,"max":2},"favicon":"AAAA"})"};
    std::vector<std::thread> threads;
    std::pair<bool, OJson> first, second;
    threads.emplace_back([&] { first = call_async("ping_minecraft_server", {{"host", "127.0.0.1"}, {"port", server_.port()}}); });
    threads.emplace_back([&] { second = call_async("ping_minecraft_server", {{"host", "127.0.0.1"}, {"port", other.port()}}); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(first.first) << first.second.dump();
    EXPECT_EQ(to_compact(first.second), R"({"online":12,"max":50,"version":"1.21.1","motd":"Partner","favicon":null})");
    ASSERT_TRUE(second.first) << second.second.dump();
    EXPECT_EQ(to_compact(second.second),
              R"({"online":1,"max":2,"version":null,"motd":null,"favicon":"data:image/png;base64,AAAA"})");
    EXPECT_EQ(dns_.queried_names(), (std::vector<std::string>{"_minecraft._tcp.127.0.0.1", "_minecraft._tcp.127.0.0.1"}));
}

TEST_F(PingCommand, FailsWithThePingsMessageOrTheArgumentError) {
    auto refused = call_async("ping_minecraft_server", {{"host", "127.0.0.1"}, {"port", testing::closed_port()}});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, "Connection failed: Connection refused (os error 111)");

    auto bad_port = call_async("ping_minecraft_server", {{"host", "127.0.0.1"}, {"port", 70000}});
    EXPECT_FALSE(bad_port.first);
    EXPECT_EQ(bad_port.second.get<std::string>().rfind("Invalid args `port` for command `ping_minecraft_server`", 0),
              0u)
        << bad_port.second.dump();
    EXPECT_EQ(dns_.queries(), 1u);  // the refused ping only
}

}  // namespace
}  // namespace orvalis::commands::servers
