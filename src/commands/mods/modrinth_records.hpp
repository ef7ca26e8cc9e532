// What the launcher takes from the mod repository's answers (Modrinth API,
// version 2): projects, versions, their files with digests, and their
// dependencies. Plain values, read strictly with the record reader (a
// missing required key, a repeated key or a wrong type fails the whole
// document) and written with every field, a missing value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/json.hpp"
#include "util/json_reader.hpp"
#include "util/result.hpp"

namespace orvalis::commands::mods {

// The release channel a version has when the repository names none.
std::string default_version_type();

struct ModrinthHashes {
    std::optional<std::string> sha1;
    std::optional<std::string> sha512;

    static constexpr std::string_view json_name = "ModrinthHashes";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("sha1", &ModrinthHashes::sha1), jr::field("sha512", &ModrinthHashes::sha512));
    }
    bool operator==(const ModrinthHashes&) const = default;
};

struct ModrinthFile {
    std::string url;
    std::string filename;
    bool primary = false;
    std::uint64_t size = 0;
    std::optional<ModrinthHashes> hashes;

    static std::optional<ModrinthHashes> no_hashes() { return std::nullopt; }
    static constexpr std::string_view json_name = "ModrinthFile";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("url", &ModrinthFile::url), jr::field("filename", &ModrinthFile::filename),
                               jr::field("primary", &ModrinthFile::primary), jr::field("size", &ModrinthFile::size),
                               jr::field_or("hashes", &ModrinthFile::hashes, &ModrinthFile::no_hashes));
    }
    bool operator==(const ModrinthFile&) const = default;
};

struct ModrinthDependency {
    std::optional<std::string> project_id;
    std::optional<std::string> version_id;
    std::string dependency_type;

    static constexpr std::string_view json_name = "ModrinthDependency";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("project_id", &ModrinthDependency::project_id),
                               jr::field("version_id", &ModrinthDependency::version_id),
                               jr::field("dependency_type", &ModrinthDependency::dependency_type));
    }
    bool operator==(const ModrinthDependency&) const = default;
};

struct ModrinthVersion {
    std::string id;
    std::string project_id;
    std::string name;
    std::string version_number;
    std::vector<std::string> game_versions;
    std::vector<std::string> loaders;
    std::vector<ModrinthFile> files;
    std::vector<ModrinthDependency> dependencies;
    std::string version_type = default_version_type();

    static std::vector<ModrinthDependency> no_dependencies() { return {}; }
    static constexpr std::string_view json_name = "ModrinthVersion";
    static constexpr auto json_fields() {
        return std::make_tuple(
            jr::field("id", &ModrinthVersion::id), jr::field("project_id", &ModrinthVersion::project_id),
            jr::field("name", &ModrinthVersion::name), jr::field("version_number", &ModrinthVersion::version_number),
            jr::field("game_versions", &ModrinthVersion::game_versions),
            jr::field("loaders", &ModrinthVersion::loaders), jr::field("files", &ModrinthVersion::files),
            jr::field_or("dependencies", &ModrinthVersion::dependencies, &ModrinthVersion::no_dependencies),
            jr::field_or("version_type", &ModrinthVersion::version_type, &default_version_type));
    }
    bool operator==(const ModrinthVersion&) const = default;
};

struct ModrinthProject {
    std::string id;
    std::string slug;
    std::string title;
    std::string description;
    std::vector<std::string> game_versions;
    std::vector<std::string> loaders;
    std::optional<std::string> icon_url;

    static constexpr std::string_view json_name = "ModrinthProject";
    static constexpr auto json_fields() {
        return std::make_tuple(jr::field("id", &ModrinthProject::id), jr::field("slug", &ModrinthProject::slug),
                               jr::field("title", &ModrinthProject::title),
                               jr::field("description", &ModrinthProject::description),
                               jr::field("game_versions", &ModrinthProject::game_versions),
                               jr::field("loaders", &ModrinthProject::loaders),
                               jr::field("icon_url", &ModrinthProject::icon_url));
    }
    bool operator==(const ModrinthProject&) const = default;
};

// Reads one record (or a list of records) from an answer's bytes or a
// file's text; the failure is the reader's message with its position.
template <class T>
Result<T> read_modrinth(std::string_view text) {
    return jr::from_text<T>(text);
}

// The written forms: compact for command results, pretty (two-space
// indentation) for the response cache file.
template <class T>
std::string compact_modrinth(const T& value) {
    return to_compact(jr::to_ojson(value));
}
template <class T>
std::string pretty_modrinth(const T& value) {
    return to_pretty(jr::to_ojson(value));
}

}  // namespace orvalis::commands::mods
