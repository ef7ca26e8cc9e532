#include "preset_world.hpp"

namespace orvalis::testing {
namespace {

RepoProject project(const std::string& slug, const std::string& title, std::vector<std::string> requires_ids,
                    std::vector<std::string> game_versions = {kPresetGameVersion, "1.21.1", "26.1.2"}) {
    RepoVersion version;
    version.id = "V-" + slug;
    version.name = title + " 1.0";
    version.version_number = "1.0.0";
    version.game_versions = std::move(game_versions);
    version.files = {RepoFile{slug + "-1.0.0.jar"}};
    for (auto& id : requires_ids) version.dependencies.push_back(RepoDependency{id, std::nullopt, "required"});
    return RepoProject{"P-" + slug, slug, title, "The " + title + " mod.", true, {version}};
}

}  // namespace

void add_preset_projects(ModRepository& repository, bool with_fabric_api) {
    if (with_fabric_api) repository.add_project(project("fabric-api", "Fabric API", {}));
    repository.add_project(project("sodium", "Sodium", {"P-sodium-core"}));
    repository.add_project(project("sodium-core", "Sodium Core", {"P-render-base"}));
    repository.add_project(project("render-base", "Render Base", {}));
    repository.add_project(project("lithium", "Lithium", {"P-fabric-api"}));
    repository.add_project(project("ferrite-core", "FerriteCore", {}));
    repository.add_project(project("krypton", "Krypton", {}));
    repository.add_project(project("lazydfu", "LazyDFU", {}, {"1.20.1"}));
    repository.add_project(project("entityculling", "EntityCulling", {}));
    repository.add_project(project("immediatelyfast", "ImmediatelyFast", {}));
    repository.add_project(project("modernfix", "ModernFix", {}));
    repository.add_project(project("iris", "Iris", {"P-sodium"}));
    repository.add_project(project("lambdynamiclights", "LambDynamicLights", {}));
    repository.add_project(project("customskinloader", "CustomSkinLoader", {}));
}

}  // namespace orvalis::testing
