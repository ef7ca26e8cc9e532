#include "commands/loaders/vanilla_download.hpp"

#include <fmt/format.h>


#include "commands/loaders/installer_download.hpp"
#include "lib/endpoints.hpp"
#include "lib/logging.hpp"
#include "util/clock.hpp"
#include "util/digest.hpp"
#include "util/http_status.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/store_file.hpp"
#include "util/json_parse.hpp"

namespace orvalis::commands::mods {

namespace fs = std::filesystem;

namespace {

Result<Json> parse_json(const std::string& body) {
    try {
        return orvalis::parse_json(body);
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

// The client JAR as it arrives: its SHA-1 taken on the way and its bytes
// written under a hidden temporary name in `staging_dir` (nothing is kept in
// memory, nothing lands under its real name), for the caller to put in
// place once it is checked and wanted. An error page is neither kept nor
// hashed.
struct ClientJar {
    store_file::Staged staged;
    std::string sha1;
};

Result<ClientJar> get_client_jar(const net::http::HttpClient& client, const std::string& url,
                                 const fs::path& jar_path, const fs::path& staging_dir, const std::string& version) {
    std::optional<store_file::Staged> staged;
    std::optional<std::string> write_failure;
    digest::Hasher hasher(digest::Algorithm::Sha1);
    long status = 0;
    net::http::Request request;
    request.url = url;
    net::http::StreamHandlers handlers;
    handlers.on_head = [&](const net::http::ResponseHead& head) {
        status = head.status;
        if (status < 200 || status > 299) return true;
        auto opened = store_file::Staged::open(jar_path, 0644, staging_dir);
        if (!opened) {
            write_failure = opened.error();
            return false;
        }
        staged.emplace(std::move(opened).value());
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        if (!staged) return true;
        if (auto written = staged->append(chunk); !written) {
            write_failure = written.error();
            return false;
        }
        hasher.update(chunk);
        return true;
    };
    auto head = client.stream(request, handlers);
    if (write_failure) return fail(fmt::format("Failed to write client JAR for {}: {}", version, *write_failure));
    if (!head) return fail(fmt::format("Failed to download client JAR for {}: {}", version, head.error().message));
    if (head->status < 200 || head->status > 299 || !staged) {
        return fail(fmt::format("Failed to download client JAR for {}: HTTP {}", version,
                                status_text(static_cast<int>(head->status))));
    }
    if (auto closed = staged->finish(); !closed) {
        return fail(fmt::format("Failed to write client JAR for {}: {}", version, closed.error()));
    }
    return ClientJar{std::move(*staged), hasher.finish_hex()};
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
    // The JAR is written as it arrives, beside the rest of the caller's
    // work, under a hidden name in the game directory itself (so "versions"
    // gets nothing before the caller stores the version).
    std::error_code ec;
    fs::create_directories(game_dir, ec);
    if (ec) {
        files.client_failure =
            fmt::format("Failed to write client JAR for {}: {}", version, digest::io_error_text(ec));
        return files;
    }
    // A hidden JAR of an install that was killed mid-download would
    // otherwise stay in the game directory for good.
    if (const std::size_t stale = store_file::remove_stale_temporaries(jar_path, system_clock().now(), game_dir)) {
        logging::info(kModsTarget, "Removed {} unfinished client JAR download(s) of {}", stale, version);
    }
    auto jar = get_client_jar(client, *jar_url, jar_path, game_dir, version);
    if (!jar) {
        files.client_failure = jar.error();
        return files;
    }
    if (const auto sha1 = client_member(*details, "sha1")) {
        if (!digest::hex_equal(jar->sha1, *sha1)) {
            files.client_failure = fmt::format("Client JAR for {} does not match its SHA-1 (expected {}, got {})",
                                               version, *sha1, jar->sha1);
            return files;
        }
    }
    files.client.emplace(std::move(jar->staged));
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
