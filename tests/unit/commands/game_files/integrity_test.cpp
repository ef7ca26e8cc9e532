// The integrity check and repair of an installed version. Each test installs
// versions of the synthetic game world for real from the loopback fixture
// server, damages what it is about, and looks at the report, the files on
// disk and the requests the server received.
#include "commands/game_files/integrity.hpp"
#include "app/register_all.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "virtual_time.hpp"
#include "command_answer.hpp"
#include "commands/game_files/downloader.hpp"
#include "downloading/robust_downloader.hpp"
#include "game_world.hpp"
#include "lib/endpoints.hpp"
#include "lib/registry.hpp"
#include "platform/platform.hpp"
#include "recording_app_handle.hpp"
#include "temp_dir.hpp"
#include "util/digest.hpp"
#include "util/paths.hpp"

namespace orvalis::commands::downloader {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kTarget = "orvalis_lib::commands::downloader";
constexpr const char* kLoaderId = "fabric-loader-0.15.0-1.20.1";

std::string sha1(std::string_view bytes) { return digest::hex_digest(digest::Algorithm::Sha1, bytes); }

// The row of the other operating system: its libraries must never count here.
const platform::PlatformRow& other_row() {
    return platform::current().os == platform::Os::Linux ? platform::macos_row() : platform::linux_row();
}

testing::GameWorld make_world() {
    testing::GameWorld world = testing::GameWorld::synthetic();
    testing::WorldVersion& release = world.version("1.20.1");
    // Only for the other system: neither installed nor checked here.
    testing::WorldLibrary elsewhere{"com.example:elsewhere:1.0", std::string("elsewhere jar bytes")};
    elsewhere.rules = Json::array({Json{{"action", "allow"}, {"os", {{"name", std::string(other_row().rule_os_name)}}}}});
    // Natives for the other system only: the JAR is installed (every
    // classifier is), but no native of this system is checked.
    testing::WorldLibrary other_natives{"org.example:other-natives:1.0"};
    const std::string other_key(other_row().native_classifier);
    other_natives.classifiers["natives-" + other_key] = "other native jar";
    other_natives.natives = Json{{other_key, "natives-" + other_key}};
    release.libraries.push_back(elsewhere);
    release.libraries.push_back(other_natives);

    testing::WorldVersion sampled = world.version("1.20.1");
    sampled.id = "sampled-120";
    sampled.asset_index_id = "sampled-120";
    sampled.assets = testing::GameWorld::generated_assets(120, 64);
    world.add_version(sampled);
    sampled.id = "sampled-30";
    sampled.asset_index_id = "sampled-30";
    sampled.assets = testing::GameWorld::generated_assets(30, 64);
    world.add_version(sampled);
    return world;
}

class Integrity : public ::testing::Test {
protected:
    Integrity() {
        world_.serve(server_);
        server_.serve_file(loader_library_url_path(), loader_jar_);
        endpoints::set("web_service", server_.base_url());
        effects_.sleeper = &time_;
        effects_.clock = &time_;
        effects_.rng = &rng_;
        install_env_.downloads = effects_;
    }

    void install(const std::string& id) {
        const Status installed = download_version(app_, id, install_env_);
        ASSERT_TRUE(installed.ok()) << installed.error();
    }

    const testing::WorldVersion& release() const { return world_.version("1.20.1"); }
    const testing::WorldLibrary& library(std::string_view name) const {
        for (const auto& l : release().libraries) {
            if (l.name == name) return l;
        }
        throw std::out_of_range(std::string(name));
    }
    fs::path game() const { return home_.game_dir(); }
    fs::path jar(const std::string& id) const { return game() / "versions" / id / (id + ".jar"); }
    fs::path lib(const std::string& artifact_path) const { return game() / "libraries" / artifact_path; }
    fs::path asset_file(const testing::WorldAsset& asset) const {
        const std::string hash = asset.hash();
        return game() / "assets" / "objects" / hash.substr(0, 2) / hash;
    }

    std::string alpha_path() const { return library("com.example:alpha:1.0").artifact_path(); }
    std::string native_path() const {
        return library("org.example:render-platform:3.2")
            .artifact_path("natives-" + std::string(platform::current().native_classifier));
    }

    static std::string loader_library_path() { return "net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar"; }
    static std::string loader_library_url_path() { return "/maven/" + loader_library_path(); }

    // A loader version over 1.20.1 as a loader install leaves it: its own
    // description with "inheritsFrom" and one library of its own.
    void add_loader_version(const Json& inherits_from = "1.20.1") {
        Json child{{"id", kLoaderId},
                   {"inheritsFrom", inherits_from},
                   {"type", "release"},
                   {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                   {"libraries",
                    Json::array({Json{{"name", "net.fabricmc:fabric-loader:0.15.0"},
                                      {"downloads",
                                       {{"artifact",
                                         {{"path", loader_library_path()},
                                          {"sha1", sha1(loader_jar_)},
                                          {"size", loader_jar_.size()},
                                          {"url", server_.url(loader_library_url_path())}}}}}},
                                 "not a library", Json{{"name", 5}}})}};
        write_file(game() / "versions" / kLoaderId / (std::string(kLoaderId) + ".json"), child.dump(2));
        write_file(lib(loader_library_path()), loader_jar_);
    }

    // Rewrites an installed description through a JSON edit.
    void edit_description(const std::string& id, const std::function<void(Json&)>& edit) {
        const fs::path file = game() / "versions" / id / (id + ".json");
        Json value = Json::parse(read_file(file));
        edit(value);
        write_file(file, value.dump(2));
    }

    IntegrityReport verify(const std::string& id) {
        auto report = verify_profile_integrity(id);
        EXPECT_TRUE(report.ok()) << report.error();
        return report.ok() ? report.value() : IntegrityReport{};
    }
    IntegrityReport repair(const std::string& id) {
        auto report = repair_profile_integrity(id, effects_);
        EXPECT_TRUE(report.ok()) << report.error();
        return report.ok() ? report.value() : IntegrityReport{};
    }

    std::vector<std::string> info_lines() const { return home_.messages("INFO", kTarget); }
    bool logged(std::string_view message) const {
        for (const auto& line : info_lines()) {
            if (line == message) return true;
        }
        return false;
    }

    std::string loader_jar_ = testing::make_zip({{"fabric.mod.json", "{\"id\":\"fabricloader\"}"}});
    testing::GameWorld world_ = make_world();
    testing::FixtureServer server_;
    testing::WorldHome home_{server_};
    testing::RecordingAppHandle app_;
    testing::SkippingTime time_;
    testing::FixedRng rng_;
    downloading::Effects effects_;
    Environment install_env_;
};

// ---------------------------------------------------------------------------
// Verification

TEST_F(Integrity, AFreshInstallVerifiesWholeAndPlayableThroughTheCommand) {
    install("1.20.1");
    app::bind_all_handlers();
    auto app = std::make_shared<testing::RecordingAppHandle>();
    std::optional<std::pair<bool, OJson>> answer;
    ASSERT_TRUE(lib::dispatch("verify_profile_integrity", Json{{"versionId", "1.20.1"}}, app,
                              [&](bool ok, const OJson& value) { answer.emplace(ok, value); }));
    // The check is synchronous: answered before dispatch returns.
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->first) << to_compact(answer->second);
    // Client JAR, two libraries, the native of this system, the index and
    // three objects; the other system's library and native are not counted.
    EXPECT_EQ(to_compact(answer->second),
              R"({"versionId":"1.20.1","totalFiles":8,"verified":8,"missing":0,"corrupted":0,"repaired":0,)"
              R"("issues":[],"isPlayable":true})");
    EXPECT_TRUE(logged("Asset integrity: 3 total, 0 missing, 3 SHA1-verified (sample of 3)"));
    EXPECT_TRUE(logged("Integrity check for 1.20.1: 8/8 verified, 0 missing, 0 corrupted, playable: true"));
    // Nothing is written by a check: no event either.
    EXPECT_TRUE(app->events().empty());
}

TEST(IntegrityReportJson, IssuesAreWrittenWithAllFiveKeysAndNullSizes) {
    IntegrityReport report;
    report.version_id = "v";
    report.issues.push_back({"a", "b", "Missing", std::nullopt, 7});
    report.issues.push_back({"2 assets total missing", "assets/objects/", "x", std::nullopt, std::nullopt});
    EXPECT_EQ(to_compact(to_json(report)),
              R"({"versionId":"v","totalFiles":0,"verified":0,"missing":0,"corrupted":0,"repaired":0,"issues":[)"
              R"({"name":"a","path":"b","issue":"Missing","actualSize":null,"expectedSize":7},)"
              R"({"name":"2 assets total missing","path":"assets/objects/","issue":"x","actualSize":null,"expectedSize":null}],)"
              R"("isPlayable":true})");
}

TEST_F(Integrity, DamagedFilesBecomeIssuesWithTheirCountsAndVerdict) {
    install("1.20.1");
    const auto& alpha = library("com.example:alpha:1.0");
    const std::string wrong_jar = "not the client jar";
    const std::string client_sha1 = sha1(release().client_jar);

    struct Case {
        std::string what;
        std::function<void()> damage;
        IntegrityIssue issue;
        std::uint64_t missing, corrupted;
        bool playable;
    };
    const std::vector<Case> cases = {
        {"deleted library", [&] { fs::remove(lib(alpha_path())); },
         {"com.example:alpha:1.0", alpha_path(), "Missing", std::nullopt, alpha.artifact->size()}, 1, 0, false},
        {"deleted native", [&] { fs::remove(lib(native_path())); },
         {"org.example:render-platform:3.2 (native: natives-" + std::string(platform::current().native_classifier) + ")",
          native_path(), "Missing", std::nullopt,
          library("org.example:render-platform:3.2")
              .classifiers.at("natives-" + std::string(platform::current().native_classifier))
              .size()},
         1, 0, false},
        {"deleted client JAR", [&] { fs::remove(jar("1.20.1")); },
         {"1.20.1.jar", "versions/1.20.1/1.20.1.jar", "Missing", std::nullopt, release().client_jar.size()}, 1, 0,
         false},
        {"client JAR with other content", [&] { write_file(jar("1.20.1"), wrong_jar); },
         {"1.20.1.jar", "versions/1.20.1/1.20.1.jar",
          "SHA1 mismatch (expected: " + client_sha1 + ", got: " + sha1(wrong_jar) + ")", wrong_jar.size(),
          release().client_jar.size()},
         0, 1, true},
        {"directory in place of a library",
         [&] {
             fs::remove(lib(alpha_path()));
             fs::create_directory(lib(alpha_path()));
         },
         {"com.example:alpha:1.0", alpha_path(), "Failed to verify: Failed to read file: Is a directory (os error 21)",
          std::nullopt /* the directory's own size, read below */, alpha.artifact->size()},
         0, 0, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const IntegrityReport report = verify("1.20.1");
        ASSERT_EQ(report.issues.size(), 1u);
        IntegrityIssue expected = c.issue;
        if (c.what == "directory in place of a library") {
            struct stat st{};
            ASSERT_EQ(::stat(lib(alpha_path()).c_str(), &st), 0);
            expected.actual_size = static_cast<std::uint64_t>(st.st_size);
        }
        EXPECT_EQ(report.issues[0], expected);
        EXPECT_EQ(report.missing, c.missing);
        EXPECT_EQ(report.corrupted, c.corrupted);
        EXPECT_EQ(report.is_playable, c.playable);
        EXPECT_EQ(report.total_files, 8u);
        EXPECT_EQ(report.verified, 7u);
        EXPECT_EQ(report.repaired, 0u);
        // Put the world back for the next case.
        fs::remove_all(lib(alpha_path()));
        for (const auto& [relative, bytes] : world_.installed_files("1.20.1")) write_file(game() / relative, bytes);
    }
}

TEST_F(Integrity, AnIndexThatIsMissingOrNotAnIndexLeavesTheObjectsUnchecked) {
    install("1.20.1");
    const fs::path index = game() / "assets" / "indexes" / "5.json";
    const std::string index_sha1 = sha1(world_.asset_index_json(release()));

    fs::remove(index);
    IntegrityReport report = verify("1.20.1");
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0],
              (IntegrityIssue{"Asset index (5)", "assets/indexes/5.json", "Missing", std::nullopt,
                              world_.asset_index_json(release()).size()}));
    EXPECT_EQ(report.total_files, 5u);  // JAR, three library files, the index
    EXPECT_TRUE(report.is_playable);
    EXPECT_EQ(report.missing, 1u);

    write_file(index, "not json");
    report = verify("1.20.1");
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].issue, "SHA1 mismatch (expected: " + index_sha1 + ", got: " + sha1("not json") + ")");
    EXPECT_EQ(report.total_files, 5u);
    EXPECT_EQ(report.corrupted, 1u);
    for (const auto& line : info_lines()) EXPECT_FALSE(line.starts_with("Asset integrity:")) << line;
}

TEST_F(Integrity, MissingAssetsAreListedUpToFiveThenSummed) {
    install("sampled-30");
    const auto& assets = world_.version("sampled-30").assets;
    for (int i = 0; i < 5; ++i) fs::remove(asset_file(assets[i]));
    IntegrityReport report = verify("sampled-30");
    EXPECT_EQ(report.issues.size(), 5u);
    EXPECT_EQ(report.missing, 5u);
    for (const auto& issue : report.issues) {
        EXPECT_EQ(issue.issue, "Missing");
        EXPECT_TRUE(issue.path.starts_with("assets/objects/")) << issue.path;
        EXPECT_EQ(issue.expected_size, 64u);
    }

    fs::remove(asset_file(assets[5]));
    fs::remove(asset_file(assets[6]));
    report = verify("sampled-30");
    ASSERT_EQ(report.issues.size(), 6u);
    EXPECT_EQ(report.issues.back(), (IntegrityIssue{"7 assets total missing", "assets/objects/",
                                                   "7 asset files are missing (showing first 5 above)", std::nullopt,
                                                   std::nullopt}));
    EXPECT_EQ(report.missing, 6u);
    EXPECT_TRUE(report.is_playable);
    EXPECT_EQ(report.total_files, 5u + 30u);
    EXPECT_EQ(report.verified, 5u + 23u);
    EXPECT_TRUE(logged("Asset integrity: 30 total, 7 missing, 23 SHA1-verified (sample of 30)"));
}

TEST_F(Integrity, AtMostFiftyObjectsSpreadOverTheIndexAreHashed) {
    // Every object gets other bytes of its own size: only the hashed ones can tell.
    struct Case {
        std::string id;
        std::size_t objects, hashed;
    };
    for (const Case& c : {Case{"sampled-30", 30, 30}, Case{"sampled-120", 120, 50}}) {
        SCOPED_TRACE(c.id);
        install(c.id);
        for (const auto& asset : world_.version(c.id).assets) write_file(asset_file(asset), std::string(64, 'x'));
        const IntegrityReport report = verify(c.id);
        EXPECT_EQ(report.corrupted, c.hashed);
        EXPECT_EQ(report.issues.size(), c.hashed);
        EXPECT_EQ(report.total_files, 5u + c.objects);
        EXPECT_EQ(report.verified, 5u + c.objects - c.hashed);
        EXPECT_TRUE(report.is_playable);
        EXPECT_TRUE(logged(fmt::format("Asset integrity: {} total, 0 missing, 0 SHA1-verified (sample of {})",
                                       c.objects, std::min<std::size_t>(c.objects, 50))));
    }
}

TEST(AssetIndexEntries, AgreeWithTheRecordReaderAndKeepTheFilesOrder) {
    struct Case {
        std::string what, text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"plain", R"({"objects":{"b/x":{"hash":"bb11","size":2},"a/y":{"hash":"aa22","size":3}}})", true},
        {"other keys skipped",
         R"({"map_to_resources":true,"objects":{"b/x":{"size":2,"extra":[1,{"k":[]}],"hash":"bb11"}},"virtual":null})",
         true},
        {"object in array form", R"({"objects":{"b/x":["bb11",2]}})", true},
        {"escaped and non-ASCII names", R"({"objects":{"a\/b":{"hash":"aa","size":1},"été":{"hash":"bb","size":2}}})",
         true},
        {"name listed twice", R"({"objects":{"x":{"hash":"aa","size":1},"x":{"hash":"bb","size":2}}})", true},
        {"zero and the largest size", R"({"objects":{"x":{"hash":"aa","size":0},"y":{"hash":"bb","size":18446744073709551615}}})",
         true},
        {"size beyond 64 bits", R"({"objects":{"x":{"hash":"aa","size":18446744073709551616}}})", false},
        {"leading zero", R"({"objects":{"x":{"hash":"aa","size":01}}})", false},
        {"empty", R"({"objects":{}})", true},
        {"no objects", R"({"other":{}})", false},
        {"missing size", R"({"objects":{"b/x":{"hash":"bb11"}}})", false},
        {"negative size", R"({"objects":{"b/x":{"hash":"bb11","size":-1}}})", false},
        {"fractional size", R"({"objects":{"b/x":{"hash":"bb11","size":1.5}}})", false},
        {"hash not text", R"({"objects":{"b/x":{"hash":5,"size":1}}})", false},
        {"repeated field", R"({"objects":{"b/x":{"hash":"bb11","hash":"cc","size":1}}})", false},
        {"repeated objects", R"({"objects":{},"objects":{}})", false},
        {"not JSON", R"({"objects":)", false},
        {"trailing text", R"({"objects":{}} x)", false},
        {"objects not a map", R"({"objects":[]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto entries = read_asset_entries(c.text);
        const auto record = minecraft::version::read_asset_index(c.text);
        EXPECT_EQ(entries.ok(), c.ok);
        ASSERT_EQ(entries.ok(), record.ok());
        if (!entries.ok()) continue;
        ASSERT_EQ(entries->size(), record->objects.size());
        for (const auto& [name, object] : *entries) EXPECT_EQ(record->objects.at(name), object) << name;
    }
    // The check walks the objects in the order the file lists them.
    const auto plain = read_asset_entries(cases[0].text);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ((*plain)[0].first, "b/x");
    EXPECT_EQ((*plain)[1].first, "a/y");
}

TEST_F(Integrity, UnknownOrHostileVersionIdsAreNotInstalled) {
    install("1.20.1");
    write_file(game() / "x.json", "{}");  // what ../x would reach
    fs::create_directories(game() / "versions" / "empty");
    for (const std::string id : {"", ".", "..", "../x", "a/b", "empty", "9.9.9"}) {
        auto report = verify_profile_integrity(id);
        ASSERT_FALSE(report.ok()) << id;
        EXPECT_EQ(report.error(), "Version " + id + " is not installed (no version JSON found)");
        auto repaired = repair_profile_integrity(id, effects_);
        ASSERT_FALSE(repaired.ok()) << id;
        EXPECT_EQ(repaired.error(), report.error());
    }
}

TEST_F(Integrity, UnreadableDescriptionsEndTheCheck) {
    install("1.20.1");
    const fs::path own = game() / "versions" / "broken" / "broken.json";
    write_file(own, "{ not json");
    auto report = verify_profile_integrity("broken");
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(report.error().starts_with("Failed to parse version JSON: ")) << report.error();

    write_file(own, R"({"id":"broken","type":"release","mainClass":"M","libraries":[]})");
    report = verify_profile_integrity("broken");
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(report.error().starts_with("Failed to parse version JSON: missing field `downloads`")) << report.error();

    fs::remove(own);
    fs::create_directory(own);
    report = verify_profile_integrity("broken");
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), "Failed to read version JSON: Is a directory (os error 21)");
}

TEST_F(Integrity, AnUpperCaseHashInTheDescriptionMatches) {
    install("1.20.1");
    edit_description("1.20.1", [](Json& d) {
        std::string& hash = d["downloads"]["client"]["sha1"].get_ref<std::string&>();
        for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    const IntegrityReport report = verify("1.20.1");
    EXPECT_TRUE(report.issues.empty());
    EXPECT_EQ(report.verified, report.total_files);
}

TEST_F(Integrity, ALoaderVersionChecksItsParentsJarAndBothLibraryLists) {
    install("1.20.1");
    add_loader_version();
    IntegrityReport report = verify(kLoaderId);
    EXPECT_TRUE(report.issues.empty());
    EXPECT_EQ(report.total_files, 9u);  // the parent's eight and the loader's own library
    EXPECT_EQ(report.version_id, kLoaderId);

    fs::remove(jar("1.20.1"));
    fs::remove(lib(loader_library_path()));
    fs::remove(lib(alpha_path()));
    report = verify(kLoaderId);
    ASSERT_EQ(report.issues.size(), 3u);
    // The JAR is the parent's, named after the loader version.
    EXPECT_EQ(report.issues[0].name, std::string(kLoaderId) + ".jar");
    EXPECT_EQ(report.issues[0].path, "versions/1.20.1/1.20.1.jar");
    // The parent's libraries come first, then the loader's.
    EXPECT_EQ(report.issues[1].name, "com.example:alpha:1.0");
    EXPECT_EQ(report.issues[2].name, "net.fabricmc:fabric-loader:0.15.0");
    EXPECT_EQ(report.issues[2].path, loader_library_path());
    EXPECT_FALSE(report.is_playable);

    fs::remove_all(game() / "versions" / "1.20.1");
    auto missing_parent = verify_profile_integrity(kLoaderId);
    ASSERT_FALSE(missing_parent.ok());
    EXPECT_EQ(missing_parent.error(),
              std::string("Parent version 1.20.1 not found for Fabric version ") + kLoaderId);
}

TEST_F(Integrity, AnInheritsFromThatIsNotAStringIsNoParent) {
    install("1.20.1");
    // A complete description whose "inheritsFrom" is null reads as its own.
    const std::string copy = "copy";
    write_file(game() / "versions" / copy / "copy.json", read_file(game() / "versions" / "1.20.1" / "1.20.1.json"));
    edit_description(copy, [](Json& d) { d["inheritsFrom"] = nullptr; });
    // Its JAR is looked for under its own directory, named after the id written inside.
    fs::copy_file(jar("1.20.1"), game() / "versions" / copy / "1.20.1.jar");
    const IntegrityReport report = verify(copy);
    EXPECT_TRUE(report.issues.empty());
    EXPECT_EQ(report.total_files, 8u);
    // A loader version whose "inheritsFrom" is a number needs a whole description.
    add_loader_version(Json(5));
    auto loader = verify_profile_integrity(kLoaderId);
    ASSERT_FALSE(loader.ok());
    // (its first library that does not read ends the read)
    EXPECT_EQ(loader.error(),
              "Failed to parse version JSON: invalid type: string \"not a library\", expected struct Library at line "
              "16 column 19");
}

TEST_F(Integrity, PathsFromADescriptionNeverLeaveTheirDirectories) {
    install("1.20.1");
    // Each file sits where a joined path would lead, with the right bytes.
    const std::string alpha_bytes = *library("com.example:alpha:1.0").artifact;
    write_file(game() / "escape.jar", alpha_bytes);
    write_file(game() / "assets" / "escape-index.json", world_.asset_index_json(release()));
    write_file(game() / "versions" / "crafted" / "crafted.json",
               read_file(game() / "versions" / "1.20.1" / "1.20.1.json"));
    fs::copy_file(jar("1.20.1"), game() / "versions" / "escape.jar");
    edit_description("crafted", [&](Json& d) {
        d["id"] = "../escape";
        d["libraries"][0]["downloads"]["artifact"]["path"] = "../escape.jar";
        d["assetIndex"]["id"] = "../escape-index";
    });
    const IntegrityReport report = verify("crafted");
    ASSERT_EQ(report.issues.size(), 3u);
    EXPECT_EQ(report.issues[0], (IntegrityIssue{"../escape.jar", "versions/crafted/../escape.jar", "Missing",
                                                std::nullopt, release().client_jar.size()}));
    EXPECT_EQ(report.issues[1], (IntegrityIssue{"com.example:alpha:1.0", "../escape.jar", "Missing", std::nullopt,
                                                alpha_bytes.size()}));
    EXPECT_EQ(report.issues[2].path, "assets/indexes/../escape-index.json");
    EXPECT_EQ(report.issues[2].issue, "Missing");
    EXPECT_FALSE(report.is_playable);

    // The repair writes none of them either: only the JAR, under the version's own name.
    fs::remove(game() / "escape.jar");
    fs::remove(game() / "assets" / "escape-index.json");
    const IntegrityReport repaired = repair("crafted");
    EXPECT_EQ(repaired.repaired, 1u);
    EXPECT_EQ(read_file(jar("crafted")), release().client_jar);
    EXPECT_FALSE(fs::exists(game() / "escape.jar"));
    EXPECT_FALSE(fs::exists(game() / "assets" / "escape-index.json"));
    EXPECT_FALSE(fs::exists(game() / "libraries" / "escape.jar"));
    EXPECT_EQ(server_.request_count(testing::GameWorld::library_path(library("com.example:alpha:1.0"))), 1u)
        << "only the install fetched the library";
}

// ---------------------------------------------------------------------------
// Repair

TEST_F(Integrity, AnIntactVersionIsAnsweredWithoutAnyDownload) {
    install("1.20.1");
    server_.clear_requests();
    const IntegrityReport report = repair("1.20.1");
    EXPECT_TRUE(report.issues.empty());
    EXPECT_EQ(report.repaired, 0u);
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(Integrity, RepairDownloadsTheReportedJarIndexAndLibraryThroughTheCommand) {
    install("1.20.1");
    fs::remove(jar("1.20.1"));
    write_file(game() / "assets" / "indexes" / "5.json", "{}");
    fs::remove_all(game() / "libraries" / "com" / "example" / "alpha");
    server_.clear_requests();

    app::bind_all_handlers();
    auto app = std::make_shared<testing::RecordingAppHandle>();
    auto [ok, value] = testing::call_and_wait("repair_profile_integrity", Json{{"versionId", "1.20.1"}}, app);
    ASSERT_TRUE(ok) << to_compact(value);
    EXPECT_EQ(to_compact(value),
              R"({"versionId":"1.20.1","totalFiles":8,"verified":8,"missing":0,"corrupted":0,"repaired":3,)"
              R"("issues":[],"isPlayable":true})");

    for (const auto& [relative, bytes] : world_.installed_files("1.20.1")) {
        EXPECT_EQ(read_file(game() / relative), bytes) << relative;
    }
    // One request per repaired file, nothing else (no asset object).
    EXPECT_EQ(server_.request_count(), 3u);
    EXPECT_EQ(server_.request_count(testing::GameWorld::client_path(release())), 1u);
    EXPECT_EQ(server_.request_count(world_.asset_index_path(release())), 1u);
    EXPECT_EQ(server_.request_count(testing::GameWorld::library_path(library("com.example:alpha:1.0"))), 1u);
    EXPECT_TRUE(logged("Repairing client JAR: " + paths::quoted_path(jar("1.20.1"))));
    EXPECT_TRUE(logged("Repairing asset index: " + paths::quoted_path(game() / "assets" / "indexes" / "5.json")));
    EXPECT_TRUE(logged("Repairing library: com.example:alpha:1.0 -> " + paths::quoted_path(lib(alpha_path()))));
    EXPECT_TRUE(logged("Repaired 3 files for version 1.20.1"));
    EXPECT_TRUE(app->events().empty());
}

TEST_F(Integrity, AFailedDownloadIsPassedOverAndItsIssueStays) {
    install("1.20.1");
    const std::string wrong_jar = "not the client jar";
    write_file(jar("1.20.1"), wrong_jar);
    fs::remove(lib(alpha_path()));
    fs::remove(lib(library("com.example:beta:2.1").artifact_path()));
    const std::string beta_url = testing::GameWorld::library_path(library("com.example:beta:2.1"));
    server_.set_fault(beta_url, testing::Fault{.status = 503});
    server_.clear_requests();

    const IntegrityReport report = repair("1.20.1");
    EXPECT_EQ(report.repaired, 2u);
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].name, "com.example:beta:2.1");
    EXPECT_EQ(report.issues[0].issue, "Missing");
    EXPECT_FALSE(report.is_playable);
    EXPECT_EQ(read_file(jar("1.20.1")), release().client_jar);
    EXPECT_EQ(read_file(lib(alpha_path())), *library("com.example:alpha:1.0").artifact);
    // All nine attempts of the large-file preset, with back-off between them.
    EXPECT_EQ(server_.request_count(beta_url), 9u);
    EXPECT_EQ(time_.waits().size(), 8u);
}

// A file the repair could not replace carries the reason to the page: a
// server that keeps sending a damaged copy is not a connection problem, and
// the player is told which it was.
TEST_F(Integrity, EachFileTheRepairCouldNotReplaceSaysWhyInTheReport) {
    install("1.20.1");
    write_file(jar("1.20.1"), "not the client jar");
    fs::remove(lib(alpha_path()));
    fs::remove(lib(library("com.example:beta:2.1").artifact_path()));
    const std::string damaged = "a damaged copy of the client jar";
    server_.set_fault(testing::GameWorld::client_path(release()), testing::Fault{.body = damaged});
    server_.set_fault(testing::GameWorld::library_path(library("com.example:beta:2.1")), testing::Fault{.status = 503});

    // As the page reads it; the back-off between the 503's attempts passes in virtual time.
    const OJson value = to_json(repair("1.20.1"));
    EXPECT_EQ(value["repaired"], 1);
    struct Left {
        std::string name;
        std::string cause;
    };
    const Left expected[] = {
        {"1.20.1.jar", "SHA1 mismatch: expected " + sha1(release().client_jar) + ", got " + sha1(damaged)},
        {"com.example:beta:2.1", "HTTP error: 503 Service Unavailable"},
    };
    ASSERT_EQ(value["issues"].size(), std::size(expected)) << to_compact(value);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& issue = value["issues"][i];
        EXPECT_EQ(issue["name"], expected[i].name);
        EXPECT_EQ(issue.value("repairError", std::string("(none)")), expected[i].cause) << expected[i].name;
    }
    EXPECT_EQ(read_file(lib(alpha_path())), *library("com.example:alpha:1.0").artifact);
}

TEST_F(Integrity, WhenNothingCouldBeDownloadedTheFirstReportIsAnsweredAndTheFileKept) {
    install("1.20.1");
    const std::string wrong_jar = "not the client jar";
    write_file(jar("1.20.1"), wrong_jar);
    server_.set_fault(testing::GameWorld::client_path(release()), testing::Fault{.status = 500});
    const IntegrityReport first = verify("1.20.1");

    IntegrityReport report = repair("1.20.1");
    // The first report, with the reason the JAR's download failed.
    ASSERT_EQ(report.issues.size(), 1u);
    ASSERT_TRUE(report.issues[0].repair_error.has_value());
    EXPECT_EQ(*report.issues[0].repair_error, "HTTP error: 500 Internal Server Error");
    report.issues[0].repair_error.reset();
    EXPECT_EQ(report, first);
    EXPECT_EQ(report.repaired, 0u);
    EXPECT_TRUE(report.is_playable);
    // The damaged JAR is only ever replaced by a verified one: a failed
    // repair leaves the version as playable as it was.
    EXPECT_EQ(read_file(jar("1.20.1")), wrong_jar);
    EXPECT_FALSE(fs::exists(downloading::robust_downloader::temp_path_for(jar("1.20.1"))));
    EXPECT_FALSE(logged("Repaired 0 files for version 1.20.1"));
}

TEST_F(Integrity, AssetObjectsAndNativesAreLeftToTheInstallAndTheLaunch) {
    install("sampled-30");
    for (int i = 0; i < 7; ++i) fs::remove(asset_file(world_.version("sampled-30").assets[i]));
    fs::remove(lib(native_path()));
    server_.clear_requests();
    const IntegrityReport first = verify("sampled-30");
    ASSERT_EQ(first.issues.size(), 7u);  // the native, five objects, the summary

    const IntegrityReport report = repair("sampled-30");
    EXPECT_EQ(report, first);
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(Integrity, AMissingIndexIsDownloadedAndItsObjectsThenChecked) {
    install("1.20.1");
    fs::remove(game() / "assets" / "indexes" / "5.json");
    EXPECT_EQ(verify("1.20.1").total_files, 5u);
    const IntegrityReport report = repair("1.20.1");
    EXPECT_EQ(report.repaired, 1u);
    EXPECT_EQ(report.total_files, 8u);
    EXPECT_TRUE(report.issues.empty());
    EXPECT_EQ(read_file(game() / "assets" / "indexes" / "5.json"), world_.asset_index_json(release()));
}

TEST_F(Integrity, ALoaderVersionIsRepairedFromItsMergedDescription) {
    install("1.20.1");
    add_loader_version();
    fs::remove(jar("1.20.1"));
    fs::remove_all(game() / "libraries" / "net");

    const IntegrityReport report = repair(kLoaderId);
    EXPECT_EQ(report.repaired, 2u);
    EXPECT_TRUE(report.issues.empty());
    EXPECT_TRUE(report.is_playable);
    // The parent's JAR from the parent's address, the loader's library below its own path.
    EXPECT_EQ(read_file(jar("1.20.1")), release().client_jar);
    EXPECT_FALSE(fs::exists(jar(kLoaderId)));
    EXPECT_EQ(read_file(lib(loader_library_path())), loader_jar_);
    EXPECT_TRUE(logged("Repairing client JAR: " + paths::quoted_path(jar("1.20.1"))));
}

TEST_F(Integrity, AParentThatIsNotADescriptionEndsCheckAndRepair) {
    install("1.20.1");
    add_loader_version();
    fs::remove(lib(loader_library_path()));
    write_file(game() / "versions" / "1.20.1" / "1.20.1.json", R"({"id":"1.20.1","inheritsFrom":"older"})");
    for (const auto& report : {verify_profile_integrity(kLoaderId), repair_profile_integrity(kLoaderId, effects_)}) {
        ASSERT_FALSE(report.ok());
        EXPECT_TRUE(report.error().starts_with("Failed to parse parent version JSON: missing field `type`"))
            << report.error();
    }
    EXPECT_TRUE(fs::exists(game() / "libraries" / "net")) << "nothing was downloaded";
    EXPECT_FALSE(fs::exists(lib(loader_library_path())));
}

}  // namespace
}  // namespace orvalis::commands::downloader
