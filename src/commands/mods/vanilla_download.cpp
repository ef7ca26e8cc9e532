#include "commands/mods/vanilla_download.hpp"

#include <fmt/format.h>

#include "commands/mods/installer_download.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"

namespace orvalis::commands::mods {

namespace fs = std::filesystem;

namespace {

Result<Json> parse_json(const std::string& body) {
    try {
        return Json::parse(body);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// The description's address in the manifest: the first entry with this id.
std::optional<std::string> find_version_url(const Json& manifest, const std::string& version) {
    const auto versions = manifest.find("versions");
    if (versions == manifest.end() || !versions->is_array()) return std::nullopt;
    for (const auto& entry : *versions) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string() || id->get<std::string>() != version) continue;
        const auto url = entry.find("url");
        if (url == entry.end() || !url->is_string()) return std::nullopt;
        return url->get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> client_member(const Json& description, const char* name) {
    const Json::json_pointer pointer(std::string("/downloads/client/") + name);
    if (!description.contains(pointer)) return std::nullopt;
    const auto& value = description.at(pointer);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

}  // namespace

Status download_vanilla_version(const std::string& version, const fs::path& game_dir,
                                const net::http::HttpClient& client) {
    auto segment = paths::plain_component(version);
    if (!segment) return fail(fmt::format("Version {} not found in manifest", version));
    const auto version_dir = game_dir / "versions" / version;
    const auto json_path = version_dir / (version + ".json");
    const auto jar_path = version_dir / (version + ".jar");
    if (path_exists(json_path) && path_exists(jar_path)) return {};

    auto manifest_body = get_body(client, endpoints::get("version_manifest"));
    if (!manifest_body) return fail(fmt::format("Failed to fetch version manifest: {}", manifest_body.error()));
    auto manifest = parse_json(*manifest_body);
    if (!manifest) return fail(fmt::format("Failed to parse version manifest: {}", manifest.error()));
    const auto url = find_version_url(*manifest, version);
    if (!url) return fail(fmt::format("Version {} not found in manifest", version));

    auto details_body = get_body(client, *url);
    if (!details_body) return fail(fmt::format("Failed to fetch version details for {}: {}", version, details_body.error()));
    auto details = parse_json(*details_body);
    if (!details) return fail(fmt::format("Failed to parse version details for {}: {}", version, details.error()));

    std::error_code ec;
    fs::create_directories(version_dir, ec);
    if (ec) return fail(fmt::format("Failed to create version directory for {}: {}", version, digest::io_error_text(ec)));

    if (!path_exists(json_path)) {
        if (auto written = store_file::replace(json_path, to_pretty(*details), 0644); !written) {
            return fail(fmt::format("Failed to write version JSON for {}: {}", version, written.error()));
        }
    }

    if (!path_exists(jar_path)) {
        if (const auto jar_url = client_member(*details, "url")) {
            auto jar = get_body(client, *jar_url);
            if (!jar) return fail(fmt::format("Failed to download client JAR for {}: {}", version, jar.error()));
            if (const auto sha1 = client_member(*details, "sha1")) {
                const auto actual = digest::hex_digest(digest::Algorithm::Sha1, *jar);
                if (!digest::hex_equal(actual, *sha1)) {
                    return fail(fmt::format("Client JAR for {} does not match its SHA-1 (expected {}, got {})", version,
                                            *sha1, actual));
                }
            }
            if (auto written = store_file::replace(jar_path, *jar, 0644); !written) {
                return fail(fmt::format("Failed to write client JAR for {}: {}", version, written.error()));
            }
        }
    }

    logging::info(kModsTarget, "Downloaded vanilla version {}", version);
    return {};
}

}  // namespace orvalis::commands::mods
