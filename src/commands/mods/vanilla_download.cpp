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

Result<VanillaFiles> fetch_vanilla_version(const std::string& version, const fs::path& game_dir,
                                           const net::http::HttpClient& client) {
    if (!paths::plain_component(version)) return fail(fmt::format("Version {} not found in manifest", version));
    const auto version_dir = game_dir / "versions" / version;
    const auto json_path = version_dir / (version + ".json");
    const auto jar_path = version_dir / (version + ".jar");
    VanillaFiles files;
    if (path_exists(json_path) && path_exists(jar_path)) return files;
    files.needed = true;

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
    files.description = *details;

    if (path_exists(jar_path)) return files;
    const auto jar_url = client_member(*details, "url");
    if (!jar_url) return files;
    auto jar = get_body(client, *jar_url);
    if (!jar) {
        files.client_failure = fmt::format("Failed to download client JAR for {}: {}", version, jar.error());
        return files;
    }
    if (const auto sha1 = client_member(*details, "sha1")) {
        const auto actual = digest::hex_digest(digest::Algorithm::Sha1, *jar);
        if (!digest::hex_equal(actual, *sha1)) {
            files.client_failure = fmt::format("Client JAR for {} does not match its SHA-1 (expected {}, got {})",
                                               version, *sha1, actual);
            return files;
        }
    }
    files.client = std::move(jar).value();
    return files;
}

Status store_vanilla_version(const std::string& version, const fs::path& game_dir, const VanillaFiles& files) {
    if (!files.needed) return {};
    const auto version_dir = game_dir / "versions" / version;
    std::error_code ec;
    fs::create_directories(version_dir, ec);
    if (ec) return fail(fmt::format("Failed to create version directory for {}: {}", version, digest::io_error_text(ec)));
    const auto json_path = version_dir / (version + ".json");
    if (files.description && !path_exists(json_path)) {
        if (auto written = store_file::replace(json_path, to_pretty(*files.description), 0644, false); !written) {
            return fail(fmt::format("Failed to write version JSON for {}: {}", version, written.error()));
        }
    }
    if (files.client_failure) return fail(*files.client_failure);
    const auto jar_path = version_dir / (version + ".jar");
    if (files.client && !path_exists(jar_path)) {
        if (auto written = store_file::replace(jar_path, *files.client, 0644, false); !written) {
            return fail(fmt::format("Failed to write client JAR for {}: {}", version, written.error()));
        }
    }
    logging::info(kModsTarget, "Downloaded vanilla version {}", version);
    return {};
}

Status download_vanilla_version(const std::string& version, const fs::path& game_dir,
                                const net::http::HttpClient& client) {
    auto files = fetch_vanilla_version(version, game_dir, client);
    if (!files) return files.failure();
    return store_vanilla_version(version, game_dir, *files);
}

}  // namespace orvalis::commands::mods
