#include "commands/mods/vanilla_download.hpp"

#include <fmt/format.h>

#include <charconv>

#include "commands/mods/installer_download.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "util/digest.hpp"
#include "util/http_status.hpp"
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

// A client JAR is tens of megabytes; an announced length beyond this is not
// reserved up front (the body still arrives, growing as it comes).
constexpr std::uint64_t kReserveLimit = 512ull * 1024 * 1024;

// The client JAR whole in memory with its SHA-1, taken as the bytes arrive.
// The buffer is sized once from the announced length, so a large client is
// neither copied while it grows nor read a second time for its digest.
struct ClientJar {
    std::string bytes;
    std::string sha1;
};

Result<ClientJar> get_client_jar(const net::http::HttpClient& client, const std::string& url) {
    ClientJar jar;
    digest::Hasher hasher(digest::Algorithm::Sha1);
    long status = 0;
    net::http::Request request;
    request.url = url;
    net::http::StreamHandlers handlers;
    handlers.on_head = [&](const net::http::ResponseHead& head) {
        status = head.status;
        if (status < 200 || status > 299) return true;
        if (const auto length = head.header("content-length")) {
            std::uint64_t announced = 0;
            const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), announced);
            if (error == std::errc() && end == length->data() + length->size() && announced <= kReserveLimit) {
                jar.bytes.reserve(static_cast<std::size_t>(announced));
            }
        }
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        if (status < 200 || status > 299) return true;  // an error page is neither kept nor hashed
        jar.bytes.append(chunk);
        hasher.update(chunk);
        return true;
    };
    auto head = client.stream(request, handlers);
    if (!head) return fail(head.error().message);
    if (head->status < 200 || head->status > 299) {
        return fail(fmt::format("HTTP {}", status_text(static_cast<int>(head->status))));
    }
    jar.sha1 = hasher.finish_hex();
    return jar;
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
    auto jar = get_client_jar(client, *jar_url);
    if (!jar) {
        files.client_failure = fmt::format("Failed to download client JAR for {}: {}", version, jar.error());
        return files;
    }
    if (const auto sha1 = client_member(*details, "sha1")) {
        if (!digest::hex_equal(jar->sha1, *sha1)) {
            files.client_failure = fmt::format("Client JAR for {} does not match its SHA-1 (expected {}, got {})",
                                               version, *sha1, jar->sha1);
            return files;
        }
    }
    // The slow part of writing a large JAR happens here, beside the rest of
    // the caller's work, under a hidden name in the game directory itself
    // (so "versions" gets nothing before the caller stores the version);
    // the bytes leave memory at once.
    std::error_code ec;
    fs::create_directories(game_dir, ec);
    if (ec) {
        files.client_failure =
            fmt::format("Failed to write client JAR for {}: {}", version, digest::io_error_text(ec));
        return files;
    }
    auto staged = store_file::Staged::write(jar_path, jar->bytes, 0644, game_dir);
    if (!staged) {
        files.client_failure = fmt::format("Failed to write client JAR for {}: {}", version, staged.error());
        return files;
    }
    files.client.emplace(std::move(staged).value());
    return files;
}

Status store_vanilla_version(const std::string& version, const fs::path& game_dir, VanillaFiles& files) {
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
        if (auto written = files.client->commit(); !written) {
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
