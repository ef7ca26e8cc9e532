// Which projects a mod requires, looked up the same way by the preset
// install, the single-mod install and the dependency query: a dependency
// named by its project, or only by one of its versions, becomes the
// project's slug, title and icon; each one is asked of the repository once
// per install, and one that cannot be looked up says why, so that an
// install never passes over a required mod without a word.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/mods/modrinth_fetch.hpp"
#include "commands/mods/modrinth_records.hpp"
#include "net/http/client.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// The cause given for a dependency whose project or version the repository
// says does not exist (404).
inline constexpr std::string_view kDependencyGone = "Not found in the mod repository";

// "project:{id}" when the dependency names its project, else
// "version:{id}", else nothing.
std::optional<std::string> dependency_key(const ModrinthDependency& dependency);

// How a dependency is named before its project is known: its project id,
// else its version id.
std::string dependency_id(const ModrinthDependency& dependency);

// The dependencies of a version of type "required" that name a project or
// a version, in the version's order.
std::vector<ModrinthDependency> required_dependencies(const ModrinthVersion& version);

// One install's look-ups. Not shared between threads.
class DependencyResolver {
public:
    explicit DependencyResolver(const net::http::HttpClient& client) : client_(client) {}

    // The project the dependency names. Fails with kDependencyGone when the
    // repository does not know it, with the look-up's own message
    // ("Failed to fetch project: {}", "Failed to fetch mod version {}: {}",
    // ...) when the repository could not be read, and with
    // kDependencyGone too for an entry that names nothing. Answers and
    // failures are remembered by key for the rest of the install.
    Result<ProjectInfo> resolve(const ModrinthDependency& dependency);

    static bool is_gone(std::string_view failure) { return failure == kDependencyGone; }

private:
    const net::http::HttpClient& client_;
    std::map<std::string, Result<ProjectInfo>> known_;
};

}  // namespace orvalis::commands::mods
