#include "commands/mods/custom_mod_install.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fixed_clock.hpp"
#include "log_capture.hpp"
#include "mod_repo_fixture.hpp"
#include "net/http/fetch_json.hpp"
#include "recording_app_handle.hpp"

namespace orvalis::commands::mods {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

const auto kInstant = std::chrono::system_clock::time_point(std::chrono::seconds(1750000000));

// An event as (status, current, item); total is checked to be 100.
using Step = std::tuple<std::string, std::uint32_t, std::string>;

class CustomModInstall : public testing::ModRepoHome {
protected:
    CustomModInstall() : clock_(kInstant) { env_.clock = &clock_; }

    fs::path profile(const std::string& id = "Survival") const { return game_dir() / "profiles" / id; }
    testing::Answer install(const std::string& slug, bool dependencies, const std::string& id = "Survival",
                            std::optional<std::string> loader = std::nullopt) {
        Json args = {{"profileId", id}, {"slug", slug}, {"minecraftVersion", "1.21.1"},
                     {"installDependencies", dependencies}};
        if (loader) args["modLoader"] = *loader;
        return testing::call_and_wait("install_custom_mod", args, app_);
    }
    std::vector<Step> steps() const {
        std::vector<Step> out;
        for (const auto& p : app_->payloads("mod-install-progress")) {
            EXPECT_EQ(p["total"], 100);
            EXPECT_EQ(std::vector<std::string>({"status", "current", "total", "item"}),
                      (std::vector<std::string>{p.begin().key(), std::next(p.begin()).key(),
                                                std::next(p.begin(), 2).key(), std::next(p.begin(), 3).key()}));
            out.emplace_back(p["status"], p["current"], p["item"]);
        }
        return out;
    }
    std::size_t requests_for(const std::string& file_name) const {
        std::size_t n = 0;
        for (const auto& r : server_.requests()) n += r.path.find(file_name) != std::string::npos;
        return n;
    }

    testing::FixedClock clock_;
    std::shared_ptr<testing::RecordingAppHandle> app_ = std::make_shared<testing::RecordingAppHandle>();
};

std::string entry_text(const std::string& slug, const std::string& name, const std::string& file,
                       const std::string& number, const std::string& id, const std::string& icon) {
    return "    {\n"
           "      \"slug\": \"" + slug + "\",\n"
           "      \"name\": \"" + name + "\",\n"
           "      \"filename\": \"" + file + "\",\n"
           "      \"version\": \"" + number + "\",\n"
           "      \"modrinth_id\": \"" + id + "\",\n"
           "      \"icon_url\": " + icon + ",\n"
           "      \"file_size\": 4096,\n"
           "      \"is_manual\": false,\n"
           "      \"installed_at\": \"2025-06-15T15:06:40+00:00\"\n"
           "    }";
}

TEST_F(CustomModInstall, InstallsTheModAfterItsRequiredChainAndRecordsEveryOne) {
    const auto answer = install("trail-maps", true);
    ASSERT_TRUE(answer.ok) << to_compact(answer.value);
    EXPECT_EQ(answer.value["success"], true);
    EXPECT_EQ(answer.value["error"], nullptr);
    EXPECT_EQ(answer.value["dependencies_installed"], OJson({"Version 3.0.1", "Version 0.92.0"}));
    EXPECT_EQ(answer.value["mod_info"]["slug"], "trail-maps");
    EXPECT_EQ(std::vector<std::string>({"success", "mod_info", "dependencies_installed", "error"}),
              (std::vector<std::string>{answer.value.begin().key(), std::next(answer.value.begin()).key(),
                                        std::next(answer.value.begin(), 2).key(),
                                        std::next(answer.value.begin(), 3).key()}));
    EXPECT_EQ(steps(), (std::vector<Step>{{"Fetching trail-maps...", 0, "trail-maps"},
                                          {"Installing dependency: core-lib...", 10, "core-lib"},
                                          {"Installing dependency: base-api...", 10, "base-api"},
                                          {"Installing trail-maps...", 50, "trail-maps"},
                                          {"Complete!", 100, "trail-maps"}}));
    const std::string icons = "\"" + server_.url("/modrinth/icons/");
    EXPECT_EQ(testing::read_file(profile() / "mods.json"),
              "{\n  \"custom_mods\": [\n" +
                  entry_text("core-lib", "Version 3.0.1", "core-lib-3.0.1.jar", "3.0.1", "P-core", icons + "core-lib.png\"") + ",\n" +
                  entry_text("base-api", "Version 0.92.0", "base-api-0.92.0.jar", "0.92.0", "P-base", icons + "base-api.png\"") + ",\n" +
                  entry_text("trail-maps", "Version 1.2.0", "trail-maps-1.2.0.jar", "1.2.0", "P-trail", icons + "trail-maps.png\"") +
                  "\n  ]\n}");
    EXPECT_EQ(testing::LauncherHome::names_in(profile() / "mods"),
              (std::set<std::string>{"base-api-0.92.0.jar", "core-lib-3.0.1.jar", "trail-maps-1.2.0.jar"}))
        << "the optional dependency is not installed";

    // Asked again: answered from the list, without a request.
    server_.clear_requests();
    const std::string before = testing::read_file(profile() / "mods.json");
    const auto repeat = install("trail-maps", false);
    ASSERT_TRUE(repeat.ok);
    EXPECT_EQ(to_compact(repeat.value),
              R"({"success":true,"mod_info":null,"dependencies_installed":[],"error":"Mod is already installed"})");
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_EQ(testing::read_file(profile() / "mods.json"), before);
}

TEST_F(CustomModInstall, EndsOnCyclesAndResolvesDependenciesNamedOnlyByVersion) {
    struct Case {
        std::string slug;
        std::vector<std::string> installed_files;
    };
    const std::vector<Case> cases = {
        {"ring-a", {"ring-a-1.0.jar", "ring-b-1.0.jar"}},
        {"pinned-mod", {"hidden-lib-1.0.jar", "pinned-mod-1.0.jar"}},
    };
    for (const auto& c : cases) {
        const std::string id = "P-" + c.slug;
        const auto answer = install(c.slug, true, id);
        ASSERT_TRUE(answer.ok) << c.slug;
        EXPECT_EQ(answer.value["success"], true) << to_compact(answer.value);
        const auto files = testing::LauncherHome::names_in(profile(id) / "mods");
        EXPECT_EQ(files, std::set<std::string>(c.installed_files.begin(), c.installed_files.end())) << c.slug;
        EXPECT_EQ(load_profile_mods_data(id).custom_mods.size(), c.installed_files.size()) << c.slug;
    }
}

TEST_F(CustomModInstall, ADependencyThatFailsItsChecksumFailsTheInstallAndNamesTheDependency) {
    LogCapture log("orvalis_lib::commands::mods");
    const auto answer = install("needs-broken", true);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["success"], false);
    EXPECT_EQ(answer.value["mod_info"], nullptr);
    EXPECT_EQ(answer.value["dependencies_installed"], OJson({"Version 0.92.0"}));
    EXPECT_TRUE(answer.value["error"].get<std::string>().starts_with(
        "Required dependency Bad Hash could not be installed: Download failed after retries: "))
        << answer.value["error"];
    EXPECT_EQ(log.matching("WARN Failed to install dependency bad-hash: Download failed after retries: ").size(), 1u);
    EXPECT_EQ(std::get<0>(steps().back()), "Failed");
    // The mod that cannot run without bad-hash is not installed; the
    // dependency that did install is in the folder and in the list.
    EXPECT_EQ(testing::LauncherHome::names_in(profile() / "mods"), (std::set<std::string>{"base-api-0.92.0.jar"}));
    const auto recorded = load_profile_mods_data("Survival").custom_mods;
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].slug, "base-api");
}

TEST_F(CustomModInstall, AModWithoutACompatibleVersionFailsInTheAnswer) {
    LogCapture log("orvalis_lib::commands::mods");
    const auto answer = testing::call_and_wait(
        "install_custom_mod",
        {{"profileId", "Survival"}, {"slug", "core-lib"}, {"minecraftVersion", "1.8.9"}, {"installDependencies", true}},
        app_);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(to_compact(answer.value),
              R"({"success":false,"mod_info":null,"dependencies_installed":[],"error":"No compatible version found for core-lib"})");
    EXPECT_EQ(log.count("WARN Failed to install required dependencies for core-lib: No compatible version found for core-lib"), 1u);
    EXPECT_EQ(std::get<0>(steps().back()), "Failed");
    EXPECT_FALSE(fs::exists(profile() / "mods.json"));
}

// A hostile repository can fit millions of values into the 8 MiB an answer
// may have: 2.8 million empty objects. Each would become a node of its own
// (hundreds of megabytes); the answer is refused as too large instead.
TEST_F(CustomModInstall, AVersionListingOfMillionsOfEmptyObjectsIsRefusedAsTooLarge) {
    std::string listing = "[{}";
    while (listing.size() + 4 < net::http::kMaxJsonAnswerSize) listing += ",{}";
    listing += "]";
    server_.set_fault("/modrinth/v2/project/core-lib/version", testing::Fault{.body = listing});
    LogCapture log("orvalis_lib::commands::mods");
    const auto answer = install("core-lib", false);
    ASSERT_TRUE(answer.ok) << to_compact(answer.value);
    EXPECT_EQ(answer.value["success"], false);
    EXPECT_EQ(answer.value["error"],
              "Failed to fetch versions of core-lib: Response too large: response body holds more than 1000000 values");
    EXPECT_EQ(log.count("WARN Failed to fetch versions of core-lib: Response too large: response body holds more "
                        "than 1000000 values"),
              1u);
    EXPECT_EQ(std::get<0>(steps().back()), "Failed");
    EXPECT_FALSE(fs::exists(profile() / "mods.json"));
}

// The repository is down, limits the rate or cuts the mod's version list
// short: the player is told that the list could not be read and why, not
// that the mod has no version for the game; nothing is installed or listed.
TEST_F(CustomModInstall, AVersionListThatCannotBeReadFailsTheInstallWithItsCause) {
    const std::string path = testing::ModRepository::api_base("") + "/project/core-lib/version";
    struct Case {
        testing::Fault fault;
        std::string error;  // its start
    };
    const std::vector<Case> cases = {
        {testing::Fault{.status = 503}, "Failed to fetch versions of core-lib: HTTP 503 Service Unavailable"},
        {testing::Fault{.status = 429, .retry_after = "2"},
         "Failed to fetch versions of core-lib: HTTP 429 Too Many Requests"},
        {testing::Fault{.drop_after = 40}, "Failed to fetch versions of core-lib: Failed to read response body: "},
    };
    for (const auto& c : cases) {
        for (const bool dependencies : {true, false}) {
            server_.set_fault(path, c.fault);
            server_.clear_requests();
            LogCapture log("orvalis_lib::commands::mods");
            const auto answer = install("core-lib", dependencies);
            ASSERT_TRUE(answer.ok) << to_compact(answer.value);
            EXPECT_EQ(answer.value["success"], false);
            const std::string error = answer.value["error"].is_string() ? answer.value["error"].get<std::string>() : "";
            EXPECT_TRUE(error.starts_with(c.error)) << dependencies << ": " << error;
            EXPECT_GE(server_.request_count(path), 1u);
            EXPECT_EQ(log.count("WARN " + error), server_.request_count(path)) << "each failed read is logged";
            EXPECT_EQ(std::get<0>(steps().back()), "Failed");
            EXPECT_EQ(file_downloads(), 0u);
            EXPECT_TRUE(testing::LauncherHome::names_in(profile() / "mods").empty());
            EXPECT_FALSE(fs::exists(profile() / "mods.json"));
        }
    }
}

TEST_F(CustomModInstall, ATrackedModStillGetsItsMissingDependencies) {
    ProfileModsData data;
    data.custom_mods = {CustomModInfo{"core-lib", "Core", "core-lib-3.0.1.jar", "3.0.1", "P-core", std::nullopt,
                                      std::nullopt, false, "2025-01-01T00:00:00+00:00"}};
    ASSERT_TRUE(save_profile_mods_data("Survival", data));
    const std::string before = testing::read_file(profile() / "mods.json");
    const auto answer = install("core-lib", true);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(to_compact(answer.value),
              R"({"success":true,"mod_info":null,"dependencies_installed":["Version 0.92.0"],"error":"Mod is already installed"})");
    EXPECT_TRUE(fs::exists(profile() / "mods" / "base-api-0.92.0.jar"));
    EXPECT_EQ(testing::read_file(profile() / "mods.json"), before);
}

TEST_F(CustomModInstall, ADependencyPresentUnderAnotherSpellingIsNotFetchedAgain) {
    testing::write_file(profile() / "mods" / "Base_API-0.91.jar", std::string(2000, 'b'));
    testing::write_file(profile() / "mods" / "core-lib-2.0.jar.disabled", std::string(2000, 'c'));
    const auto answer = install("trail-maps", true);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["dependencies_installed"], OJson({"Version 3.0.1"}));
    EXPECT_EQ(testing::LauncherHome::names_in(profile() / "mods"),
              (std::set<std::string>{"Base_API-0.91.jar", "core-lib-2.0.jar.disabled", "core-lib-3.0.1.jar",
                                     "trail-maps-1.2.0.jar"}));
}

TEST_F(CustomModInstall, AskLoaderFabricWhenNoneIsGivenAndKeepANoneIcon) {
    ASSERT_TRUE(install("no-icon", false).ok);
    ASSERT_TRUE(install("base-api", false, "Other", "quilt").ok);
    std::vector<std::string> loaders;
    for (const auto& r : server_.requests()) {
        if (r.query.count("loaders")) loaders.push_back(r.query.find("loaders")->second);
    }
    EXPECT_EQ(loaders, (std::vector<std::string>{R"(["fabric"])", R"(["quilt"])"}));
    EXPECT_EQ(load_profile_mods_data("Survival").custom_mods.at(0).icon_url, std::nullopt);
}

TEST_F(CustomModInstall, RefusesAnEmptySlugOrAProfileIdThatIsNotOneName) {
    struct Case {
        std::string slug;
        std::string profile;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"core-lib", "../outside", "Invalid profile id: ../outside"},
        {"", "Survival", "Invalid mod slug: the slug is empty"},
    };
    for (const auto& c : cases) {
        for (const bool dependencies : {true, false}) {
            const auto answer = install(c.slug, dependencies, c.profile);
            EXPECT_FALSE(answer.ok) << c.profile;
            EXPECT_EQ(answer.value, c.message);
        }
    }
    EXPECT_TRUE(app_->events().empty());
    EXPECT_EQ(server_.request_count(), 0u) << "nothing is asked of the repository";
    EXPECT_FALSE(fs::exists(game_dir() / "profiles")) << "no folder and no list";
}

// base-api is in the profile when core-lib, which requires it, is installed;
// the repository cannot list base-api's versions, so what base-api requires
// in turn is unknown. The install fails naming base-api and the cause,
// whether base-api had to be installed or was there already; nothing is
// downloaded and nothing new is listed.
TEST_F(CustomModInstall, ADependencyWhoseListingFailsFailsTheInstallNamingIt) {
    struct Case {
        std::string profile;
        std::optional<std::string> jar;  // a JAR in the folder
        bool listed;                     // base-api in mods.json
        std::string error;
    };
    const std::string cause = "Failed to fetch versions of base-api: HTTP 503 Service Unavailable";
    const std::vector<Case> cases = {
        {"InFolder", "base-api-0.92.0.jar", false, "Required dependency Base API could not be checked: " + cause},
        {"Listed", "BaseAPI.jar", true, "Required dependency Base API could not be checked: " + cause},
        {"Missing", std::nullopt, false, "Required dependency Base API could not be installed: " + cause},
    };
    server_.set_fault(testing::ModRepository::api_base("") + "/project/base-api/version", testing::Fault{.status = 503});
    for (const auto& c : cases) {
        std::set<std::string> files_before;
        if (c.jar) {
            testing::write_file(profile(c.profile) / "mods" / *c.jar, std::string(2000, 'b'));
            files_before.insert(*c.jar);
        }
        if (c.listed) {
            ProfileModsData data;
            data.custom_mods = {CustomModInfo{"base-api", "Base", *c.jar, "0.91", "P-base", std::nullopt, 2000,
                                              false, "2025-01-01T00:00:00+00:00"}};
            ASSERT_TRUE(save_profile_mods_data(c.profile, data));
        }
        const auto answer = install("core-lib", true, c.profile);
        ASSERT_TRUE(answer.ok) << c.profile;
        EXPECT_EQ(to_compact(answer.value),
                  R"({"success":false,"mod_info":null,"dependencies_installed":[],"error":")" + c.error + R"("})")
            << c.profile;
        EXPECT_EQ(testing::LauncherHome::names_in(profile(c.profile) / "mods"), files_before) << c.profile;
        EXPECT_EQ(load_profile_mods_data(c.profile).custom_mods.size(), c.listed ? 1u : 0u) << c.profile;
        EXPECT_EQ(std::get<0>(steps().back()), "Failed");
    }
    EXPECT_EQ(file_downloads(), 0u);
}

// The dependency's project cannot be looked up: the repository is down,
// a captive portal answers with its page, or the repository does not know
// the project. The dependency is not installed, so neither is the mod, and
// the answer names it with the cause.
TEST_F(CustomModInstall, ADependencyWhoseProjectCannotBeLookedUpFailsTheInstall) {
    struct Case {
        testing::Fault fault;
        std::string error;
    };
    const std::vector<Case> cases = {
        {testing::Fault{.status = 503},
         "Required dependency P-base could not be installed: Failed to fetch project: HTTP 503 Service Unavailable"},
        {testing::Fault{.content_type = "text/html; charset=utf-8", .body = "<html><body>Sign in to the Wi-Fi</body></html>"},
         "Required dependency P-base could not be installed: Failed to fetch project: the answer was a web page, not "
         "repository data"},
        {testing::Fault{.status = 404}, "Required dependency P-base could not be installed: Not found in the mod repository"},
    };
    const std::string path = testing::ModRepository::api_base("") + "/project/P-base";
    for (const auto& c : cases) {
        server_.set_fault(path, c.fault);
        const auto answer = install("core-lib", true);
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(to_compact(answer.value),
                  R"({"success":false,"mod_info":null,"dependencies_installed":[],"error":")" + c.error + R"("})");
        EXPECT_TRUE(testing::LauncherHome::names_in(profile() / "mods").empty());
        EXPECT_TRUE(load_profile_mods_data("Survival").custom_mods.empty());
        server_.clear_faults(path);
    }
}

// The same with a repository that does not answer base-api's listing at
// all: the wait ends at the client's time limit (short here), and base-api,
// though in the folder, is named as not checked.
TEST_F(CustomModInstall, APresentDependencyWhoseListingTimesOutIsNamedAsNotChecked) {
    server_.set_fault(testing::ModRepository::api_base("") + "/project/base-api/version",
                      testing::Fault{.delay = std::chrono::hours(1)});
    testing::write_file(profile() / "mods" / "base-api-0.92.0.jar", std::string(2000, 'b'));
    const auto impatient = client({std::chrono::milliseconds(400), std::chrono::seconds(5), std::chrono::seconds(5), 2, true});
    ProfileModsData data;
    const auto outcome = install_required_dependencies(impatient, "core-lib", "1.21.1", "fabric", "Survival",
                                                       profile() / "mods", data, app_.get(), env_);
    ASSERT_TRUE(outcome.dependency_failure);
    EXPECT_TRUE(outcome.dependency_failure->starts_with(
        "Required dependency Base API could not be checked: Failed to fetch versions of base-api: "))
        << *outcome.dependency_failure;
    EXPECT_EQ(outcome.requested_missing, std::nullopt);
    EXPECT_TRUE(outcome.installed.empty());
    EXPECT_EQ(server_.requests_to(testing::ModRepository::api_base("") + "/project/base-api/version").size(), 1u);
    EXPECT_EQ(testing::LauncherHome::names_in(profile() / "mods"), (std::set<std::string>{"base-api-0.92.0.jar"}));
    EXPECT_TRUE(data.custom_mods.empty());
}

TEST_F(CustomModInstall, TwoInstallsSharingADependencyDownloadItOnce) {
    // Slow file answers keep both installs in flight at once.
    for (const auto& slug : {"core-lib", "base-api", "trail-maps", "atlas-mod"}) {
        const auto& version = repo_.project(slug)->versions.front();
        server_.set_fault(testing::ModRepository::file_path(version, version.files.front()),
                          testing::Fault{.delay = std::chrono::milliseconds(150)});
    }
    testing::Answer first, second;
    std::thread a([&] { first = install("trail-maps", true); });
    std::thread b([&] { second = install("atlas-mod", true); });
    a.join();
    b.join();
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(requests_for("core-lib-3.0.1.jar"), 1u);
    EXPECT_EQ(requests_for("base-api-0.92.0.jar"), 1u);
    std::set<std::string> slugs;
    for (const auto& mod : load_profile_mods_data("Survival").custom_mods) {
        EXPECT_TRUE(slugs.insert(mod.slug).second) << "recorded twice: " << mod.slug;
    }
    EXPECT_EQ(slugs, (std::set<std::string>{"atlas-mod", "base-api", "core-lib", "trail-maps"}));
}

TEST_F(CustomModInstall, AfterARestartTheCacheFileSparesTheVersionRequests) {
    ASSERT_TRUE(install("trail-maps", true).ok);
    const std::size_t listings = version_listings();
    EXPECT_GT(listings, 0u);
    forget_cache_for_test();
    ASSERT_TRUE(install("trail-maps", true, "Second").ok);
    EXPECT_EQ(version_listings(), listings);
    EXPECT_EQ(testing::LauncherHome::names_in(profile("Second") / "mods").size(), 3u);
}

}  // namespace
}  // namespace orvalis::commands::mods
