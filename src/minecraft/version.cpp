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

Result<VersionDetails> read_version_details(std::string_view text) {
    auto node = jr::parse(text);
    if (!node) return node.failure();
    return read_version_details_node(node.value());
}

Result<VersionDetails> read_version_details_node(const jr::Node& node) {
    auto details = jr::read<VersionDetails>(node);
    if (!details || node.kind != jr::Node::Kind::Object) return details;
    for (const auto& [key, value] : node.members) {
        if (key != "logging") continue;
        if (auto logging = jr::read<Logging>(value)) details->logging = std::move(logging).value();
        break;
    }
    return details;
}

std::optional<Logging> read_logging(const Json& description) {
    if (!description.is_object()) return std::nullopt;
    auto it = description.find("logging");
    if (it == description.end() || !it->is_object()) return std::nullopt;
    auto logging = jr::from_json<Logging>(*it);
    if (!logging) return std::nullopt;
    return std::move(logging).value();
}

Result<AssetIndexFile> read_asset_index(std::string_view text) { return jr::from_text<AssetIndexFile>(text); }

std::string write_manifest_compact(const VersionManifest& manifest) { return to_compact(jr::to_ojson(manifest)); }

std::string write_version_details(const VersionDetails& details) {
    OJson out = jr::to_ojson(details);
    if (details.logging) out["logging"] = jr::to_ojson(*details.logging);
    return to_pretty(out);
}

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
