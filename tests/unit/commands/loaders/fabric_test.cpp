// Fabric loader lookup and installation against the fixture's Fabric
// metadata service and Maven repository. Retry waits run in skipped time.
#include "commands/loaders/fabric.hpp"
#include "commands/loaders/fabric_status.hpp"
#include "commands/loaders/loader_detection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "virtual_time.hpp"
#include "launcher_home.hpp"
#include "commands/diagnostics/web_service.hpp"
#include "fabric_world.hpp"
#include "fixture_server.hpp"
#include "lib/endpoints.hpp"
#include "net/http/fetch_json.hpp"
#include "recording_app_handle.hpp"
#include "util/digest.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using downloading::download_manager::DownloadItem;
using testing::FabricWorld;
using testing::Fault;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::mods";
constexpr const char* kGame = "fake-1.0";
constexpr const char* kLoader = "0.16.9";
constexpr const char* kId = "fabric-loader-0.16.9-fake-1.0";

std::string progress(const std::string& status, int current, const std::string& item) {
    return to_compact(OJson{{"status", status}, {"current", current}, {"total", 100}, {"item", item}});
}

class Fabric : public testing::LauncherHome {
protected:
    Fabric() : world_(FabricWorld::with_fake_loader({kGame})) {
        world_.serve(server_);
        const Json overrides = FabricWorld::endpoint_overrides(server_.base_url());
        for (const auto& [key, value] : overrides.items()) {
            endpoints::set(key, value.get<std::string>());
        }
        endpoints::set(web_service::kBaseUrlSetting, server_.base_url());
        server_.route("POST", std::string(web_service::kExceptionsPath),
                      [](const testing::RecordedRequest&) { return testing::Reply::json(R"({"ok":true})", 201); });

        env_.fetch = {&time_, &rng_, [](const char*) { return std::optional<std::string>(); }};
        env_.downloads = {&time_, &time_, &rng_, {}};
        env_.diagnose = [this](const std::string& host, const std::string& url) {
            diagnosed_.push_back(host + " " + url);
            return std::string("dns:OK(1ms)|http:FAIL");
        };
        env_.snapshot = [this](const std::string& url) {
            snapshots_.push_back(url);
            return Json{{"host", "probe"}};
        };
    }
    ~Fabric() override { endpoints::reset(); }

    Result<std::string> install(AppHandle* app = nullptr) { return install_fabric_internal(kGame, app, env_); }

    // The plain game version's client JAR, as its own install leaves it.
    void install_game_jar(const std::string& bytes = "client jar") {
        write_file(game_dir() / "versions" / kGame / (std::string(kGame) + ".jar"), bytes);
    }

    std::vector<std::string> sent(const testing::RecordingAppHandle& page) const {
        std::vector<std::string> out;
        for (const auto& [name, payload] : page.events()) {
            EXPECT_EQ(name, "mod-install-progress");
            out.push_back(to_compact(payload));
        }
        return out;
    }

    // Captured log lines holding `text`.
    std::size_t containing(std::string_view text) {
        std::size_t n = 0;
        for (const auto& line : lines()) n += line.find(text) != std::string::npos;
        return n;
    }

    // The error reports that reached the maker's service, waiting for `count`.
    // Every test that causes reports waits for them, so none is posted late.
    std::vector<Json> reports(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::vector<Json> posted;
        while (std::chrono::steady_clock::now() < deadline) {
            posted.clear();
            for (const auto& request : server_.requests_to(web_service::kExceptionsPath)) {
                posted.push_back(Json::parse(request.body));
            }
            if (posted.size() >= count) break;
            server_.wait_for_requests(server_.request_count() + 1, 100ms);
        }
        return posted;
    }

    std::string library_path(const std::string& name) const {
        for (const auto& library : world_.profile_libraries(kLoader)) {
            if (library.name == name) return library.path();
        }
        return {};
    }

    testing::FixtureServer server_;
    FabricWorld world_;
    testing::SkippingTime time_;
    testing::FixedRng rng_{0};
    LoaderEnvironment env_;
    std::vector<std::string> diagnosed_;
    std::vector<std::string> snapshots_;
};

TEST_F(Fabric, InstallsTheStableLoaderWithItsLibrariesAndTheGameJar) {
    install_game_jar("the game");
    testing::RecordingAppHandle page;
    const auto answer = testing::call_and_wait("install_fabric", Json{{"minecraftVersion", kGame}},
                                               std::shared_ptr<AppHandle>(&page, [](AppHandle*) {}));
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, OJson(kId));

    const fs::path version = game_dir() / "versions" / kId;
    // The profile as served, members in name order, two-space indentation.
    const Json served = world_.profile_json(kGame, kLoader, server_.base_url());
    EXPECT_EQ(read_file(version / (std::string(kId) + ".json")), served.dump(2));
    EXPECT_EQ(read_file(version / (std::string(kId) + ".jar")), "the game");
    for (const auto& library : world_.profile_libraries(kLoader)) {
        EXPECT_EQ(read_file(game_dir() / "libraries" / library.path()), library.bytes) << library.name;
    }

    const auto reports_sent = sent(page);
    ASSERT_GE(reports_sent.size(), 5u);
    EXPECT_EQ(reports_sent[0], progress("Fetching Fabric loader info...", 0, "fabric-loader"));
    EXPECT_EQ(reports_sent[1], progress("Downloading Fabric profile...", 20, kId));
    EXPECT_EQ(reports_sent[2], progress("Downloading Fabric libraries...", 40, "libraries"));
    // Between them, throttled reports of finished libraries (as many as the timing gives).
    for (std::size_t i = 3; i + 2 < reports_sent.size(); ++i) {
        const OJson report = OJson::parse(reports_sent[i]);
        EXPECT_EQ(report["status"].get<std::string>().rfind("Downloading libraries (", 0), 0u) << reports_sent[i];
        EXPECT_EQ(report["item"].get<std::string>().rfind("net.fabricmc:", 0), 0u) << reports_sent[i];
    }
    EXPECT_EQ(reports_sent[reports_sent.size() - 2], progress("Downloading libraries (2/2)", 80, "Complete"));
    EXPECT_EQ(reports_sent.back(), progress("Fabric installed successfully!", 100, "complete"));

    EXPECT_EQ(logged("INFO", kTarget, "Found Fabric loader version: 0.16.9"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Downloading 2 Fabric libraries via DownloadManager"), 1u);
    EXPECT_EQ(logged("INFO", kTarget, "Fabric libraries ready: 2 downloaded, 0 already present"), 1u);
}

TEST_F(Fabric, ARepeatedInstallSkipsPresentLibrariesAndKeepsTheJarCopy) {
    install_game_jar("the game");
    ASSERT_TRUE(install());
    const fs::path copy = game_dir() / "versions" / kId / (std::string(kId) + ".jar");
    write_file(copy, "patched by the user");
    server_.clear_requests();

    testing::RecordingAppHandle page;
    const auto again = install(&page);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again.value(), kId);
    EXPECT_EQ(read_file(copy), "patched by the user");
    for (const auto& library : world_.profile_libraries(kLoader)) {
        EXPECT_EQ(server_.request_count(FabricWorld::library_url_path(library)), 0u) << library.name;
    }
    // Two metadata reads, nothing else.
    EXPECT_EQ(server_.request_count(), 2u);
    const std::vector<std::string> expected = {
        progress("Fetching Fabric loader info...", 0, "fabric-loader"),
        progress("Downloading Fabric profile...", 20, kId),
        progress("Downloading Fabric libraries...", 40, "libraries"),
        progress("Downloading libraries (2/2)", 80, "Skipped 2 already downloaded"),
        progress("Downloading libraries (2/2)", 80, "Complete"),
        progress("Fabric installed successfully!", 100, "complete"),
    };
    EXPECT_EQ(sent(page), expected);
    EXPECT_EQ(logged("INFO", kTarget, "Fabric libraries ready: 0 downloaded, 2 already present"), 1u);
}

TEST_F(Fabric, ALibraryWhoseVersionHoldsBlanksIsAskedForEscapedAndStoredPlain) {
    // "3D Shareware v1.34" is a game version of the vendor's manifest and of
    // the loader service; its mappings are "net.fabricmc:intermediary:3D
    // Shareware v1.34", listed without digests, as the service lists them.
    const std::string game = "3D Shareware v1.34";
    FabricWorld spaced = FabricWorld::with_fake_loader({game});
    spaced.libraries.push_back({"net.fabricmc:intermediary:" + game, "mappings for " + game, /*hashes=*/false});
    spaced.serve(server_);
    write_file(game_dir() / "versions" / game / (game + ".jar"), "the game");

    const auto installed = install_fabric_internal(game, nullptr, env_);
    ASSERT_TRUE(installed) << installed.error();
    const std::string id = FabricWorld::version_id(kLoader, game);
    EXPECT_EQ(installed.value(), id);
    const std::string plain = "net/fabricmc/intermediary/" + game + "/intermediary-" + game + ".jar";
    EXPECT_EQ(read_file(game_dir() / "libraries" / plain), "mappings for " + game);
    const auto asked = server_.requests_to(std::string(FabricWorld::kMavenPrefix) + plain);
    ASSERT_EQ(asked.size(), 1u) << "the server decodes the escaped path";
    EXPECT_EQ(read_file(game_dir() / "versions" / id / (id + ".jar")), "the game");
    EXPECT_TRUE(is_fabric_installed(game));
}

TEST_F(Fabric, TwoInstallsOfOneVersionAtOnceFetchEachLibraryOnce) {
    std::vector<std::future<Result<std::string>>> running;
    for (int i = 0; i < 2; ++i) {
        running.push_back(std::async(std::launch::async, [this] { return install(nullptr); }));
    }
    for (auto& install : running) {
        const auto installed = install.get();
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(installed.value(), kId);
    }
    for (const auto& library : world_.profile_libraries(kLoader)) {
        EXPECT_EQ(server_.request_count(FabricWorld::library_url_path(library)), 1u) << library.name;
        EXPECT_EQ(read_file(game_dir() / "libraries" / library.path()), library.bytes) << library.name;
    }
}

TEST_F(Fabric, WithoutAHandleTheInstallSendsNothingAndAnswersTheSame) {
    // No game JAR installed: the install still succeeds, leaving no copy.
    const auto installed = install(nullptr);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed.value(), kId);
    EXPECT_FALSE(fs::exists(game_dir() / "versions" / kId / (std::string(kId) + ".jar")));
    EXPECT_TRUE(fs::exists(game_dir() / "libraries" / world_.loader_library(kLoader).path()));
}

TEST_F(Fabric, ProfileEdgeCasesShapeTheBatch) {
    const std::string maven = server_.base_url() + std::string(FabricWorld::kMavenPrefix);
    const auto loader = world_.loader_library(kLoader);
    const std::string loader_entry =
        Json{{"name", loader.name}, {"url", maven}, {"size", loader.bytes.size()}}.dump();
    struct Case {
        std::string name;
        std::string libraries;  // the profile's "libraries" member, or empty for none
        std::vector<std::string> batch;  // the reports between 40 and 100
        std::size_t loader_requests;
    };
    const std::vector<Case> cases = {
        {"no libraries member", "", {}, 0},
        {"an empty list", "[]", {}, 0},
        {"entries without url or with two parts are left out",
         "[" + loader_entry + R"(,{"name":"a.b:c:1"},{"name":"a.b:c","url":")" + maven + R"("}])",
         {progress("Downloading libraries (1/1)", 80, "Complete")}, 1},
        {"a duplicate is fetched once but counted twice", "[" + loader_entry + "," + loader_entry + "]",
         {progress("Downloading libraries (2/2)", 80, "Complete")}, 1},
    };
    for (const auto& c : cases) {
        fs::remove_all(game_dir());
        server_.clear_requests();
        const std::size_t batches_before = containing("Fabric libraries via DownloadManager");
        Json profile = {{"id", kId}, {"inheritsFrom", kGame}, {"mainClass", "x.Y"}};
        if (!c.libraries.empty()) profile["libraries"] = Json::parse(c.libraries);
        server_.serve_json(FabricWorld::profile_path(kGame, kLoader), profile.dump());

        testing::RecordingAppHandle page;
        const auto installed = install(&page);
        ASSERT_TRUE(installed) << c.name << ": " << installed.error();
        auto reports_sent = sent(page);
        ASSERT_GE(reports_sent.size(), 4u) << c.name;
        EXPECT_EQ(reports_sent[2], progress("Downloading Fabric libraries...", 40, "libraries")) << c.name;
        EXPECT_EQ(reports_sent.back(), progress("Fabric installed successfully!", 100, "complete")) << c.name;
        // The finished-library reports depend on timing; the end of the batch does not.
        std::vector<std::string> batch;
        for (std::size_t i = 3; i + 1 < reports_sent.size(); ++i) {
            if (reports_sent[i].find("\"item\":\"Complete\"") != std::string::npos) batch.push_back(reports_sent[i]);
        }
        EXPECT_EQ(batch, c.batch) << c.name;
        EXPECT_EQ(server_.request_count(FabricWorld::library_url_path(loader)), c.loader_requests) << c.name;
        EXPECT_EQ(containing("Fabric libraries via DownloadManager") - batches_before, c.batch.size()) << c.name;
    }
}

TEST_F(Fabric, LibraryItemsComeOnlyFromUsableEntries) {
    const fs::path libs = "/game/libraries";
    const Json profile = Json::parse(R"({"libraries":[
        {"name":"g.h:art:2.0","url":"https://repo.example/maven/","sha1":"ABC","size":12},
        {"name":"g.h:art:2.0:natives-linux","url":"https://repo.example/maven/"},
        {"name":"g:noUrl:1"},
        {"name":"g:a","url":"https://repo.example/"},
        {"name":"g..h:a:1","url":"https://repo.example/"},
        {"name":".g:a:1","url":"https://repo.example/"},
        {"name":"g/x:a:1","url":"https://repo.example/"},
        {"name":"g:..:1","url":"https://repo.example/"},
        {"name":"g:a:.","url":"https://repo.example/"},
        {"name":"g:a\\b:1","url":"https://repo.example/"},
        {"name":"g:a:","url":"https://repo.example/"},
        {"name":"g:local:1","url":"file:///etc/"},
        {"name":7,"url":"https://repo.example/"},
        {"name":"g:sizes:1","url":"http://repo.example/","size":-1,"sha1":5},
        {"name":"g:frac:1","url":"http://repo.example/","size":1.5}
    ]})");
    const auto items = fabric_library_items(profile, libs);
    struct Expected {
        std::string url;
        std::string destination;
        std::string name;
        std::optional<std::uint64_t> size;
        std::optional<std::string> sha1;
    };
    const std::vector<Expected> expected = {
        {"https://repo.example/maven/g/h/art/2.0/art-2.0.jar", "/game/libraries/g/h/art/2.0/art-2.0.jar",
         "g.h:art:2.0", 12u, "ABC"},
        {"https://repo.example/maven/g/h/art/2.0/art-2.0.jar", "/game/libraries/g/h/art/2.0/art-2.0.jar",
         "g.h:art:2.0:natives-linux", std::nullopt, std::nullopt},
        {"http://repo.example/g/sizes/1/sizes-1.jar", "/game/libraries/g/sizes/1/sizes-1.jar", "g:sizes:1",
         std::nullopt, std::nullopt},
        {"http://repo.example/g/frac/1/frac-1.jar", "/game/libraries/g/frac/1/frac-1.jar", "g:frac:1", std::nullopt,
         std::nullopt},
    };
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].url, expected[i].url);
        EXPECT_EQ(items[i].destination, fs::path(expected[i].destination));
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].expected_size, expected[i].size) << expected[i].name;
        EXPECT_EQ(items[i].expected_sha1, expected[i].sha1) << expected[i].name;
    }
}

TEST(FabricLoaderChoice, PrefersTheFirstStableLoaderElseTheFirstListed) {
    struct Case {
        std::string name;
        std::string answer;
        bool path_segment;
        std::string expected;  // the version, or the failure message
        bool ok;
    };
    const std::vector<Case> cases = {
        {"unstable first, stable second", R"([{"loader":{"version":"0.17.0-beta","stable":false}},
          {"loader":{"version":"0.16.9","stable":true}}])", false, "0.16.9", true},
        {"only unstable loaders", R"([{"loader":{"version":"0.17.1","stable":false}},
          {"loader":{"version":"0.17.0","stable":false}}])", false, "0.17.1", true},
        {"a string true is not stable", R"([{"loader":{"version":"0.17.1","stable":"true"}},
          {"loader":{"version":"0.16.0"}}])", false, "0.17.1", true},
        {"a stable entry without version is passed over", R"([{"loader":{"version":"0.17.1"}},
          {"loader":{"stable":true}}, {"loader":{"version":"0.16.9","stable":true}}])", false, "0.16.9", true},
        {"an empty list", "[]", false, "No Fabric loader versions found", false},
        {"an object", R"({"loader":{"version":"0.16.9","stable":true}})", false, "Invalid Fabric API response format",
         false},
        {"first entry without usable version", R"([{"loader":{"version":3}}])", false,
         "No Fabric loader versions found", false},
        {"a stable version that is no path segment falls back to the first",
         R"([{"loader":{"version":"0.17.1","stable":false}}, {"loader":{"version":"..","stable":true}}])", true,
         "0.17.1", true},
        {"both unusable as path segments",
         R"([{"loader":{"version":"a/b","stable":false}}, {"loader":{"version":"..","stable":true}}])", true,
         "No Fabric loader versions found", false},
        {"the lookup alone takes any text",
         R"([{"loader":{"version":"a/b","stable":true}}])", false, "a/b", true},
    };
    for (const auto& c : cases) {
        const auto chosen = choose_fabric_loader(Json::parse(c.answer), c.path_segment);
        ASSERT_EQ(chosen.ok(), c.ok) << c.name;
        EXPECT_EQ(c.ok ? chosen->version : chosen.error(), c.expected) << c.name;
    }
}

TEST(FabricUrls, PercentEncodeTheValuesTheyCarry) {
    endpoints::set("fabric_meta", "https://meta.example/v2");
    EXPECT_EQ(fabric_loader_list_url("1.21.1"), "https://meta.example/v2/versions/loader/1.21.1");
    EXPECT_EQ(fabric_loader_list_url("1.21/../x?y"), "https://meta.example/v2/versions/loader/1.21%2F..%2Fx%3Fy");
    EXPECT_EQ(fabric_profile_url("1.21.1", "0.16.9+build.1"),
              "https://meta.example/v2/versions/loader/1.21.1/0.16.9%2Bbuild.1/profile/json");
    endpoints::reset();
}

TEST_F(Fabric, TheLookupRetriesWhatMayPassAndStopsOnWhatWillNot) {
    const std::string list = FabricWorld::loader_list_path(kGame);
    const std::string url = server_.url(list);
    struct Case {
        std::string name;
        std::vector<Fault> faults;
        std::size_t requests;
        std::vector<std::chrono::milliseconds> waits;
        std::string message;  // empty: success with 0.16.9
    };
    const std::string filter = "Failed to fetch Fabric versions after 5 attempts: Network filter detected: Your "
                               "network may be blocking access to " +
                               url + ". Try using a different network or contact your network administrator.";
    const std::vector<Case> cases = {
        {"a captive portal ends it at once", {Fault{.status = 200, .content_type = "text/html", .body = "<html>"}}, 1,
         {}, filter},
        {"an HTML error page too", {Fault{.status = 503, .content_type = "text/html; charset=utf-8"}}, 1, {}, filter},
        {"a body that is not JSON is not retried", {Fault{.body = "not json"}}, 1, {},
         "Failed to fetch Fabric versions after 5 attempts: Fabric versions: Failed to parse response: "},
        {"404 is retried until the attempts are used up",
         std::vector<Fault>(5, Fault{.status = 404}), 5, {1000ms, 2000ms, 4000ms, 8000ms},
         "Failed to fetch Fabric versions after 5 attempts: Fabric versions: HTTP 404 Not Found"},
        {"retry-after waits, capped at 60 s; then success",
         {Fault{.status = 429, .retry_after = "120"}, Fault{.status = 429, .retry_after = "+7"},
          Fault{.status = 429, .retry_after = "Wed, 21 Oct 2026 07:28:00 GMT"}},
         4, {60000ms, 1000ms, 7000ms, 2000ms, 5000ms, 4000ms}, ""},
    };
    for (const auto& c : cases) {
        server_.clear_faults(list);
        server_.add_faults(list, c.faults);
        diagnosed_.clear();
        const std::size_t waits_before = time_.waits().size();
        const std::size_t requests_before = server_.request_count(list);
        const std::size_t errors_before = containing("[ERROR][orvalis_lib::commands::mods] Failed to fetch Fabric");

        const auto version = get_fabric_loader_version(kGame, env_);
        EXPECT_EQ(server_.request_count(list) - requests_before, c.requests) << c.name;
        const auto all_waits = time_.waits();
        EXPECT_EQ(std::vector<std::chrono::milliseconds>(all_waits.begin() + waits_before, all_waits.end()), c.waits)
            << c.name;
        if (c.message.empty()) {
            ASSERT_TRUE(version) << c.name << ": " << version.error();
            EXPECT_EQ(version.value(), "0.16.9");
            EXPECT_TRUE(diagnosed_.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(version) << c.name;
        EXPECT_EQ(version.error().substr(0, c.message.size()), c.message) << c.name;
        EXPECT_EQ(diagnosed_, std::vector<std::string>{"127.0.0.1 " + url}) << c.name;
        EXPECT_EQ(containing("[ERROR][orvalis_lib::commands::mods] Failed to fetch Fabric") - errors_before, 1u)
            << c.name;
    }
    // Every failed lookup was reported, with the diagnosis.
    const auto posted = reports(4);
    ASSERT_EQ(posted.size(), 4u);
    for (const auto& report : posted) {
        EXPECT_EQ(report["component"], "Mods");
        EXPECT_EQ(report["action"], "fetchFabricVersions");
        EXPECT_EQ(report["minecraftVersion"], kGame);
        EXPECT_EQ(report["modLoader"], "Fabric");
        EXPECT_EQ(report["metadata"]["network_diag"], "dns:OK(1ms)|http:FAIL");
    }
}

TEST_F(Fabric, AFailedInstallSaysWhichStepFailedAndReportsIt) {
    const std::string list = FabricWorld::loader_list_path(kGame);
    const std::string profile = FabricWorld::profile_path(kGame, kLoader);
    const std::string mixin = FabricWorld::library_url_path(world_.libraries[0]);
    struct Case {
        std::string name;
        std::string path;
        std::vector<Fault> faults;
        std::string message;
        std::string action;  // the report's action, or empty for none
        std::vector<std::string> retries;  // the retry reports sent
    };
    const std::vector<Case> cases = {
        {"loader list unreachable", list, std::vector<Fault>(5, Fault{.status = 500}),
         "Failed to fetch Fabric versions after 5 attempts: Fabric versions: HTTP 500 Internal Server Error", "",
         {progress("Retrying Fabric fetch (1/4)...", 0, "fabric-loader"),
          progress("Retrying Fabric fetch (2/4)...", 0, "fabric-loader"),
          progress("Retrying Fabric fetch (3/4)...", 0, "fabric-loader"),
          progress("Retrying Fabric fetch (4/4)...", 0, "fabric-loader")}},
        // What fits in the 8 MiB an answer may have: 2.8 million empty lists,
        // a node each once parsed. Refused at once, as too large.
        {"loader list of millions of empty lists", list, {Fault{.body = [] {
             std::string body = "[[]";
             while (body.size() + 4 < net::http::kMaxJsonAnswerSize) body += ",[]";
             return body + "]";
         }()}},
         "Failed to fetch Fabric versions after 5 attempts: Fabric versions: Response too large: response body holds "
         "more than 1000000 values",
         "", {}},
        {"profile missing", profile, std::vector<Fault>(5, Fault{.status = 404}),
         "Failed to download Fabric profile: Fabric profile: HTTP 404 Not Found", "downloadFabricProfile",
         {progress("Retrying Fabric profile download (1/4)...", 20, "fabric-profile"),
          progress("Retrying Fabric profile download (2/4)...", 20, "fabric-profile"),
          progress("Retrying Fabric profile download (3/4)...", 20, "fabric-profile"),
          progress("Retrying Fabric profile download (4/4)...", 20, "fabric-profile")}},
        {"a library whose bytes do not match", mixin, std::vector<Fault>(11, Fault{.body = "tampered jar!"}),
         "Failed to download 1/2 Fabric libraries: " + world_.libraries[0].name, "downloadFabricLibraries", {}},
    };
    std::size_t reported = 0;
    for (const auto& c : cases) {
        fs::remove_all(game_dir());
        server_.clear_faults(c.path);
        server_.add_faults(c.path, c.faults);
        testing::RecordingAppHandle page;
        const auto installed = install(&page);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error(), c.message) << c.name;
        // No step leaves the version behind: it never counts as installed
        // without its libraries, nor shows as the profile's loader.
        EXPECT_FALSE(fs::exists(game_dir() / "versions" / kId)) << c.name;
        EXPECT_FALSE(is_fabric_installed(kGame)) << c.name;
        EXPECT_EQ(installed_fabric_loader_version(game_dir() / "versions", kGame), std::nullopt) << c.name;
        std::vector<std::string> retries;
        for (const auto& report : sent(page)) {
            if (report.find("Retrying") != std::string::npos) retries.push_back(report);
        }
        EXPECT_EQ(retries, c.retries) << c.name;
        // Nothing follows the failure: the last report is never the success.
        EXPECT_EQ(sent(page).back().find("Fabric installed successfully!"), std::string::npos) << c.name;
        server_.clear_faults(c.path);
        if (c.action.empty()) continue;
        const auto posted = reports(++reported);
        ASSERT_EQ(posted.size(), reported) << c.name;
        EXPECT_EQ(posted.back()["action"], c.action);
        EXPECT_EQ(posted.back()["message"], c.message);
        EXPECT_EQ(posted.back()["modLoader"], "Fabric");
        EXPECT_EQ(posted.back()["minecraftVersion"], kGame);
    }
    EXPECT_EQ(containing("[ERROR][orvalis_lib::commands::mods]   Fabric library '" + world_.libraries[0].name + "': "),
              1u);
    // The library failure probed the Fabric repository and named each failure.
    EXPECT_EQ(snapshots_, std::vector<std::string>{server_.base_url() + std::string(FabricWorld::kMavenPrefix)});
    const auto posted = reports(2);
    EXPECT_EQ(posted[1]["metadata"]["connectivity"], (Json{{"host", "probe"}}));
    EXPECT_TRUE(diagnosed_.empty());
}

TEST_F(Fabric, AFailedInstallAgainTakesTheEarlierDescriptionAway) {
    ASSERT_TRUE(install());
    ASSERT_TRUE(is_fabric_installed(kGame));
    // A library went missing and cannot be had again.
    const auto& mixin = world_.libraries[0];
    fs::remove(game_dir() / "libraries" / mixin.path());
    server_.set_fault(FabricWorld::library_url_path(mixin), Fault{.status = 404});

    const auto again = install();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Failed to download 1/2 Fabric libraries: " + mixin.name);
    EXPECT_FALSE(fs::exists(game_dir() / "versions" / kId / (std::string(kId) + ".json")));
    EXPECT_FALSE(is_fabric_installed(kGame)) << "a launch installs it again instead of running without the library";
    EXPECT_EQ(reports(1).size(), 1u);
}

TEST_F(Fabric, AGameVersionThatIsNoPlainNameIsRefusedBeforeAnyRequest) {
    for (const std::string mc : {"../evil", "", "a/b", ".."}) {
        const auto installed = install_fabric_internal(mc, nullptr, env_);
        ASSERT_FALSE(installed) << mc;
        EXPECT_EQ(installed.error().rfind("Invalid version id: ", 0), 0u) << installed.error();
    }
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_FALSE(fs::exists(game_dir() / "versions"));
}

}  // namespace
}  // namespace orvalis::commands::mods
