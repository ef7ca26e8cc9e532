#include "mod_repository.hpp"

#include <algorithm>
#include <cctype>
#include <random>

#include "util/digest.hpp"

namespace orvalis::testing {
namespace {

constexpr std::string_view kProjectRoute = "/modrinth/v2/project/";
constexpr std::string_view kVersionRoute = "/modrinth/v2/version/";

RepoVersion version(std::string id, std::string number, std::string filename,
                    std::vector<RepoDependency> dependencies = {}) {
    RepoVersion v;
    v.id = std::move(id);
    v.name = "Version " + number;
    v.version_number = std::move(number);
    v.files = {RepoFile{std::move(filename)}};
    v.dependencies = std::move(dependencies);
    return v;
}

RepoProject make_project(std::string id, std::string slug, std::string title, std::vector<RepoVersion> versions) {
    RepoProject p;
    p.id = std::move(id);
    p.slug = std::move(slug);
    p.title = std::move(title);
    p.versions = std::move(versions);
    return p;
}

RepoDependency on_project(std::string id, std::string type = "required") {
    return RepoDependency{std::move(id), std::nullopt, std::move(type)};
}

// The values of a filter as the launcher sends it: a JSON array of strings.
std::vector<std::string> filter_values(const RecordedRequest& request, const std::string& key) {
    std::vector<std::string> values;
    auto [begin, end] = request.query.equal_range(key);
    for (auto it = begin; it != end; ++it) {
        const Json parsed = Json::parse(it->second, nullptr, false);
        if (!parsed.is_array()) continue;
        for (const auto& v : parsed) {
            if (v.is_string()) values.push_back(v.get<std::string>());
        }
    }
    return values;
}

// A project's icon: a square in a colour of its own with its initial, as
// SVG (the address ends in ".png" as the repository's do; the type says SVG).
std::string icon_svg(const RepoProject& project) {
    unsigned hue = 0;
    for (unsigned char c : project.slug) hue = (hue * 31 + c) % 360;
    const char initial = !project.title.empty() && std::isalnum(static_cast<unsigned char>(project.title[0]))
                             ? static_cast<char>(std::toupper(static_cast<unsigned char>(project.title[0])))
                             : '?';
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
           "<rect width=\"64\" height=\"64\" rx=\"12\" fill=\"hsl(" + std::to_string(hue) + ",60%,45%)\"/>"
           "<text x=\"32\" y=\"44\" font-size=\"36\" font-family=\"sans-serif\" text-anchor=\"middle\" fill=\"white\">" +
           std::string(1, initial) + "</text></svg>";
}

bool shares_any(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const auto& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

}  // namespace

ModRepository ModRepository::synthetic() {
    ModRepository repo;
    repo.add_project(make_project("P-trail", "trail-maps", "Trail Maps",
                             {version("V-trail-1", "1.2.0", "trail-maps-1.2.0.jar",
                                      {on_project("P-core"), on_project("P-hud", "optional")})}));
    repo.add_project(
        make_project("P-core", "core-lib", "Core Lib", {version("V-core-1", "3.0.1", "core-lib-3.0.1.jar", {on_project("P-base")})}));
    repo.add_project(make_project("P-atlas", "atlas-mod", "Atlas Mod",
                             {version("V-atlas-1", "0.4.0", "atlas-mod-0.4.0.jar", {on_project("P-core")})}));
    repo.add_project(make_project("P-needs-bad", "needs-broken", "Needs Broken",
                             {version("V-needs-bad-1", "1.0", "needs-broken-1.0.jar",
                                      {on_project("P-bad"), on_project("P-base")})}));
    repo.add_project(make_project("P-base", "base-api", "Base API", {version("V-base-1", "0.92.0", "base-api-0.92.0.jar")}));
    repo.add_project(make_project("P-hud", "extra-hud", "Extra HUD", {version("V-hud-1", "2.0", "extra-hud-2.0.jar")}));
    repo.add_project(
        make_project("P-ring-a", "ring-a", "Ring A", {version("V-ring-a", "1.0", "ring-a-1.0.jar", {on_project("P-ring-b")})}));
    repo.add_project(
        make_project("P-ring-b", "ring-b", "Ring B", {version("V-ring-b", "1.0", "ring-b-1.0.jar", {on_project("P-ring-a")})}));
    repo.add_project(make_project("P-pin", "pinned-mod", "Pinned Mod",
                             {version("V-pin-1", "1.0", "pinned-mod-1.0.jar",
                                      {RepoDependency{std::nullopt, "V-hidden-old", "required"}})}));
    {
        RepoVersion hidden_old = version("V-hidden-old", "0.9", "hidden-lib-0.9.jar");
        hidden_old.listed = false;
        repo.add_project(make_project("P-hidden", "hidden-lib", "Hidden Lib",
                                 {version("V-hidden-1", "1.0", "hidden-lib-1.0.jar"), hidden_old}));
    }
    {
        RepoVersion v = version("V-bare-1", "1.0", "bare-file-1.0.jar");
        v.files[0].digests = RepoFile::Digests::None;
        repo.add_project(make_project("P-bare", "bare-file", "Bare File", {v}));
    }
    {
        RepoVersion v = version("V-tiny-1", "1.0", "tiny-mod-1.0.jar");
        v.files[0].size = 999;
        repo.add_project(make_project("P-tiny", "tiny-mod", "Tiny Mod", {v}));
    }
    {
        RepoVersion v = version("V-bad-1", "1.0", "bad-hash-1.0.jar");
        v.files[0].digests = RepoFile::Digests::Wrong;
        repo.add_project(make_project("P-bad", "bad-hash", "Bad Hash", {v}));
    }
    {
        RepoVersion alpha = version("V-beta-a", "0.1-alpha", "beta-only-0.1.jar");
        alpha.version_type = "alpha";
        RepoVersion beta = version("V-beta-b", "0.2-beta", "beta-only-0.2.jar");
        beta.version_type = "beta";
        repo.add_project(make_project("P-beta", "beta-only", "Beta Only", {alpha, beta}));
    }
    {
        RepoVersion v = version("V-nofile-1", "1.0", "unused.jar");
        v.files.clear();
        repo.add_project(make_project("P-nofile", "no-files", "No Files", {v}));
    }
    {
        RepoProject p = make_project("P-noicon", "no-icon", "No Icon", {version("V-noicon-1", "1.0", "no-icon-1.0.jar")});
        p.has_icon = false;
        repo.add_project(p);
    }
    std::vector<RepoDependency> bench_deps;
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        repo.add_project(make_project("P-bench-" + n, "bench-dep-" + n, "Bench Dep " + n,
                                 {version("V-bench-" + n, "1.0." + n, "bench-dep-" + n + "-1.0.jar")}));
        bench_deps.push_back(on_project("P-bench-" + n));
    }
    repo.add_project(
        make_project("P-bench", "bench-mod", "Bench Mod", {version("V-bench-main", "4.0", "bench-mod-4.0.jar", bench_deps)}));
    return repo;
}

void ModRepository::add_project(RepoProject project) { projects_.push_back(std::move(project)); }

const RepoProject* ModRepository::project(std::string_view id_or_slug) const {
    for (const auto& p : projects_) {
        if (p.id == id_or_slug || p.slug == id_or_slug) return &p;
    }
    return nullptr;
}

std::string ModRepository::file_bytes(const RepoVersion& version, const RepoFile& file) {
    std::seed_seq seed(version.id.begin(), version.id.end());
    std::mt19937_64 random(seed);
    std::string bytes = "PK\x03\x04" + file.filename + "\n";
    while (bytes.size() < file.size) bytes.push_back(static_cast<char>(random()));
    bytes.resize(file.size);
    return bytes;
}

std::string ModRepository::icon_path(const RepoProject& project) {
    return std::string(kIconsPrefix) + "/" + project.slug + ".png";
}

std::string ModRepository::file_path(const RepoVersion& version, const RepoFile& file) {
    return std::string(kFilesPrefix) + "/" + version.id + "/" + file.filename;
}

Json ModRepository::project_json(const RepoProject& p, const std::string& base_url) const {
    std::vector<std::string> game_versions, loaders;
    for (const auto& v : p.versions) {
        for (const auto& g : v.game_versions) {
            if (std::find(game_versions.begin(), game_versions.end(), g) == game_versions.end()) game_versions.push_back(g);
        }
        for (const auto& l : v.loaders) {
            if (std::find(loaders.begin(), loaders.end(), l) == loaders.end()) loaders.push_back(l);
        }
    }
    Json j = {{"id", p.id},
              {"slug", p.slug},
              {"title", p.title},
              {"description", p.description},
              {"game_versions", game_versions},
              {"loaders", loaders},
              {"downloads", 1234},
              {"team", "team-" + p.id}};
    j["icon_url"] = p.has_icon ? Json(base_url + icon_path(p)) : Json(nullptr);
    return j;
}

Json ModRepository::version_json(const RepoProject& p, const RepoVersion& v, const std::string& base_url) const {
    Json files = Json::array();
    for (const auto& f : v.files) {
        const std::string bytes = file_bytes(v, f);
        Json file = {{"url", base_url + file_path(v, f)},
                     {"filename", f.filename},
                     {"primary", f.primary},
                     {"size", bytes.size()},
                     {"file_type", nullptr}};
        const std::string served = f.digests == RepoFile::Digests::Wrong ? bytes + "x" : bytes;
        const std::string sha1 = digest::hex_digest(digest::Algorithm::Sha1, served);
        const std::string sha512 = digest::hex_digest(digest::Algorithm::Sha512, served);
        switch (f.digests) {
            case RepoFile::Digests::None: break;
            case RepoFile::Digests::Sha1Only: file["hashes"] = {{"sha1", sha1}}; break;
            case RepoFile::Digests::Sha512Only: file["hashes"] = {{"sha512", sha512}}; break;
            default: file["hashes"] = {{"sha1", sha1}, {"sha512", sha512}}; break;
        }
        files.push_back(std::move(file));
    }
    Json dependencies = Json::array();
    for (const auto& d : v.dependencies) {
        dependencies.push_back({{"project_id", d.project_id ? Json(*d.project_id) : Json(nullptr)},
                                {"version_id", d.version_id ? Json(*d.version_id) : Json(nullptr)},
                                {"file_name", nullptr},
                                {"dependency_type", d.dependency_type}});
    }
    Json j = {{"id", v.id},
              {"project_id", p.id},
              {"name", v.name},
              {"version_number", v.version_number},
              {"game_versions", v.game_versions},
              {"loaders", v.loaders},
              {"files", files},
              {"dependencies", dependencies},
              {"downloads", 42},
              {"date_published", "2025-01-01T00:00:00Z"}};
    if (!v.version_type.empty()) j["version_type"] = v.version_type;
    return j;
}

void ModRepository::serve(FixtureServer& server) const {
    const std::string base_url = server.base_url();
    const ModRepository copy = *this;
    server.route_prefix("GET", std::string(kProjectRoute), [copy, base_url](const RecordedRequest& request) {
        std::string rest = request.path.substr(kProjectRoute.size());
        bool listing = false;
        if (const auto slash = rest.find('/'); slash != std::string::npos) {
            if (rest.substr(slash) != "/version") return Reply::json(R"({"error":"not_found"})", 404);
            listing = true;
            rest = rest.substr(0, slash);
        }
        const RepoProject* p = copy.project(rest);
        if (!p) return Reply::json(R"({"error":"not_found","description":"the requested project was not found"})", 404);
        if (!listing) return Reply::json(copy.project_json(*p, base_url).dump());
        const auto loaders = filter_values(request, "loaders");
        const auto game_versions = filter_values(request, "game_versions");
        Json list = Json::array();
        for (const auto& v : p->versions) {
            if (!v.listed) continue;
            if (request.query.count("loaders") && !shares_any(v.loaders, loaders)) continue;
            if (request.query.count("game_versions") && !shares_any(v.game_versions, game_versions)) continue;
            list.push_back(copy.version_json(*p, v, base_url));
        }
        return Reply::json(list.dump());
    });
    server.route_prefix("GET", std::string(kVersionRoute), [copy, base_url](const RecordedRequest& request) {
        const std::string id = request.path.substr(kVersionRoute.size());
        for (const auto& p : copy.projects_) {
            for (const auto& v : p.versions) {
                if (v.id == id) return Reply::json(copy.version_json(p, v, base_url).dump());
            }
        }
        return Reply::json(R"({"error":"not_found"})", 404);
    });
    for (const auto& p : projects_) {
        if (p.has_icon) server.serve_file(icon_path(p), icon_svg(p), "image/svg+xml");
        for (const auto& v : p.versions) {
            for (const auto& f : v.files) server.serve_file(file_path(v, f), file_bytes(v, f), "application/java-archive");
        }
    }
}

std::string ModRepository::api_base(const std::string& base_url) { return base_url + std::string(kApiPrefix); }

Json ModRepository::endpoint_overrides(const std::string& base_url) { return Json{{"modrinth_api", api_base(base_url)}}; }

}  // namespace orvalis::testing
