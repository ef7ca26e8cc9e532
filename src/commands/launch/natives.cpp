#include "commands/launch/natives.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "commands/profiles/directories.hpp"
#include "lib/logging.hpp"
#include "util/fd.hpp"
#include "util/file_read.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/zip.hpp"

namespace orvalis::commands::launcher {
namespace {

// The marker holds "<version id>:<library count>"; anything far longer is
// not the launcher's.
constexpr std::uint64_t kMaxMarkerBytes = 4096;

using text::trim_blanks;

namespace fs = std::filesystem;
namespace dm = downloading::download_manager;
using minecraft::launch::LaunchConfig;
using minecraft::version::Artifact;
using minecraft::version::Library;

constexpr std::string_view kLogTarget = "orvalis_lib::commands::launcher";
constexpr std::uint32_t kNativesConcurrency = 16;
constexpr std::string_view kNativeSuffixes[] = {".so", ".dll", ".dylib", ".jnilib"};

// Held around each marker check and extraction. The natives directory of a
// Minecraft version is shared by every profile of that version, so two
// launches starting together must not empty it under each other.
std::mutex NATIVES_EXTRACTION_LOCK;

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string errno_text(int code) { return std::generic_category().message(code); }

std::string quoted(const fs::path& path) { return paths::quoted_path(path); }

// ["a", "b"]: names in double quotes with escapes, as log lines list them.
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += paths::quoted_path(fs::path(names[i]));
    }
    return out + "]";
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The classifier artifact a library names for this system, if its
// description carries one.
std::optional<std::pair<std::string, const Artifact*>> classifier_artifact(const Library& lib,
                                                                          const platform::PlatformRow& row) {
    auto classifier = lib.get_native_classifier(row);
    if (!classifier) return std::nullopt;
    std::string expanded = expand_arch(*classifier);
    const Artifact* artifact = nullptr;
    if (lib.downloads && lib.downloads->classifiers) {
        auto it = lib.downloads->classifiers->find(expanded);
        if (it != lib.downloads->classifiers->end()) artifact = &it->second;
    }
    return std::make_pair(std::move(expanded), artifact);
}

// Unpacks one native JAR for extract_natives and answers the files written
// (0 when the JAR is missing or broken: those are logged, never fatal).
std::size_t unpack_logged(const Library& lib, const fs::path& library_root, const std::string& artifact_path,
                          const fs::path& natives_dir, bool modern) {
    auto jar = paths::contained_join(library_root, artifact_path);
    if (!jar) {
        logging::warn(kLogTarget, "Failed to extract {}: {}", lib.name, jar.error());
        return 0;
    }
    const bool present = path_exists(*jar);
    logging::debug(kLogTarget,
                   fmt::runtime(modern ? "Modern native JAR: {} (exists: {})" : "Native JAR path: {} (exists: {})"),
                   quoted(*jar), present);
    if (!present) {
        logging::warn(kLogTarget, fmt::runtime(modern ? "Modern native JAR not found: {}" : "Native JAR not found: {}"),
                      quoted(*jar));
        return 0;
    }
    auto count = extract_native_jar(*jar, natives_dir);
    if (!count) {
        logging::warn(kLogTarget, "Failed to extract {}: {}", lib.name, count.error());
        return 0;
    }
    logging::info(kLogTarget,
                  fmt::runtime(modern ? "Extracted {} files from {} (modern format)" : "Extracted {} files from {}"),
                  *count, lib.name);
    return *count;
}

}  // namespace

std::string expand_arch(std::string classifier) {
    constexpr std::string_view placeholder = "${arch}";
    for (auto at = classifier.find(placeholder); at != std::string::npos; at = classifier.find(placeholder, at + 2)) {
        classifier.replace(at, placeholder.size(), "64");
    }
    return classifier;
}

std::vector<dm::DownloadItem> missing_native_jars(const LaunchConfig& config, const platform::PlatformRow& row) {
    std::vector<dm::DownloadItem> items;
    const auto library_root = config.library_root();
    for (const auto& lib : config.version_details.libraries) {
        if (!lib.is_allowed(row)) continue;
        auto found = classifier_artifact(lib, row);
        if (!found || !found->second) continue;
        const Artifact& artifact = *found->second;
        auto destination = paths::contained_join(library_root, artifact.path);
        if (!destination) {
            logging::warn(kLogTarget, "Skipping native JAR of {}: {}", lib.name, destination.error());
            continue;
        }
        if (path_exists(*destination)) continue;
        dm::DownloadItem item;
        item.url = artifact.url;
        item.destination = *destination;
        item.name = lib.name + " (" + found->first + ")";
        item.expected_size = artifact.size;
        if (!artifact.sha1.empty()) item.expected_sha1 = artifact.sha1;
        items.push_back(std::move(item));
    }
    return items;
}

Status download_missing_natives(const LaunchConfig& config, const platform::PlatformRow& row,
                                downloading::Effects effects) {
    auto items = missing_native_jars(config, row);
    if (items.empty()) {
        logging::debug(kLogTarget, "All native JARs already present, skipping download");
        return {};
    }
    logging::info(kLogTarget, "Downloading {} missing native JARs", items.size());
    auto manager = dm::DownloadManager::create(dm::DownloadConfig::standard(kNativesConcurrency), std::move(effects));
    if (!manager) return fail("Failed to create download manager for natives: " + manager.error());

    auto summary = manager->download_all(items, [](const dm::BatchProgress&) {});
    if (!summary.failures.empty()) {
        std::string names;
        for (const auto& failure : summary.failures) {
            if (!names.empty()) names += ", ";
            names += failure.name;
        }
        auto message = fmt::format("Failed to download {} native JARs: {}", summary.failures.size(), names);
        logging::error(kLogTarget, "{}", message);
        for (const auto& failure : summary.failures) {
            logging::error(kLogTarget, "  Native '{}': {}", failure.name, failure.error);
        }
        return fail(std::move(message));
    }
    logging::info(kLogTarget, "Natives downloaded: {} succeeded", summary.succeeded);
    return {};
}

std::string natives_marker_text(const LaunchConfig& config) {
    return config.version_id + ":" + std::to_string(config.version_details.libraries.size());
}

Status extract_natives_if_needed(const LaunchConfig& config, const fs::path& natives_dir,
                                 const platform::PlatformRow& row) {
    std::lock_guard lock(NATIVES_EXTRACTION_LOCK);
    const auto expected = natives_marker_text(config);
    const auto marker = natives_dir / kNativesMarker;
    if (path_exists(marker)) {
        // Anything but the small file the launcher wrote (a link, a FIFO, a
        // huge file) means extracting again, which writes the marker anew.
        auto text = file_read::read_all(marker, kMaxMarkerBytes, file_read::Links::Refuse);
        if (text && trim_blanks(*text) == expected) {
            logging::info(kLogTarget, "Natives already extracted, skipping (cached)");
            return {};
        }
    }
    logging::info(kLogTarget, "Extracting natives (marker missing or version changed)");
    if (auto extracted = extract_natives(config, natives_dir, row); !extracted) return extracted;
    {
        // A marker that cannot be written only means extracting again next time.
        std::ofstream out(marker, std::ios::binary | std::ios::trunc);
        out << expected;
    }
    logging::info(kLogTarget, "Natives extraction complete");
    return {};
}

Status extract_natives(const LaunchConfig& config, const fs::path& natives_dir, const platform::PlatformRow& row) {
    std::error_code ec;
    if (path_exists(natives_dir)) fs::remove_all(natives_dir, ec);  // a leftover shows up when creating
    ec.clear();
    fs::create_directories(natives_dir, ec);
    if (ec) return fail("Failed to create natives directory: " + ec.message());

    logging::info(kLogTarget, "Extracting natives to: {}", quoted(natives_dir));
    const auto library_root = config.library_root();
    const std::string modern_marker = "-natives-" + std::string(row.short_name);
    std::size_t total = 0;

    for (const auto& lib : config.version_details.libraries) {
        if (!lib.is_allowed(row)) continue;

        if (auto found = classifier_artifact(lib, row)) {
            const auto& [classifier, artifact] = *found;
            logging::debug(kLogTarget, "Looking for native classifier '{}' in library '{}'", classifier, lib.name);
            if (lib.downloads && lib.downloads->classifiers) {
                if (artifact) {
                    total += unpack_logged(lib, library_root, artifact->path, natives_dir, false);
                } else {
                    std::vector<std::string> keys;
                    for (const auto& [key, value] : *lib.downloads->classifiers) keys.push_back(key);
                    std::sort(keys.begin(), keys.end());
                    logging::debug(kLogTarget, "Classifier '{}' not found in classifiers: {}", classifier,
                                   quoted_list(keys));
                }
            }
        }

        if (lib.downloads && lib.downloads->artifact &&
            lib.downloads->artifact->path.find(modern_marker) != std::string::npos) {
            total += unpack_logged(lib, library_root, lib.downloads->artifact->path, natives_dir, true);
        }
    }

    logging::info(kLogTarget, "Native extraction complete. Total files extracted: {}", total);
    std::vector<std::string> names;
    ec.clear();
    fs::directory_iterator it(natives_dir, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            names.push_back(path_text(it->path().filename()));
        }
        logging::info(kLogTarget, "Natives directory contents: {}", quoted_list(names));
    }
    if (total == 0) logging::warn(kLogTarget, "No native libraries were extracted! This may cause LWJGL to fail.");
    return {};
}

bool is_native_entry(std::string_view name) {
    if (name.empty() || name.back() == '/') return false;
    if (name.substr(0, 9) == "META-INF/") return false;
    if (!zip::is_safe_entry_name(name)) return false;
    return std::any_of(std::begin(kNativeSuffixes), std::end(kNativeSuffixes),
                       [&](std::string_view suffix) { return ends_with(name, suffix); });
}

Result<std::size_t> extract_native_jar(const fs::path& jar, const fs::path& natives_dir) {
    if (auto readable = zip::check_readable(jar); !readable) return fail("Failed to open JAR: " + readable.error());
    auto reader = zip::ZipReader::open(jar);
    if (!reader) return fail("Failed to read JAR as ZIP: " + reader.error());

    std::size_t count = 0;
    for (;;) {
        auto next = reader->next();
        if (!next) return fail("Failed to read ZIP entry: " + next.error());
        if (!*next) break;
        const zip::Entry& entry = **next;
        if (entry.type != zip::Entry::Type::File || !is_native_entry(entry.name)) {
            if (entry.type == zip::Entry::Type::File && !zip::is_safe_entry_name(entry.name)) {
                logging::warn(kLogTarget, "Refusing unsafe entry {} in {}", quoted(fs::path(entry.name)), quoted(jar));
            }
            continue;
        }
        // Natives sit flat in the directory: only the last component counts.
        std::string_view name = entry.name;
        if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
        const std::string file_name = path_text(fs::path(std::string(name)));
        auto plain = paths::plain_component(file_name);
        if (!plain) {
            logging::warn(kLogTarget, "Refusing unsafe entry {} in {}", quoted(fs::path(entry.name)), quoted(jar));
            continue;
        }
        const auto target = natives_dir / *plain;

        const mode_t mode = entry.permissions ? entry.permissions : 0644;
        fdio::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out.valid()) return fail("Failed to create file " + quoted(target) + ": " + errno_text(errno));

        auto copied = reader->copy_data([&](const char* data, std::size_t size) -> Status {
            if (int code = fdio::write_all(out.get(), std::string_view(data, size)); code != 0) {
                return fail(errno_text(code));
            }
            return {};
        });
        if (!copied) return fail("Failed to write file " + quoted(target) + ": " + copied.error());
        logging::debug(kLogTarget, "Extracted: {}", file_name);
        ++count;
    }
    return count;
}

}  // namespace orvalis::commands::launcher
