#include "commands/mods/dependency_resolution.hpp"

namespace orvalis::commands::mods {

std::optional<std::string> dependency_key(const ModrinthDependency& dependency) {
    if (dependency.project_id) return "project:" + *dependency.project_id;
    if (dependency.version_id) return "version:" + *dependency.version_id;
    return std::nullopt;
}

std::string dependency_id(const ModrinthDependency& dependency) {
    return dependency.project_id.value_or(dependency.version_id.value_or(""));
}

std::vector<ModrinthDependency> required_dependencies(const ModrinthVersion& version) {
    std::vector<ModrinthDependency> required;
    for (const auto& dependency : version.dependencies) {
        if (dependency.dependency_type != "required") continue;
        if (!dependency.project_id && !dependency.version_id) continue;
        required.push_back(dependency);
    }
    return required;
}

Result<ProjectInfo> DependencyResolver::resolve(const ModrinthDependency& dependency) {
    const auto key = dependency_key(dependency);
    if (!key) return fail(std::string(kDependencyGone));
    if (const auto known = known_.find(*key); known != known_.end()) return known->second;
    Result<ProjectInfo> answer = [&]() -> Result<ProjectInfo> {
        auto looked_up = resolve_dependency_info(client_, dependency);
        if (!looked_up) return looked_up.failure();
        if (!looked_up.value()) return fail(std::string(kDependencyGone));
        return *looked_up.value();
    }();
    known_.emplace(*key, answer);
    return answer;
}

}  // namespace orvalis::commands::mods
