#include "commands/mods/modrinth_fetch.hpp"

#include <fmt/format.h>

#include "commands/mods/response_cache.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "util/http_status.hpp"
#include "util/url.hpp"

namespace orvalis::commands::mods {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }
constexpr long kNotFoundStatus = 404;

// A filter value as the repository reads it: a JSON array of one string.
std::string one_value_filter(std::string_view value) {
    return url::percent_encode(to_compact(Json::array({std::string(value)})));
}

// The head of the answer, when one arrived (also before a body that failed).
const net::http::ResponseHead* head_of(const net::http::HttpResult<net::http::Response>& answer) {
    if (answer) return &answer.value();
    return answer.error().head ? &*answer.error().head : nullptr;
}

// Why an answer cannot be read as a version list, or nothing when its body
// is all there with a 2xx status.
std::optional<std::string> unreadable_answer(const net::http::HttpResult<net::http::Response>& answer) {
    if (!answer && answer.error().kind == net::http::ErrorKind::TooLarge) {
        return "Response too large: " + answer.error().message;
    }
    const net::http::ResponseHead* head = head_of(answer);
    if (!head) {
        // No connection at all (no name resolution, refused, unreachable)
        // says more of the player's network than of the repository.
        if (answer.error().kind == net::http::ErrorKind::Connect) {
            return fmt::format("{}{}", kNoConnection, answer.error().message);
        }
        return answer.error().message;
    }
    // The status decides first: a 503 page cut short is still a 503.
    if (!is_success(head->status)) return "HTTP " + status_text(static_cast<int>(head->status));
    // A web page where repository data belongs is a captive portal or a
    // proxy's error page answering for the repository, not a bad record.
    if (const auto type = head->header("content-type"); type && type->find("text/html") != std::string_view::npos) {
        return std::string(kWebPageAnswer);
    }
    if (!answer) return "Failed to read response body: " + answer.error().message;
    return std::nullopt;
}

}  // namespace

std::string versions_fetch_failure(std::string_view project, std::string_view cause) {
    return fmt::format("Failed to fetch versions of {}: {}", project, cause);
}

Result<std::vector<ModrinthVersion>> read_version_list(const net::http::HttpResult<net::http::Response>& answer,
                                                       std::string_view project) {
    const auto failed = [&](const std::string& cause) {
        std::string message = versions_fetch_failure(project, cause);
        logging::warn(kModsLogTarget, "{}", message);
        return fail(std::move(message));
    };
    // The repository was reached and knows no such project: it lists nothing.
    if (const auto* head = head_of(answer); head && head->status == kNotFoundStatus) {
        return std::vector<ModrinthVersion>{};
    }
    if (auto cause = unreadable_answer(answer)) return failed(*cause);
    auto versions = read_modrinth<std::vector<ModrinthVersion>>(answer->body);
    if (!versions) return failed("Failed to parse response: " + versions.error());
    return versions;
}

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
    // Only a 404 says the repository knows no such project; a 503, a 429 or
    // an answer cut short says nothing about the project, only that it could
    // not be read now.
    if (const auto* head = head_of(answer); head && head->status == kNotFoundStatus) {
        return fail(fmt::format("{}{}", kProjectNotFound, slug_or_id));
    }
    if (auto cause = unreadable_answer(answer)) return fail(fmt::format("Failed to fetch project: {}", *cause));
    auto project = read_modrinth<ModrinthProject>(answer->body);
    if (!project) return fail(fmt::format("Failed to parse project: {}", project.error()));
    return ProjectInfo{project->slug, project->title, project->icon_url};
}

Result<std::optional<ProjectInfo>> resolve_dependency_info(const net::http::HttpClient& client,
                                                           const ModrinthDependency& dependency) {
    const std::optional<ProjectInfo> gone;
    std::string project_id;
    if (dependency.project_id) {
        project_id = *dependency.project_id;
    } else if (dependency.version_id) {
        auto answer = client.send(modrinth_request(version_url(*dependency.version_id)));
        if (const auto* head = head_of(answer); head && head->status == kNotFoundStatus) return gone;
        if (auto cause = unreadable_answer(answer)) {
            return fail(fmt::format("Failed to fetch mod version {}: {}", *dependency.version_id, *cause));
        }
        auto version = read_modrinth<ModrinthVersion>(answer->body);
        if (!version) {
            return fail(fmt::format("Failed to parse mod version {}: {}", *dependency.version_id, version.error()));
        }
        project_id = version->project_id;
    } else {
        return gone;
    }
    auto project = resolve_project_info(client, project_id);
    if (project) return std::optional<ProjectInfo>(std::move(project).value());
    if (is_project_not_found(project.error())) return gone;
    return project.failure();
}

}  // namespace orvalis::commands::mods
