// The plain game version a Forge or NeoForge version needs: only what is
// missing is fetched, and nothing but a verified answer reaches the disk.
#include "commands/loaders/vanilla_download.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "commands/loaders/installer_download.hpp"
#include "loader_fixture.hpp"
#include "net/http/fetch_json.hpp"
#include "util/digest.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::GameWorld;
using testing::read_file;
using testing::write_file;

class VanillaDownload : public testing::LoaderHome {
protected:
    VanillaDownload() { serve(); }

    Status download(const std::string& version) {
        auto client = installer_client();
        EXPECT_TRUE(client);
        return download_vanilla_version(version, game_dir(), *client);
    }
    fs::path file(const std::string& version, const std::string& extension) const {
        return game_dir() / "versions" / version / (version + extension);
    }
    std::string description_path(const std::string& version) const {
        return world.version_path(world.version(version), server.base_url());
    }
    std::string client_path(const std::string& version) const {
        return GameWorld::client_path(world.version(version));
    }
    std::size_t downloaded_lines() { return logged("INFO", kModsTarget, "Downloaded vanilla version 1.8.9"); }
};

TEST_F(VanillaDownload, FetchesTheDescriptionAndClientOfAMissingVersion) {
    ASSERT_TRUE(download("1.8.9"));
    const Json served = Json::parse(world.version_json(world.version("1.8.9"), server.base_url()));
    EXPECT_EQ(read_file(file("1.8.9", ".json")), served.dump(2));
    EXPECT_EQ(read_file(file("1.8.9", ".jar")), world.version("1.8.9").client_jar);
    EXPECT_EQ(downloaded_lines(), 1u);
    for (const auto& entry : fs::directory_iterator(game_dir() / "versions" / "1.8.9")) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "1.8.9.json" || name == "1.8.9.jar") << name << " left behind";
    }
}

TEST_F(VanillaDownload, FetchesOnlyWhatIsMissing) {
    // Both there: nothing asked, nothing logged.
    write_file(file("1.8.9", ".json"), "mine");
    write_file(file("1.8.9", ".jar"), "mine too");
    ASSERT_TRUE(download("1.8.9"));
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(downloaded_lines(), 0u);

    // Only the JAR missing: the description on disk stays byte for byte.
    fs::remove(file("1.8.9", ".jar"));
    ASSERT_TRUE(download("1.8.9"));
    EXPECT_EQ(read_file(file("1.8.9", ".json")), "mine");
    EXPECT_EQ(read_file(file("1.8.9", ".jar")), world.version("1.8.9").client_jar);
    EXPECT_EQ(server.request_count(GameWorld::kManifestPath), 1u);
    EXPECT_EQ(server.request_count(description_path("1.8.9")), 1u);
    EXPECT_EQ(downloaded_lines(), 1u);

    // Only the description missing: the JAR is not fetched again.
    fs::remove(file("1.8.9", ".json"));
    write_file(file("1.8.9", ".jar"), "kept");
    ASSERT_TRUE(download("1.8.9"));
    EXPECT_TRUE(fs::exists(file("1.8.9", ".json")));
    EXPECT_EQ(read_file(file("1.8.9", ".jar")), "kept");
    EXPECT_EQ(server.request_count(client_path("1.8.9")), 1u);
    EXPECT_EQ(downloaded_lines(), 2u);
}

TEST_F(VanillaDownload, FindsTheVersionOnlyByItsExactIdAndFirstEntry) {
    const std::string good = server.url(description_path("1.8.9"));
    struct Case {
        std::string what;
        Json manifest;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"a url that is a number, before a good entry",
         {{"versions", {{{"id", "1.8.9"}, {"url", 5}}, {{"id", "1.8.9"}, {"url", good}}}}}, "1.8.9"},
        {"another letter case", {{"versions", {{{"id", "1.8.9-PRE"}, {"url", good}}}}}, "1.8.9-pre"},
        {"no versions list", {{"latest", {}}}, "1.8.9"},
        {"versions not a list", {{"versions", {{"id", "1.8.9"}}}}, "1.8.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve_json(std::string(GameWorld::kManifestPath), c.manifest.dump());
        const auto result = download(c.version);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Version " + c.version + " not found in manifest");
        EXPECT_FALSE(fs::exists(game_dir() / "versions"));
    }
}

TEST_F(VanillaDownload, AVersionWithoutAClientSucceedsWithoutAJar) {
    Json description = Json::parse(world.version_json(world.version("1.8.9"), server.base_url()));
    description["downloads"].erase("client");
    server.serve_json(description_path("1.8.9"), description.dump());
    ASSERT_TRUE(download("1.8.9"));
    EXPECT_TRUE(fs::exists(file("1.8.9", ".json")));
    EXPECT_FALSE(fs::exists(file("1.8.9", ".jar")));
    EXPECT_EQ(downloaded_lines(), 1u);
}

TEST_F(VanillaDownload, AnErrorPageOrWrongBytesNeverBecomeAVersionFile) {
    const std::string manifest = std::string(GameWorld::kManifestPath);
    struct Case {
        std::string what;
        std::string path;
        testing::Fault fault;
        std::string message;
        bool description_written;
    };
    const std::vector<Case> cases = {
        {"manifest error page", manifest, {.status = 503, .body = std::string(R"({"versions":[]})")},
         "Failed to fetch version manifest: HTTP 503 Service Unavailable", false},
        {"manifest not JSON", manifest, {.body = std::string("<html>")}, "Failed to parse version manifest: ", false},
        {"description error page", description_path("1.8.9"), {.status = 404, .body = std::string("{}")},
         "Failed to fetch version details for 1.8.9: HTTP 404 Not Found", false},
        {"description not JSON", description_path("1.8.9"), {.body = std::string("{")},
         "Failed to parse version details for 1.8.9: ", false},
        {"manifest past the size limit", manifest,
         {.body = "\"" + std::string(net::http::kMaxJsonAnswerSize, 'v') + "\""},
         "Failed to fetch version manifest: response body exceeds " + std::to_string(net::http::kMaxJsonAnswerSize) +
             " bytes",
         false},
        {"description nested 200,000 deep", description_path("1.8.9"),
         {.body = std::string(200'000, '[') + std::string(200'000, ']')},
         "Failed to parse version details for 1.8.9: [json.exception.parse_error.101] parse error at line 1, column "
         "513: syntax error while parsing value - nesting deeper than 512 levels",
         false},
        {"client error page", client_path("1.8.9"), {.status = 500},
         "Failed to download client JAR for 1.8.9: HTTP 500 Internal Server Error", true},
        {"client with wrong bytes", client_path("1.8.9"), {.body = std::string("not the game")},
         "Client JAR for 1.8.9 does not match its SHA-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game_dir() / "versions");
        server.set_fault(c.path, c.fault);
        const auto result = download("1.8.9");
        server.clear_faults(c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().substr(0, c.message.size()), c.message) << result.error();
        EXPECT_EQ(fs::exists(file("1.8.9", ".json")), c.description_written);
        EXPECT_FALSE(fs::exists(file("1.8.9", ".jar")));
        if (c.description_written) {
            EXPECT_EQ(testing::LauncherHome::names_in(game_dir() / "versions" / "1.8.9"),
                      std::set<std::string>{"1.8.9.json"}) << "no temporary file is left";
        }
    }
    // A later call keeps the description and fetches only the JAR.
    ASSERT_TRUE(download("1.8.9"));
    EXPECT_EQ(read_file(file("1.8.9", ".jar")), world.version("1.8.9").client_jar);
}

TEST_F(VanillaDownload, AKilledDownloadsHiddenJarGoesWithTheNextDownload) {
    using namespace std::chrono_literals;
    const auto file_now = fs::file_time_type::clock::now();
    // What a process killed mid-download leaves in the game directory, and
    // one that may be another process's download going on.
    const fs::path stale = game_dir() / ".1.8.9.jar.tmp-0123456789abcdef";
    const fs::path young = game_dir() / ".1.8.9.jar.tmp-fedcba9876543210";
    const fs::path other = game_dir() / ".1.12.2.jar.tmp-0123456789abcdef";
    for (const auto& [path, age] : {std::pair{stale, 30min}, std::pair{young, 1min}, std::pair{other, 30min}}) {
        write_file(path, "half a game");
        fs::last_write_time(path, file_now - age);
    }
    ASSERT_TRUE(download("1.8.9"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(other)) << "another version's download is not this one's to clear";
    EXPECT_EQ(logged("INFO", kModsTarget, "Removed 1 unfinished client JAR download(s) of 1.8.9"), 1u);
    EXPECT_EQ(read_file(file("1.8.9", ".jar")), world.version("1.8.9").client_jar);
}

}  // namespace
}  // namespace orvalis::commands::mods
