// The "java-setup-progress" event and the unpacking of a runtime archive.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

#include "commands/java/java_runtime.hpp"
#include "lib/logging.hpp"
#include "util/archive_extract.hpp"
#include "util/paths.hpp"
#include "util/zip.hpp"

namespace orvalis::commands::java {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBlock = 64 * 1024;

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;

std::string archive_message(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

// A gzip decoder and tar reader over the file. Formats other than tar are
// not accepted: the publisher ships runtimes as .tar.gz only.
Result<Reader> open_tar_gz(const fs::path& file) {
    Reader reader(archive_read_new());
    if (!reader) return fail("out of memory");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), file.c_str(), kReadBlock) != ARCHIVE_OK) {
        return fail(archive_message(reader.get()));
    }
    return reader;
}

}  // namespace

OJson to_json(const JavaSetupProgress& progress) {
    OJson out = OJson::object();
    out["status"] = progress.status;
    out["stage"] = progress.stage;
    out["current"] = progress.current;
    out["total"] = progress.total;
    out["percentage"] = progress.percentage;
    out["javaVersion"] = progress.javaVersion;
    if (progress.attempt) out["attempt"] = *progress.attempt;
    return out;
}

float progress_percentage(std::uint64_t current, std::uint64_t total) {
    if (total == 0) return 0.0f;
    const float percent = static_cast<float>(current) / static_cast<float>(total) * 100.0f;
    return std::min(percent, 100.0f);
}

void emit_progress(AppHandle& app, std::string_view stage, std::string_view status, std::uint64_t current,
                   std::uint64_t total, std::string_view java_version, std::optional<std::uint32_t> attempt) {
    JavaSetupProgress progress;
    progress.status = std::string(status);
    progress.stage = std::string(stage);
    progress.current = current;
    progress.total = total;
    progress.percentage = progress_percentage(current, total);
    progress.javaVersion = std::string(java_version);
    progress.attempt = attempt;
    try {
        app.emit(std::string(kSetupProgressEvent), to_json(progress));
    } catch (...) {
        // The page missing one progress step never stops an install.
    }
}

Status extract_tar_gz(const fs::path& archive_path, const fs::path& destination, AppHandle& app,
                      std::string_view java_version, std::string_view extracting_status) {
    // libarchive reads the start of the data when it opens it, so a file
    // that opens but is no gzip tar fails there; that counts as one
    // unreadable item, as the unpacking pass reports it.
    if (auto readable = zip::check_readable(archive_path); !readable) {
        return fail("Failed to open archive: " + readable.error());
    }
    auto unpacking = open_tar_gz(archive_path);
    if (auto readable = zip::check_readable(archive_path); !readable) {
        return fail("Failed to open archive for counting: " + readable.error());
    }
    auto counting = open_tar_gz(archive_path);

    // Counting pass: every item the reader yields counts, readable or not,
    // so a damaged archive fails in the unpacking pass at the same item.
    std::uint64_t count = 0;
    while (counting) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(counting->get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        ++count;
        if (rc < ARCHIVE_WARN) break;  // nothing can be read past a broken item
    }
    if (!counting) count = 1;
    if (counting) counting->reset();
    if (!unpacking) return fail("Failed to read entry: " + unpacking.error());
    const float total = static_cast<float>(count);

    auto writer = archive_extract::SafeWriter::open(destination, {.allow_links = true});
    if (!writer) return fail("Failed to extract entry: " + writer.error());

    std::uint64_t done = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(unpacking->get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return fail("Failed to read entry: " + archive_message(unpacking->get()));

        auto written = writer->write(unpacking->get(), entry);
        if (!written) return fail("Failed to extract entry: " + written.error());
        if (*written == archive_extract::SafeWriter::Outcome::Refused) {
            const char* name = archive_entry_pathname(entry);
            logging::warn(kLogTarget, "Skipping unsafe archive entry {} in {}",
                          paths::quoted_path(fs::path(name ? name : "")), paths::quoted_path(archive_path));
        }

        ++done;
        const float share = std::min(static_cast<float>(done) / total * 100.0f, 100.0f);
        emit_progress(app, "extracting", extracting_status, static_cast<std::uint64_t>(share), 100, java_version);
    }
    if (auto finished = writer->finish(); !finished) return fail("Failed to extract entry: " + finished.error());
    return {};
}

}  // namespace orvalis::commands::java
