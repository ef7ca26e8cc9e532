// Requests to the mod repository's API (Modrinth, version 2).
//
// `fetch_modrinth_json` is the fetch with retries (a 150 ms pause first,
// then up to four attempts through the shared JSON fetch); the project and
// dependency look-ups are single requests. Ids and slugs are
// percent-encoded wherever they become part of an address.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "commands/mods/mods_environment.hpp"
#include "commands/mods/modrinth_records.hpp"
#include "net/http/client.hpp"
#include "net/http/fetch_json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// Every repository request waits this long before its first attempt.
inline constexpr std::chrono::milliseconds kModrinthFetchPause{150};
inline constexpr std::uint32_t kModrinthMaxRetries = 3;

// The API base without a final slash ("https://api.modrinth.com/v2").
std::string modrinth_api_base();

// A GET of one repository address whose answer may be at most
// net::http::kMaxJsonAnswerSize bytes and kMaxJsonValues values; a larger
// one fails the request with "response body exceeds {} bytes" or "response
// body holds more than {} values" and is neither read nor cached.
net::http::Request modrinth_request(std::string url);

// {base}/project/{project}
std::string project_url(std::string_view project);
// {base}/version/{version id}
std::string version_url(std::string_view version_id);
// {base}/project/{project}/version?loaders=["{loader}"]&game_versions=["{game version}"]
std::string project_versions_url(std::string_view project, std::string_view game_version, std::string_view loader);

// Reads one answer to a request for a project's version list: the list as
// the repository sent it, which may be empty (the project has no version
// for that game version and loader), or an empty list for a 404 (no such
// project: the repository was reached and lists nothing). Every other
// answer fails with "Failed to fetch versions of {project}: {cause}", the
// cause being the transfer's failure ("Response too large: {}" for an
// answer past the limits), the status ("HTTP 503 Service Unavailable"), a
// body cut short ("Failed to read response body: {}") or one that is not a
// version list ("Failed to parse response: {}"). An outage is thus never
// taken for a mod without a version; the failure is logged at Warn.
// "Failed to fetch versions of {project}: {cause}": the one form in which
// every install says that a mod's version list could not be read.
std::string versions_fetch_failure(std::string_view project, std::string_view cause);

Result<std::vector<ModrinthVersion>> read_version_list(const net::http::HttpResult<net::http::Response>& answer,
                                                       std::string_view project);

// Reads a typed answer with retries: the pause, then the shared fetch with
// three retries, no long back-off, no HTML check; a body that does not
// read as T ends the fetch at once with "{label}: Failed to parse response: {}".
template <class T>
Result<T> fetch_modrinth_json(const net::http::HttpClient& client, const std::string& url, std::string_view label,
                              const Environment& env = environment()) {
    env.sleeper_or_default().sleep_for(kModrinthFetchPause);
    return net::http::fetch_json_with_retry<T>(
        client, url, label, kModrinthMaxRetries, false, false,
        [](std::string_view text) { return read_modrinth<T>(text); }, {}, env.fetch);
}

// The start of the cause given when no connection to the repository could
// be made (the name not resolved, refused, unreachable): the page reads it
// as the player's connection, not as the repository being down.
inline constexpr std::string_view kNoConnection = "Failed to connect to the mod repository: ";

// The cause given for an answer that is a web page (text/html) where the
// repository's data belongs: a captive portal or a proxy's error page.
inline constexpr std::string_view kWebPageAnswer = "the answer was a web page, not repository data";

// The three facts of a project the installs keep.
struct ProjectInfo {
    std::string slug;
    std::string title;
    std::optional<std::string> icon_url;
    bool operator==(const ProjectInfo&) const = default;
};

// The start of resolve_project_info's answer for a project the repository
// does not know, and whether a failure says so.
inline constexpr std::string_view kProjectNotFound = "Project not found: ";
inline bool is_project_not_found(std::string_view failure) { return failure.starts_with(kProjectNotFound); }

// One GET of the project: "Project not found: {}" (the repository answered
// 404), "Failed to fetch project: {}" (no answer, another status outside 2xx,
// or a body cut short) or "Failed to parse project: {}".
Result<ProjectInfo> resolve_project_info(const net::http::HttpClient& client, std::string_view slug_or_id);

// The project a dependency points to: by its project id, else through its
// version's project. Nothing when neither id is given or the repository
// answers that the version or project does not exist (404); a failure when
// the repository could not be read (no answer, 429, 5xx, a body cut short or
// unreadable), so an outage is never taken for a dependency that is gone.
Result<std::optional<ProjectInfo>> resolve_dependency_info(const net::http::HttpClient& client,
                                                           const ModrinthDependency& dependency);

}  // namespace orvalis::commands::mods
