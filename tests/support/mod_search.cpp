#include "mod_search.hpp"

#include <algorithm>
#include <cctype>

namespace orvalis::testing {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::size_t number_or(const RecordedRequest& request, const char* key, std::size_t fallback) {
    auto it = request.query.find(key);
    if (it == request.query.end()) return fallback;
    return static_cast<std::size_t>(std::stoul(it->second));
}

}  // namespace

void serve_search(FixtureServer& server, const ModRepository& repository) {
    const std::string base_url = server.base_url();
    const std::vector<RepoProject> projects = repository.projects();
    server.route("GET", std::string(ModRepository::kApiPrefix) + "/search",
                 [projects, base_url, repository](const RecordedRequest& request) {
                     auto query = request.query.find("query");
                     const std::string wanted = lower(query == request.query.end() ? "" : query->second);
                     std::vector<Json> hits;
                     for (const auto& project : projects) {
                         if (lower(project.slug).find(wanted) == std::string::npos &&
                             lower(project.title).find(wanted) == std::string::npos) {
                             continue;
                         }
                         const Json full = repository.project_json(project, base_url);
                         hits.push_back(Json{{"project_id", project.id},
                                             {"slug", project.slug},
                                             {"title", project.title},
                                             {"description", project.description},
                                             {"author", "author-" + project.id},
                                             {"icon_url", full["icon_url"]},
                                             {"downloads", full["downloads"]},
                                             {"versions", full["game_versions"]},
                                             {"categories", full["loaders"]}});
                     }
                     const std::size_t limit = number_or(request, "limit", 10);
                     const std::size_t offset = std::min(number_or(request, "offset", 0), hits.size());
                     Json page = Json::array();
                     for (std::size_t i = offset; i < hits.size() && page.size() < limit; ++i) page.push_back(hits[i]);
                     return Reply::json(Json{{"hits", page},
                                             {"offset", offset},
                                             {"limit", limit},
                                             {"total_hits", hits.size()}}
                                            .dump());
                 });
}

}  // namespace orvalis::testing
