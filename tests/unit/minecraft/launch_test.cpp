#include "minecraft/launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/launch/redact.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace orvalis::minecraft::launch {
namespace {

using version::VersionDetails;

VersionDetails details_from(const Json& j) {
    Json base = {{"id", "x"},
                 {"type", "release"},
                 {"mainClass", "net.minecraft.client.main.Main"},
                 {"libraries", Json::array()},
                 {"downloads", {{"client", {{"sha1", "c"}, {"size", 1}, {"url", "u"}}}}},
                 {"assetIndex", {{"id", "17"}, {"sha1", "a"}, {"size", 1}, {"totalSize", 2}, {"url", "u"}}},
                 {"assets", "17"}};
    if (j.is_object()) base.update(j);
    auto d = jr::from_json<VersionDetails>(base);
    EXPECT_TRUE(d) << d.error();
    return *d;
}

struct LaunchFixture : ::testing::Test {
    testing::TempDir dir;
    LaunchConfig config;

    void SetUp() override {
        config.username = "Steve";
        config.uuid = "1cc1131d-d8e4-3ae5-964c-4afd4f9ba6c1";
        config.access_token = "secret-token";
        config.version_id = "1.21.1";
        config.minecraft_version = "1.21.1";
        config.base_dir = dir.path();
        config.game_dir = dir / "profiles/p";
        config.java_path = "/usr/bin/java";
        config.memory_mb = 4096;
        testing::write_file(config.client_jar(), "jar");
    }

    std::vector<std::string> args(const platform::PlatformRow& row = platform::linux_row()) {
        return build_command(config, row, [](const char*) { return std::nullopt; }).args;
    }
};

TEST_F(LaunchFixture, ModernArgumentOrderWithDescriptionClasspathPlaceholders) {
    config.extra_jvm_args = {"-Dfoo=bar", "-XX:+UseG1GC"};
    config.version_details = details_from(
        {{"arguments",
          {{"jvm", {"-cp", "${classpath}", Json{{"rules", Json::array()}, {"value", "x"}}}},
           {"game", {"--username", "${auth_player_name}", "--clientId", "${clientid}", "--xuid", "${auth_xuid}",
                     "--accessToken", "${auth_access_token}", "--userType", "${user_type}"}}}}});
    auto a = args();
    auto natives = "-Djava.library.path=" + (dir / "versions/1.21.1/natives").string();
    auto at = std::find(a.begin(), a.end(), natives);
    ASSERT_NE(at, a.end());
    std::vector<std::string> tail(at + 1, a.end());
    std::vector<std::string> expected = {"-Dfoo=bar", "-XX:+UseG1GC", "-cp", "", "-cp",
                                         (dir / "versions/1.21.1/1.21.1.jar").string(),
                                         "net.minecraft.client.main.Main", "--username", "Steve", "--clientId", "",
                                         "--xuid", "", "--accessToken", "secret-token", "--userType", "msa"};
    EXPECT_EQ(tail, expected);
    std::vector<std::string> head(a.begin(), at);
    EXPECT_EQ(head[0], "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
    EXPECT_EQ(head[2], "-Xmx4096m");
    EXPECT_EQ(std::count(head.begin(), head.end(), "--add-opens"), 5);
    EXPECT_EQ(std::count(head.begin(), head.end(), "--add-modules"), 0);
}

TEST_F(LaunchFixture, MacosRowStartsOnTheFirstThreadAndLinuxDoesNot) {
    config.version_details = details_from({});
    EXPECT_EQ(args(platform::macos_row()).front(), "-XstartOnFirstThread");
    auto linux_args = args(platform::linux_row());
    EXPECT_EQ(std::count(linux_args.begin(), linux_args.end(), "-XstartOnFirstThread"), 0);
}

TEST_F(LaunchFixture, LegacyArgumentStringAndServerOptions) {
    config.minecraft_version = config.version_id = "1.8.9";
    testing::write_file(config.client_jar(), "jar");
    config.version_details = details_from(
        {{"minecraftArguments", "--username ${auth_player_name}  --userProperties ${user_properties}\u3000--x y"},
         {"arguments", {{"game", {"ignored"}}, {"jvm", Json::array()}}}});
    config.server_address = "play.example";
    auto a = args();
    EXPECT_EQ(std::count(a.begin(), a.end(), "--add-opens"), 0);
    std::vector<std::string> tail(a.end() - 10, a.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"--username", "Steve", "--userProperties", "{}", "--x", "y", "--server",
                                              "play.example", "--port", "25565"}));

    config.minecraft_version = "1.21.1";
    config.server_port = 25570;
    auto modern = args();
    EXPECT_EQ(modern[modern.size() - 2], "--quickPlayMultiplayer");
    EXPECT_EQ(modern.back(), "play.example:25570");
}

TEST_F(LaunchFixture, NeoforgeGetsTheModuleOptionAndNoPlainGameJar) {
    config.version_id = "neoforge-21.1.77";
    config.mod_loader = "neoforge";
    config.version_details = details_from({});
    auto a = args();
    auto at = std::find(a.begin(), a.end(), "--add-modules");
    ASSERT_NE(at, a.end());
    EXPECT_EQ(*(at + 1), "jdk.crypto.ec");
    auto cp = std::find(a.begin(), a.end(), "-cp");
    EXPECT_EQ(*(cp + 1), "");
    config.minecraft_version = "26.1.2";
    auto newer = args();
    EXPECT_EQ(std::count(newer.begin(), newer.end(), "--add-modules"), 0);
    EXPECT_EQ(std::count(newer.begin(), newer.end(), "--add-opens"), 0);
}

TEST_F(LaunchFixture, ClasspathRulesArtifactsMavenPathsAndWarnings) {
    testing::write_file(dir / "libraries/a/b/1/b-1.jar", "x");           // artifact path
    testing::write_file(dir / "libraries/org/ow2/asm/asm/9.6/asm-9.6.jar", "x");  // maven path fallback
    testing::write_file(dir / "libraries/org/lwjgl/lwjgl/3/lwjgl-3-natives-linux.jar", "x");
    config.version_details = details_from({{"libraries", Json::parse(R"([
        {"name":"a:b:1","downloads":{"artifact":{"path":"a/b/1/b-1.jar","sha1":"s","size":1,"url":"u"}}},
        {"name":"org.ow2.asm:asm:9.6","downloads":{"artifact":{"path":"missing.jar","sha1":"s","size":1,"url":"u"}}},
        {"name":"org.lwjgl:lwjgl:3:natives-linux:extra"},
        {"name":"x:y:1","rules":[{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}]},
        {"name":"x:linux-only:1","rules":[{"action":"allow","os":{"name":"linux","arch":"arm64"}}]},
        {"name":"two:pieces"},
        {"name":"gone:lib:2"}])")}});
    testing::LogCapture logs;
    auto cp = build_classpath(config, platform::linux_row());
    std::vector<std::string> expected = {(dir / "libraries/a/b/1/b-1.jar").string(),
                                         (dir / "libraries/org/ow2/asm/asm/9.6/asm-9.6.jar").string(),
                                         (dir / "libraries/org/lwjgl/lwjgl/3/lwjgl-3-natives-linux.jar").string(),
                                         (dir / "versions/1.21.1/1.21.1.jar").string()};
    EXPECT_EQ(cp, expected);
    EXPECT_TRUE(logs.has("Library not found: x:linux-only:1"));
    EXPECT_TRUE(logs.has("Library not found: gone:lib:2 (tried \"" + (dir / "libraries/gone/lib/2/lib-2.jar").string() + "\")"));
    EXPECT_FALSE(logs.has("two:pieces"));
    EXPECT_FALSE(logs.has("asm"));
}

TEST_F(LaunchFixture, PlaceholdersResolveInOrderSoLaterOnesInValuesAreReplaced) {
    config.username = "${auth_uuid}${auth_player_name}";
    config.offline = true;
    config.version_details = details_from({});
    EXPECT_EQ(config.resolve_argument_string("${auth_player_name}|${user_type}|${unknown}|${classpath_separator}"),
              "1cc1131d-d8e4-3ae5-964c-4afd4f9ba6c1${auth_player_name}|mojang|${unknown}|:");
}

TEST_F(LaunchFixture, InterferingJavaVariablesAreDroppedAndLogged) {
    config.version_details = details_from({});
    testing::LogCapture logs;
    auto p = build_command(config, platform::linux_row(), [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "JAVA_TOOL_OPTIONS") return "-Xmx1m";
        return std::nullopt;
    });
    EXPECT_EQ(p.env_remove, std::vector<std::string>{"JAVA_TOOL_OPTIONS"});
    EXPECT_TRUE(logs.has("Clearing interfering env var JAVA_TOOL_OPTIONS=<6 bytes>"));
    EXPECT_FALSE(logs.has("-Xmx1m"));
    EXPECT_FALSE(logs.has("_JAVA_OPTIONS="));
    EXPECT_EQ(p.working_dir, dir / "profiles/p");
}

TEST(VersionTest, OnlyOneDotNVersionsCount) {
    const std::tuple<const char*, std::uint32_t, bool> cases[] = {
        {"1.17", 17, true},       {"1.17.1", 17, true},  {"1.21.11", 17, true}, {"1.16.5", 17, false},
        {"1.8.9", 17, false},     {"1.20-pre1", 17, false}, {"24w14a", 17, false}, {"26.1.2", 17, false},
        {"1.20", 20, true},       {"1.+20", 20, true},   {"1.", 1, false},       {"1.99999999999", 1, false},
    };
    for (auto [v, n, expected] : cases) EXPECT_EQ(version_at_least(v, n), expected) << v << " " << n;
}

TEST(Redaction, MasksEveryCredentialValue) {
    using commands::redact::redact_launch_command;
    const std::pair<std::string, std::string> cases[] = {
        {R"("java" "--accessToken" "tok" "--clientId" "" "--xuid" "" "--width" "854")",
         R"("java" "--accessToken" "[REDACTED]" "--clientId" "[REDACTED]" "--xuid" "[REDACTED]" "--width" "854")"},
        {R"("--xuid" "a" "--xuid" "b")", R"("--xuid" "[REDACTED]" "--xuid" "[REDACTED]")"},
        {R"("java" "--accessToken")", R"("java" "--accessToken")"},
        {R"("x--accessToken" "tok")", R"("x--accessToken" "tok")"},
        {R"("--accessToken" "ab\"cd")", R"("--accessToken" "[REDACTED]"cd")"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_launch_command(in), out) << in;
}

TEST_F(LaunchFixture, RenderedCommandOfARealLaunchCarriesNoToken) {
    config.version_details = details_from(
        {{"arguments", {{"jvm", Json::array()}, {"game", {"--accessToken", "${auth_access_token}", "--xuid", "${auth_xuid}"}}}}});
    auto rendered = commands::redact::redact_launch_command(render_command(build_command(config)));
    EXPECT_EQ(rendered.find("secret-token"), std::string::npos);
    EXPECT_NE(rendered.find(R"("--accessToken" "[REDACTED]")"), std::string::npos);
}

}  // namespace
}  // namespace orvalis::minecraft::launch
