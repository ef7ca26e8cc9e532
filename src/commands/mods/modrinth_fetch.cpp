#include "commands/mods/modrinth_fetch.hpp"

#include <fmt/format.h>

#include "lib/endpoints.hpp"
#include "util/url.hpp"

namespace orvalis::commands::mods {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

// A filter value as the repository reads it: a JSON array of one string.
std::string one_value_filter(std::string_view value) {
    return url::percent_encode(to_compact(Json::array({std::string(value)})));
}

}  // namespace

std::string modrinth_api_base() {
    std::string base = endpoints::get("modrinth_api");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

net::http::Request modrinth_request(std::string url) { return net::http::json_answer_request(std::move(url)); }

std::string project_url(std::string_view project) {
    return fmt::format("{}/project/{}", modrinth_api_base(), url::percent_encode(project));
}

std::string version_url(std::string_view version_id) {
    return fmt::format("{}/version/{}", modrinth_api_base(), url::percent_encode(version_id));
}

std::string project_versions_url(std::string_view project, std::string_view game_version, std::string_view loader) {
    return fmt::format("{}/version?loaders={}&game_versions={}", project_url(project), one_value_filter(loader),
                       one_value_filter(game_version));
}

Result<ProjectInfo> resolve_project_info(const net::http::HttpClient& client, std::string_view slug_or_id) {
    auto answer = client.send(modrinth_request(project_url(slug_or_id)));
    if (!answer) return fail(fmt::format("Failed to fetch project: {}", answer.error().message));
    if (!is_success(answer->status)) return fail(fmt::format("Project not found: {}", slug_or_id));
    auto project = read_modrinth<ModrinthProject>(answer->body);
    if (!project) return fail(fmt::format("Failed to parse project: {}", project.error()));
    return ProjectInfo{project->slug, project->title, project->icon_url};
}

std::optional<ProjectInfo> resolve_dependency_info(const net::http::HttpClient& client,
                                                   const ModrinthDependency& dependency) {
    std::string project_id;
    if (dependency.project_id) {
        project_id = *dependency.project_id;
    } else if (dependency.version_id) {
        auto answer = client.send(modrinth_request(version_url(*dependency.version_id)));
        if (!answer || !is_success(answer->status)) return std::nullopt;
        auto version = read_modrinth<ModrinthVersion>(answer->body);
        if (!version) return std::nullopt;
        project_id = version->project_id;
    } else {
        return std::nullopt;
    }
    auto project = resolve_project_info(client, project_id);
    if (!project) return std::nullopt;
    return std::move(project).value();
}

}  // namespace orvalis::commands::mods
