// The game vendor's published version metadata, as far as the launcher
// reads it: the version manifest, one version's description, and the asset
// index. Each record reads from a JSON object or an array of its field
// values, skips keys it does not model, and is written with every key in
// declaration order (absent optional fields as null).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.hpp"
#include "util/json_reader.hpp"

namespace orvalis::minecraft::version {

struct LatestVersions {
    std::string release;
    std::string snapshot;

    static constexpr std::string_view json_name = "LatestVersions";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("release", &LatestVersions::release),
                               jr::field("snapshot", &LatestVersions::snapshot));
    }
    bool operator==(const LatestVersions&) const = default;
};

struct VersionInfo {
    std::string id;
    std::string type;
    std::string url;
    std::string time;
    std::string release_time;

    static constexpr std::string_view json_name = "VersionInfo";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("id", &VersionInfo::id), jr::field("type", &VersionInfo::type),
                               jr::field("url", &VersionInfo::url), jr::field("time", &VersionInfo::time),
                               jr::field("releaseTime", &VersionInfo::release_time));
    }
    bool operator==(const VersionInfo&) const = default;
};

struct VersionManifest {
    LatestVersions latest;
    std::vector<VersionInfo> versions;

    static constexpr std::string_view json_name = "VersionManifest";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("latest", &VersionManifest::latest),
                               jr::field("versions", &VersionManifest::versions));
    }
    bool operator==(const VersionManifest&) const = default;
};

struct Arguments {
    std::vector<Json> game;
    std::vector<Json> jvm;

    static constexpr std::string_view json_name = "Arguments";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("game", &Arguments::game), jr::field("jvm", &Arguments::jvm));
    }
    bool operator==(const Arguments&) const = default;
};

struct DownloadInfo {
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;

    static constexpr std::string_view json_name = "DownloadInfo";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("sha1", &DownloadInfo::sha1), jr::field("size", &DownloadInfo::size),
                               jr::field("url", &DownloadInfo::url));
    }
    bool operator==(const DownloadInfo&) const = default;
};

struct Downloads {
    DownloadInfo client;
    std::optional<DownloadInfo> server;

    static constexpr std::string_view json_name = "Downloads";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("client", &Downloads::client), jr::field("server", &Downloads::server));
    }
    bool operator==(const Downloads&) const = default;
};

struct AssetIndex {
    std::string id;
    std::string sha1;
    std::uint64_t size = 0;
    std::uint64_t total_size = 0;
    std::string url;

    static constexpr std::string_view json_name = "AssetIndex";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("id", &AssetIndex::id), jr::field("sha1", &AssetIndex::sha1),
                               jr::field("size", &AssetIndex::size), jr::field("totalSize", &AssetIndex::total_size),
                               jr::field("url", &AssetIndex::url));
    }
    bool operator==(const AssetIndex&) const = default;
};

struct JavaVersion {
    std::string component;
    std::uint32_t major_version = 0;

    static constexpr std::string_view json_name = "JavaVersion";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("component", &JavaVersion::component),
                               jr::field("majorVersion", &JavaVersion::major_version));
    }
    bool operator==(const JavaVersion&) const = default;
};

struct Artifact {
    std::string path;
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;

    static constexpr std::string_view json_name = "Artifact";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("path", &Artifact::path), jr::field("sha1", &Artifact::sha1),
                               jr::field("size", &Artifact::size), jr::field("url", &Artifact::url));
    }
    bool operator==(const Artifact&) const = default;
};

struct LibraryDownloads {
    std::optional<Artifact> artifact;
    std::optional<std::unordered_map<std::string, Artifact>> classifiers;

    static constexpr std::string_view json_name = "LibraryDownloads";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("artifact", &LibraryDownloads::artifact),
                               jr::field("classifiers", &LibraryDownloads::classifiers));
    }
    bool operator==(const LibraryDownloads&) const = default;
};

struct OsRule {
    std::optional<std::string> name;
    std::optional<std::string> arch;

    static constexpr std::string_view json_name = "OsRule";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("name", &OsRule::name), jr::field("arch", &OsRule::arch));
    }
    bool operator==(const OsRule&) const = default;
};

struct Rule {
    std::string action;
    std::optional<OsRule> os;

    static constexpr std::string_view json_name = "Rule";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("action", &Rule::action), jr::field("os", &Rule::os));
    }
    bool operator==(const Rule&) const = default;
};

struct Library {
    std::string name;
    std::optional<LibraryDownloads> downloads;
    std::optional<std::vector<Rule>> rules;
    std::optional<std::unordered_map<std::string, std::string>> natives;

    static constexpr std::string_view json_name = "Library";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("name", &Library::name), jr::field("downloads", &Library::downloads),
                               jr::field("rules", &Library::rules), jr::field("natives", &Library::natives));
    }
    bool operator==(const Library&) const = default;

    // Whether the library applies on the system of `row`: the last rule whose
    // OS matches (or that names no OS) decides; no rules means allowed.
    bool is_allowed(const platform::PlatformRow& row = platform::current()) const;
    // The classifier of the library's native files on that system, if any
    // (returned as stored, placeholders such as "${arch}" included).
    std::optional<std::string> get_native_classifier(const platform::PlatformRow& row = platform::current()) const;
};

// The game's logging configuration ("logging" -> "client"): a log4j
// configuration file and the JVM option that names it ("${path}" stands for
// the file).
struct LoggingFile {
    std::string id;
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;

    static constexpr std::string_view json_name = "LoggingFile";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("id", &LoggingFile::id), jr::field("sha1", &LoggingFile::sha1),
                               jr::field("size", &LoggingFile::size), jr::field("url", &LoggingFile::url));
    }
    bool operator==(const LoggingFile&) const = default;
};

struct LoggingConfig {
    std::string argument;
    LoggingFile file;
    std::optional<std::string> type;

    static constexpr std::string_view json_name = "LoggingConfig";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("argument", &LoggingConfig::argument),
                               jr::field("file", &LoggingConfig::file), jr::field("type", &LoggingConfig::type));
    }
    bool operator==(const LoggingConfig&) const = default;
};

struct Logging {
    std::optional<LoggingConfig> client;

    static constexpr std::string_view json_name = "Logging";
    static constexpr auto json_fields() { return std::make_tuple(jr::field("client", &Logging::client)); }
    bool operator==(const Logging&) const = default;
};

struct VersionDetails {
    std::string id;
    std::string type;
    std::string main_class;
    std::optional<std::string> minecraft_arguments;
    std::optional<Arguments> arguments;
    std::vector<Library> libraries;
    Downloads downloads;
    AssetIndex asset_index;
    std::string assets;
    std::optional<JavaVersion> java_version;
    // Read from and written to the object form only, after the ten keys
    // above (left out when absent), so the array form and the files of
    // descriptions without one stay as they were.
    std::optional<Logging> logging;

    // The client's logging configuration, when the description names one.
    const LoggingConfig* logging_client() const { return logging && logging->client ? &*logging->client : nullptr; }

    static std::optional<std::string> no_text() { return std::nullopt; }
    static std::optional<JavaVersion> no_java() { return std::nullopt; }

    static constexpr std::string_view json_name = "VersionDetails";
    static constexpr auto json_fields() {
        return std::make_tuple(
            jr::field("id", &VersionDetails::id), jr::field("type", &VersionDetails::type),
            jr::field("mainClass", &VersionDetails::main_class),
            jr::field_or("minecraftArguments", &VersionDetails::minecraft_arguments, &VersionDetails::no_text),
            jr::field("arguments", &VersionDetails::arguments), jr::field("libraries", &VersionDetails::libraries),
            jr::field("downloads", &VersionDetails::downloads),
            jr::field("assetIndex", &VersionDetails::asset_index), jr::field("assets", &VersionDetails::assets),
            jr::field_or("javaVersion", &VersionDetails::java_version, &VersionDetails::no_java));
    }
    bool operator==(const VersionDetails&) const = default;
};

struct AssetObject {
    std::string hash;
    std::uint64_t size = 0;

    static constexpr std::string_view json_name = "AssetObject";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("hash", &AssetObject::hash), jr::field("size", &AssetObject::size));
    }
    bool operator==(const AssetObject&) const = default;
};

struct AssetIndexFile {
    std::unordered_map<std::string, AssetObject> objects;

    static constexpr std::string_view json_name = "AssetIndexFile";
    static constexpr auto json_fields() { return std::make_tuple(jr::field("objects", &AssetIndexFile::objects)); }
};

Result<VersionManifest> read_manifest(std::string_view text);
Result<VersionDetails> read_version_details(std::string_view text);
// The same from a parsed document. A "logging" value that does not read as
// the record is left out (some loaders write a partial one).
Result<VersionDetails> read_version_details_node(const jr::Node& node);
// "logging" of a description held as a generic value, when it reads.
std::optional<Logging> read_logging(const Json& description);
Result<AssetIndexFile> read_asset_index(std::string_view text);

// The manifest as the page receives it: compact, the modelled keys only.
std::string write_manifest_compact(const VersionManifest& manifest);
// The content of a saved version file: two-space pretty form.
std::string write_version_details(const VersionDetails& details);

// Reads each element of a "libraries" array value as a Library; elements
// that do not read (or are neither objects nor arrays) are skipped.
std::vector<Library> read_libraries_lenient(const Json& libraries);

}  // namespace orvalis::minecraft::version
