#include "minecraft/version.hpp"

namespace orvalis::minecraft::version {

bool Library::is_allowed(const platform::PlatformRow& row) const {
    if (!rules) return true;
    bool allowed = false;
    for (const auto& rule : *rules) {
        bool applies = !rule.os || !rule.os->name || *rule.os->name == row.rule_os_name;
        if (applies) allowed = rule.action == "allow";
    }
    return allowed;
}

std::optional<std::string> Library::get_native_classifier(const platform::PlatformRow& row) const {
    if (!natives || natives->empty()) return std::nullopt;
    auto it = natives->find(std::string(row.native_classifier));
    if (it == natives->end()) return std::nullopt;
    return it->second;
}

Result<VersionManifest> read_manifest(std::string_view text) { return jr::from_text<VersionManifest>(text); }

Result<VersionDetails> read_version_details(std::string_view text) { return jr::from_text<VersionDetails>(text); }

Result<AssetIndexFile> read_asset_index(std::string_view text) { return jr::from_text<AssetIndexFile>(text); }

std::string write_manifest_compact(const VersionManifest& manifest) { return to_compact(jr::to_ojson(manifest)); }

std::string write_version_details(const VersionDetails& details) { return to_pretty(jr::to_ojson(details)); }

std::vector<Library> read_libraries_lenient(const Json& libraries) {
    std::vector<Library> out;
    if (!libraries.is_array()) return out;
    out.reserve(libraries.size());
    for (const auto& element : libraries) {
        if (!element.is_object() && !element.is_array()) continue;
        auto lib = jr::from_json<Library>(element);
        if (lib) out.push_back(std::move(lib).value());
    }
    return out;
}

}  // namespace orvalis::minecraft::version
