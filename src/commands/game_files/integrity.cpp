// The integrity check and repair of an installed game version.
#include "commands/game_files/integrity.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "commands/profiles/directories.hpp"
#include "commands/game_files/downloader.hpp"
#include "commands/game_files/version_merge.hpp"
#include "downloading/robust_downloader.hpp"
#include "lib/logging.hpp"
#include "lib/registry.hpp"
#include "minecraft/assets.hpp"
#include "minecraft/version.hpp"
#include "util/digest.hpp"
#include "util/json_reader.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace orvalis::commands::downloader {

namespace fs = std::filesystem;
using downloading::robust_downloader::compute_sha1;
using downloading::robust_downloader::ExpectedHash;
using downloading::robust_downloader::RobustDownloadConfig;
using downloading::robust_downloader::RobustDownloader;
using minecraft::version::Library;
using minecraft::version::VersionDetails;

namespace {

constexpr std::string_view kMismatchPrefix = "SHA1 mismatch";

// The size the file system reports for a location (following links), or
// nothing when its metadata cannot be read. A directory has a size too.
std::optional<std::uint64_t> metadata_size(const char* path) {
    struct stat st{};
    if (::stat(path, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}
std::optional<std::uint64_t> metadata_size(const fs::path& path) { return metadata_size(path.c_str()); }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A whole file as UTF-8 text, or the I/O error as the launcher shows it.
Result<std::string> read_text_file(const fs::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(digest::io_error_text(std::error_code(errno ? errno : EIO, std::generic_category())));
    std::string text;
    char buffer[65536];
    for (;;) {
        errno = 0;
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        if (n < sizeof buffer) {
            if (std::ferror(file.get())) {
                return fail(digest::io_error_text(std::error_code(errno ? errno : EIO, std::generic_category())));
            }
            break;
        }
    }
    if (!utf8::valid(text)) return fail("stream did not contain valid UTF-8");
    return text;
}

// "versions/<dir>/<file>" as the report and the log show it.
std::string version_file_text(std::string_view dir, std::string_view file) {
    return fmt::format("versions/{}/{}", dir, file);
}

// The parent a description names in "inheritsFrom", when that is a string.
std::optional<std::string> inherits_from(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find("inheritsFrom");
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A version's own description file, read and parsed but not yet typed.
struct DescriptionFile {
    jr::Node node;
    Json value;
    std::optional<std::string> parent;
};

Result<DescriptionFile> read_description_file(const fs::path& path) {
    auto text = read_text_file(path);
    if (!text) return fail(fmt::format("Failed to read version JSON: {}", text.error()));
    auto node = jr::parse(*text);
    if (!node) return fail(fmt::format("Failed to parse version JSON: {}", node.error()));
    DescriptionFile file;
    file.value = node->to_json();
    file.node = std::move(node).value();
    file.parent = inherits_from(file.value);
    return file;
}

Result<VersionDetails> read_parent_details(const fs::path& path) {
    auto text = read_text_file(path);
    if (!text) return fail(fmt::format("Failed to read parent version JSON: {}", text.error()));
    auto details = minecraft::version::read_version_details(*text);
    if (!details) return fail(fmt::format("Failed to parse parent version JSON: {}", details.error()));
    return std::move(details).value();
}

// The description the check walks: the version's own, or for a version that
// inherits, its parent's with the id of the version and the child's
// libraries after the parent's (no shadowing: every listed file is checked).
struct CheckedVersion {
    VersionDetails details;
    std::optional<std::string> parent;
};

Result<CheckedVersion> load_checked_version(const fs::path& game_dir, const std::string& version_id) {
    const std::string not_installed = fmt::format("Version {} is not installed (no version JSON found)", version_id);
    // The id names a directory and a file: anything but one plain name names
    // no installed version.
    if (!paths::plain_component(version_id)) return fail(not_installed);
    const fs::path own = version_dir(game_dir, version_id) / (version_id + ".json");
    if (!metadata_size(own)) return fail(not_installed);

    auto file = read_description_file(own);
    if (!file) return file.failure();

    CheckedVersion checked;
    if (file->parent) {
        const std::string& parent_id = *file->parent;
        const std::string not_found =
            fmt::format("Parent version {} not found for Fabric version {}", parent_id, version_id);
        if (!paths::plain_component(parent_id)) return fail(not_found);
        const fs::path parent_file = version_dir(game_dir, parent_id) / (parent_id + ".json");
        if (!metadata_size(parent_file)) return fail(not_found);
        auto parent = read_parent_details(parent_file);
        if (!parent) return parent.failure();
        checked.details = std::move(parent).value();
        checked.details.id = version_id;
        const auto libraries = file->value.find("libraries");
        if (libraries != file->value.end() && libraries->is_array()) {
            for (auto& library : minecraft::version::read_libraries_lenient(*libraries)) {
                checked.details.libraries.push_back(std::move(library));
            }
        }
        checked.parent = parent_id;
        return checked;
    }

    auto details = minecraft::version::read_version_details_node(file->node);
    if (!details) return fail(fmt::format("Failed to parse version JSON: {}", details.error()));
    checked.details = std::move(details).value();
    return checked;
}

// Where an asset object lives: objects/HH/HASH. A hash that is not one plain
// name starting with two ASCII letters or digits names no object file.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool names_object_file(std::string_view hash) {
    return hash.size() >= 2 && is_ascii_alnum(hash[0]) && is_ascii_alnum(hash[1]) && paths::plain_component(hash);
}

// The first two characters of a hash, as far as there are any (for the
// report's path text only).
std::string_view folder_of(std::string_view hash) { return hash.substr(0, std::min<std::size_t>(2, hash.size())); }

// One check: the counters and issues as they are found.
class Check {
public:
    Check(fs::path game_dir, std::string version_id) : game_dir_(std::move(game_dir)) {
        report_.version_id = std::move(version_id);
    }

    enum class Outcome { Missing, Unreadable, Mismatch, Good };

    // The check of one file against its expected SHA-1. `location` is empty
    // when the description names a place outside its directory: such a file
    // cannot be reached and counts as missing.
    Outcome file(std::string name, std::string path_text, const std::optional<fs::path>& location,
                 const std::string& expected_sha1, std::uint64_t expected_size) {
        ++report_.total_files;
        if (!location || !metadata_size(*location)) {
            add(std::move(name), std::move(path_text), std::string(kMissingIssue), std::nullopt, expected_size);
            return Outcome::Missing;
        }
        auto actual = compute_sha1(*location);
        if (!actual) {
            add(std::move(name), std::move(path_text), fmt::format("Failed to verify: {}", actual.error()),
                metadata_size(*location), expected_size);
            return Outcome::Unreadable;
        }
        if (digest::hex_equal(*actual, expected_sha1)) {
            ++report_.verified;
            return Outcome::Good;
        }
        add(std::move(name), std::move(path_text),
            fmt::format("SHA1 mismatch (expected: {}, got: {})", expected_sha1, *actual), metadata_size(*location),
            expected_size);
        return Outcome::Mismatch;
    }

    void client_jar(const CheckedVersion& version) {
        const VersionDetails& details = version.details;
        // A version that inherits runs its parent's JAR.
        const std::string dir = version.parent.value_or(report_.version_id);
        const std::string file_id = version.parent.value_or(details.id);
        const std::string path_text = version_file_text(dir, file_id + ".jar");
        std::optional<fs::path> location;
        if (paths::plain_component(file_id)) {
            location = version_dir(game_dir_, dir) / (file_id + ".jar");
        } else {
            logging::warn(kLogTarget, "Client JAR {:?} lies outside the versions directory; counted as missing",
                          path_text);
        }
        const auto& client = details.downloads.client;
        file(details.id + ".jar", path_text, location, client.sha1, client.size);
    }

    void libraries(const VersionDetails& details) {
        const fs::path libraries_dir = game_dir_ / "libraries";
        for (const Library& library : details.libraries) {
            if (!library.is_allowed() || !library.downloads) continue;
            if (const auto& artifact = library.downloads->artifact) {
                file(library.name, artifact->path, library_location(libraries_dir, artifact->path), artifact->sha1,
                     artifact->size);
            }
            const auto& classifiers = library.downloads->classifiers;
            if (!classifiers || classifiers->empty()) continue;
            const auto classifier = library.get_native_classifier();
            if (!classifier) continue;
            const auto native = classifiers->find(*classifier);
            if (native == classifiers->end()) continue;
            const auto& artifact = native->second;
            file(fmt::format("{} (native: {})", library.name, *classifier), artifact.path,
                 library_location(libraries_dir, artifact.path), artifact.sha1, artifact.size);
        }
    }

    // The asset index, then (when it could be read) the asset objects.
    void assets(const VersionDetails& details) {
        const auto& index = details.asset_index;
        const std::string path_text = fmt::format("assets/indexes/{}.json", index.id);
        const minecraft::assets::AssetManager manager(game_dir_);
        std::optional<fs::path> location;
        if (paths::plain_component(index.id)) {
            location = manager.get_indexes_dir() / (index.id + ".json");
        } else {
            logging::warn(kLogTarget, "Asset index {:?} lies outside the indexes directory; counted as missing",
                          path_text);
        }
        if (file(fmt::format("Asset index ({})", index.id), path_text, location, index.sha1, index.size) ==
            Outcome::Missing) {
            return;
        }
        auto text = read_text_file(*location);
        if (!text) return;
        auto objects = read_asset_entries(*text);
        if (!objects) return;
        asset_objects(*objects, manager.get_objects_dir());
    }

    // The game's logging configuration, like the asset index.
    void log_config(const VersionDetails& details) {
        const auto* client = details.logging_client();
        if (!client) return;
        const auto& config = client->file;
        const std::string path_text = fmt::format("assets/log_configs/{}", config.id);
        std::optional<fs::path> location;
        if (auto path = minecraft::assets::log_config_path(game_dir_, config.id)) {
            location = std::move(path).value();
        } else {
            logging::warn(kLogTarget, "Logging configuration {:?} lies outside its directory; counted as missing",
                          path_text);
        }
        file(fmt::format("Logging configuration ({})", config.id), path_text, location, config.sha1, config.size);
    }

    IntegrityReport finish() {
        for (const auto& issue : report_.issues) {
            if (issue.issue == kMissingIssue || issue.issue.find("missing") != std::string::npos) ++report_.missing;
            if (issue.issue.find(kMismatchPrefix) != std::string::npos) ++report_.corrupted;
        }
        report_.is_playable = true;
        for (const auto& issue : report_.issues) {
            if (issue.issue != kMissingIssue) continue;
            const bool client_jar = issue.name.ends_with(".jar") && issue.name.find(loaded_id_) != std::string::npos;
            const bool library = issue.path.starts_with("libraries/") ||
                                 (!issue.path.starts_with("assets/") && !issue.path.starts_with("versions/"));
            if (client_jar || library) report_.is_playable = false;
        }
        logging::info(kLogTarget, "Integrity check for {}: {}/{} verified, {} missing, {} corrupted, playable: {}",
                      report_.version_id, report_.verified, report_.total_files, report_.missing, report_.corrupted,
                      report_.is_playable);
        report_.repaired = 0;
        return std::move(report_);
    }

    void set_loaded_id(std::string id) { loaded_id_ = std::move(id); }

private:
    void add(std::string name, std::string path, std::string issue, std::optional<std::uint64_t> actual,
             std::optional<std::uint64_t> expected) {
        report_.issues.push_back({std::move(name), std::move(path), std::move(issue), actual, expected});
    }

    static std::optional<fs::path> library_location(const fs::path& libraries_dir, const std::string& path) {
        auto location = paths::contained_join(libraries_dir, path);
        if (location) return std::move(location).value();
        logging::warn(kLogTarget, "Library file {:?} lies outside the libraries directory; counted as missing: {}", path,
                      location.error());
        return std::nullopt;
    }

    // Every object is looked up; every k-th (k = n / s) is hashed, s at most.
    void asset_objects(const AssetEntries& objects, const fs::path& objects_dir) {
        const std::size_t n = objects.size();
        const std::size_t sample = std::min(n, kAssetSampleSize);
        const std::size_t step = n == 0 ? 1 : n / sample;
        std::size_t position = 0, missing = 0, hashed = 0, hash_verified = 0;

        // Object paths are built in one buffer: the objects directory, "/",
        // then "HH/HASH" replaced for each object.
        std::string location = objects_dir.native();
        location += '/';
        const std::size_t prefix = location.size();

        for (const auto& [name, object] : objects) {
            const std::string& hash = object.hash;
            ++report_.total_files;
            std::optional<std::uint64_t> size;
            if (names_object_file(hash)) {
                location.resize(prefix);
                location.append(hash, 0, 2);
                location += '/';
                location += hash;
                size = metadata_size(location.c_str());
            }
            if (!size) {
                ++missing;
                if (missing <= kListedMissingAssets) {
                    add(name, fmt::format("assets/objects/{}/{}", folder_of(hash), hash), std::string(kMissingIssue),
                        std::nullopt, object.size);
                }
            } else if (position % step == 0 && hashed < sample) {
                ++hashed;
                auto actual = compute_sha1(location);
                if (!actual || digest::hex_equal(*actual, hash)) {
                    // Only an object read to its end with other content is
                    // reported; one that cannot be read passes.
                    ++report_.verified;
                    if (actual) ++hash_verified;
                } else {
                    add(name, fmt::format("assets/objects/{}/{}", folder_of(hash), hash),
                        fmt::format("SHA1 mismatch (expected: {}, got: {})", hash, *actual),
                        metadata_size(location.c_str()), object.size);
                }
            } else {
                ++report_.verified;
            }
            ++position;
        }
        if (missing > kListedMissingAssets) {
            add(fmt::format("{} assets total missing", missing), "assets/objects/",
                fmt::format("{} asset files are missing (showing first 5 above)", missing), std::nullopt,
                std::nullopt);
        }
        logging::info(kLogTarget, "Asset integrity: {} total, {} missing, {} SHA1-verified (sample of {})", n, missing,
                      hash_verified, sample);
    }

    fs::path game_dir_;
    std::string loaded_id_;
    IntegrityReport report_;
};

// What one acted-on issue downloads again.
struct RepairDownload {
    std::string url;
    fs::path destination;
    std::string sha1;
};

// The description the repair downloads from: the version's own, or merged
// onto its parent's as the launch sees it.
struct RepairSource {
    VersionDetails merged;
    std::optional<std::string> parent;
};

Result<RepairSource> load_repair_source(const fs::path& game_dir, const std::string& version_id) {
    // The first check has passed, so the id is one plain name.
    auto file = read_description_file(version_dir(game_dir, version_id) / (version_id + ".json"));
    if (!file) return file.failure();
    RepairSource source;
    if (file->parent) {
        const std::string& parent_id = *file->parent;
        if (auto plain = paths::plain_component(parent_id); !plain) {
            return fail(fmt::format("Failed to read parent version JSON: {}", plain.error()));
        }
        auto parent = read_parent_details(version_dir(game_dir, parent_id) / (parent_id + ".json"));
        if (!parent) return parent.failure();
        source.merged = launcher::merge_version_details(std::move(parent).value(), file->value, version_id);
        source.parent = parent_id;
        return source;
    }
    auto details = minecraft::version::read_version_details_node(file->node);
    if (!details) return fail(fmt::format("Failed to parse version JSON: {}", details.error()));
    source.merged = std::move(details).value();
    return source;
}

// Which file an issue names and where it comes from; nothing when the issue
// is not one the repair acts on.
std::optional<RepairDownload> repair_download_for(const IntegrityIssue& issue, const RepairSource& source,
                                                  const fs::path& game_dir, const std::string& version_id) {
    const VersionDetails& merged = source.merged;
    if (issue.name == merged.id + ".jar" || issue.name == version_id + ".jar") {
        const std::string id = source.parent.value_or(version_id);
        const fs::path destination = version_dir(game_dir, id) / (id + ".jar");
        logging::info(kLogTarget, "Repairing client JAR: {}", paths::quoted_path(destination));
        return RepairDownload{merged.downloads.client.url, destination, merged.downloads.client.sha1};
    }
    if (issue.name.starts_with("Asset index")) {
        const auto& index = merged.asset_index;
        auto name = paths::plain_component(index.id);
        if (!name) {
            logging::warn(kLogTarget, "Not repairing asset index {:?}: {}", index.id, name.error());
            return std::nullopt;
        }
        const fs::path destination = minecraft::assets::AssetManager(game_dir).get_indexes_dir() / (*name + ".json");
        logging::info(kLogTarget, "Repairing asset index: {}", paths::quoted_path(destination));
        return RepairDownload{index.url, destination, index.sha1};
    }
    if (issue.name.starts_with("Logging configuration")) {
        const auto* client = merged.logging_client();
        if (!client) return std::nullopt;
        auto destination = minecraft::assets::log_config_path(game_dir, client->file.id);
        if (!destination) {
            logging::warn(kLogTarget, "Not repairing logging configuration {:?}: {}", client->file.id,
                          destination.error());
            return std::nullopt;
        }
        logging::info(kLogTarget, "Repairing logging configuration: {}", paths::quoted_path(*destination));
        std::error_code ignored;
        fs::create_directories(destination->parent_path(), ignored);
        return RepairDownload{client->file.url, std::move(destination).value(), client->file.sha1};
    }
    for (const Library& library : merged.libraries) {
        if (!library.downloads || !library.downloads->artifact) continue;
        const auto& artifact = *library.downloads->artifact;
        if (artifact.path != issue.path) continue;
        auto destination = paths::contained_join(game_dir / "libraries", artifact.path);
        if (!destination) {
            logging::warn(kLogTarget, "Not repairing library {}: {}", library.name, destination.error());
            return std::nullopt;
        }
        logging::info(kLogTarget, "Repairing library: {} -> {}", library.name, paths::quoted_path(*destination));
        std::error_code ignored;
        fs::create_directories(destination->parent_path(), ignored);
        return RepairDownload{artifact.url, std::move(destination).value(), artifact.sha1};
    }
    return std::nullopt;
}

bool acted_on(const IntegrityIssue& issue) {
    return issue.issue == kMissingIssue || issue.issue.starts_with(kMismatchPrefix);
}

// ---------------------------------------------------------------------------
// Asset index reading for the check.
//
// An index lists thousands of objects and the check only looks each one up,
// so a general JSON reader would cost more than the look-ups. The shape the
// vendor writes ({"objects": {name: {"hash": text, "size": unsigned}}}, with
// at most plain values under other keys, and strings without escapes or
// non-ASCII bytes) is scanned directly in the file's order. Anything else (a
// record in array form, a repeated key, a missing field, a value of another
// type, an escape, a syntax error) is handed to the strict record reader,
// which decides exactly as everywhere else.
class AssetIndexScanner {
public:
    explicit AssetIndexScanner(std::string_view text) : text_(text) {}

    // The entries, or nothing when the text is not of the plain shape.
    std::optional<AssetEntries> scan() {
        entries_.reserve(text_.size() / 96);
        if (!expect('{')) return std::nullopt;
        bool seen_objects = false;
        std::vector<std::string_view> top_keys;
        if (!peek('}')) {
            for (;;) {
                std::string_view key;
                if (!string(key) || !expect(':')) return std::nullopt;
                for (auto seen : top_keys) {
                    if (seen == key) return std::nullopt;
                }
                top_keys.push_back(key);
                if (key == "objects") {
                    seen_objects = true;
                    if (!objects()) return std::nullopt;
                } else if (!plain_value()) {
                    return std::nullopt;
                }
                if (peek(',')) continue;
                if (peek('}')) break;
                return std::nullopt;
            }
        }
        skip_space();
        if (at_ != text_.size() || !seen_objects || !distinct_names()) return std::nullopt;
        return std::move(entries_);
    }

private:
    void skip_space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    // Consumes `c` after white space, when it is there.
    bool peek(char c) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool expect(char c) { return peek(c); }

    // A string of printable ASCII without escapes.
    bool string(std::string_view& out) {
        if (!peek('"')) return false;
        const std::size_t start = at_;
        for (; at_ < text_.size(); ++at_) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                out = text_.substr(start, at_ - start);
                ++at_;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) return false;
        }
        return false;
    }
    // An unsigned integer that fits in 64 bits, written without a sign,
    // leading zeros, fraction or exponent.
    bool unsigned_number(std::uint64_t& out) {
        skip_space();
        const std::size_t start = at_;
        std::uint64_t value = 0;
        for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
            const std::uint64_t digit = static_cast<std::uint64_t>(text_[at_] - '0');
            if (value > (UINT64_MAX - digit) / 10) return false;
            value = value * 10 + digit;
        }
        const std::size_t length = at_ - start;
        if (length == 0 || (length > 1 && text_[start] == '0')) return false;
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
        out = value;
        return true;
    }
    bool literal(std::string_view word) {
        skip_space();
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    // A value under a key the index records do not model: a string, an
    // unsigned number, true, false or null.
    bool plain_value() {
        skip_space();
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '"': {
                std::string_view ignored;
                return string(ignored);
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: {
                std::uint64_t ignored = 0;
                return unsigned_number(ignored);
            }
        }
    }
    bool objects() {
        if (!expect('{')) return false;
        if (peek('}')) return true;
        for (;;) {
            std::string_view name;
            if (!string(name) || !expect(':') || !object(name)) return false;
            if (peek(',')) continue;
            return peek('}');
        }
    }
    bool object(std::string_view name) {
        if (!expect('{')) return false;
        std::string_view hash;
        std::uint64_t size = 0;
        bool has_hash = false, has_size = false;
        if (!peek('}')) {
            for (;;) {
                std::string_view key;
                if (!string(key) || !expect(':')) return false;
                if (key == "hash") {
                    if (has_hash || !string(hash)) return false;
                    has_hash = true;
                } else if (key == "size") {
                    if (has_size || !unsigned_number(size)) return false;
                    has_size = true;
                } else if (!plain_value()) {
                    return false;
                }
                if (peek(',')) continue;
                if (peek('}')) break;
                return false;
            }
        }
        if (!has_hash || !has_size) return false;
        entries_.emplace_back(std::string(name), minecraft::version::AssetObject{std::string(hash), size});
        return true;
    }
    // A name listed twice is left to the strict reader.
    bool distinct_names() const {
        std::vector<std::size_t> hashes;
        hashes.reserve(entries_.size());
        for (const auto& entry : entries_) hashes.push_back(std::hash<std::string_view>{}(entry.first));
        std::sort(hashes.begin(), hashes.end());
        return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    AssetEntries entries_;
};

}  // namespace

OJson to_json(const IntegrityIssue& issue) {
    OJson out = OJson::object();
    out["name"] = issue.name;
    out["path"] = issue.path;
    out["issue"] = issue.issue;
    out["actualSize"] = issue.actual_size ? OJson(*issue.actual_size) : OJson(nullptr);
    out["expectedSize"] = issue.expected_size ? OJson(*issue.expected_size) : OJson(nullptr);
    if (issue.repair_error) out["repairError"] = *issue.repair_error;
    return out;
}

OJson to_json(const IntegrityReport& report) {
    OJson out = OJson::object();
    out["versionId"] = report.version_id;
    out["totalFiles"] = report.total_files;
    out["verified"] = report.verified;
    out["missing"] = report.missing;
    out["corrupted"] = report.corrupted;
    out["repaired"] = report.repaired;
    OJson issues = OJson::array();
    for (const auto& issue : report.issues) issues.push_back(to_json(issue));
    out["issues"] = std::move(issues);
    out["isPlayable"] = report.is_playable;
    return out;
}

Result<AssetEntries> read_asset_entries(std::string_view text) {
    if (auto entries = AssetIndexScanner(text).scan()) return std::move(*entries);
    auto index = minecraft::version::read_asset_index(text);
    if (!index) return index.failure();
    AssetEntries entries(index->objects.begin(), index->objects.end());
    return entries;
}

Result<IntegrityReport> verify_profile_integrity(const std::string& version_id) {
    const fs::path game_dir = get_game_dir();
    auto version = load_checked_version(game_dir, version_id);
    if (!version) return version.failure();

    Check check(game_dir, version_id);
    check.set_loaded_id(version->details.id);
    check.client_jar(*version);
    check.libraries(version->details);
    check.assets(version->details);
    check.log_config(version->details);
    return check.finish();
}

Result<IntegrityReport> repair_profile_integrity(const std::string& version_id, const downloading::Effects& effects) {
    auto first = verify_profile_integrity(version_id);
    if (!first) return first.failure();
    if (first->issues.empty()) return first;

    const fs::path game_dir = get_game_dir();
    auto source = load_repair_source(game_dir, version_id);
    if (!source) return source.failure();

    auto downloader = RobustDownloader::create(RobustDownloadConfig::large_file(), effects);
    if (!downloader) return fail(fmt::format("Failed to create downloader: {}", downloader.error()));

    // A damaged file stays in place until a verified copy replaces it, so a
    // download that fails leaves the version as it was.
    std::uint32_t repaired = 0;
    std::vector<std::pair<std::string, std::string>> failures;  // issue path, why its download failed
    for (const auto& issue : first->issues) {
        if (!acted_on(issue)) continue;
        const auto download = repair_download_for(issue, *source, game_dir, version_id);
        if (!download) continue;
        auto written = downloader->download(download->url, download->destination, ExpectedHash::sha1(download->sha1),
                                            [](std::uint64_t, std::optional<std::uint64_t>, std::uint32_t) {});
        if (written) {
            ++repaired;
        } else {
            logging::warn(kLogTarget, "Could not repair {}: {}", issue.name, written.error());
            failures.emplace_back(issue.path, written.error());
        }
    }
    // The issues that are left say why their download failed.
    const auto with_causes = [&failures](IntegrityReport report) {
        for (auto& issue : report.issues) {
            for (const auto& [path, cause] : failures) {
                if (issue.path == path) issue.repair_error = cause;
            }
        }
        return report;
    };
    if (repaired == 0) return with_causes(std::move(*first));

    logging::info(kLogTarget, "Repaired {} files for version {}", repaired, version_id);
    auto second = verify_profile_integrity(version_id);
    if (!second) return second.failure();
    second->repaired = repaired;
    return with_causes(std::move(*second));
}

void register_integrity_commands() {
    lib::bind("verify_profile_integrity", [](const lib::Args& args) -> Result<OJson> {
        auto report = verify_profile_integrity(args.str(0));
        if (!report) return report.failure();
        return to_json(*report);
    });
    lib::bind("repair_profile_integrity", [](const lib::Args& args) -> Result<OJson> {
        auto report = repair_profile_integrity(args.str(0));
        if (!report) return report.failure();
        return to_json(*report);
    });
}

}  // namespace orvalis::commands::downloader
