#include "util/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/archive_extract.hpp"
#include "util/paths.hpp"

namespace orvalis::zip {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

std::string archive_message(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

Entry::Type type_of(mode_t mode) {
    switch (mode & AE_IFMT) {
        case AE_IFREG: return Entry::Type::File;
        case AE_IFDIR: return Entry::Type::Directory;
        case AE_IFLNK: return Entry::Type::Symlink;
        default: return Entry::Type::Other;
    }
}

// What the archive's header says of the entry it has just read.
Entry entry_of(archive_entry* raw) {
    Entry entry;
    const char* name = archive_entry_pathname(raw);
    entry.name = name ? name : "";
    entry.type = type_of(archive_entry_filetype(raw));
    if (archive_entry_size_is_set(raw)) entry.size = static_cast<std::uint64_t>(archive_entry_size(raw));
    entry.permissions = static_cast<std::uint32_t>(archive_entry_perm(raw)) & 0777u;
    return entry;
}

}  // namespace

struct ZipReader::Impl {
    std::unique_ptr<archive, ReadFree> handle;
    bool has_entry = false;
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;
ZipReader::Impl* ZipReader::impl_for_extraction() { return impl_.get(); }

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
    auto impl = std::make_unique<Impl>();
    impl->handle.reset(archive_read_new());
    if (!impl->handle) return fail("Failed to allocate the archive reader");
    archive* a = impl->handle.get();
    archive_read_support_format_zip_seekable(a);
    if (archive_read_open_filename(a, path.c_str(), kBlockSize) != ARCHIVE_OK) return fail(archive_message(a));
    return ZipReader(std::move(impl));
}

Result<ZipReader> ZipReader::open_memory(std::string_view bytes) {
    auto impl = std::make_unique<Impl>();
    impl->handle.reset(archive_read_new());
    if (!impl->handle) return fail("Failed to allocate the archive reader");
    archive* a = impl->handle.get();
    archive_read_support_format_zip_seekable(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return fail(archive_message(a));
    return ZipReader(std::move(impl));
}

Result<std::optional<Entry>> ZipReader::next() {
    archive* a = impl_->handle.get();
    archive_entry* raw = nullptr;
    int rc = archive_read_next_header(a, &raw);
    if (rc == ARCHIVE_EOF) {
        impl_->has_entry = false;
        return std::optional<Entry>{};
    }
    // A warning (an odd extra field, say) still leaves a usable entry.
    if (rc < ARCHIVE_WARN) return fail(archive_message(a));
    Entry entry = entry_of(raw);
    impl_->has_entry = true;
    return std::optional<Entry>(std::move(entry));
}

Status ZipReader::copy_data(const Sink& sink) {
    if (!impl_->has_entry) return fail("No entry to read");
    archive* a = impl_->handle.get();
    char buffer[kBlockSize];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buffer, sizeof(buffer));
        if (n == 0) return {};
        if (n < 0) return fail(archive_message(a));
        if (auto written = sink(buffer, static_cast<std::size_t>(n)); !written) return written;
    }
}

Result<std::string> ZipReader::read_data(std::size_t limit) {
    std::string out;
    auto copied = copy_data([&](const char* data, std::size_t size) -> Status {
        if (out.size() + size > limit) return fail("Entry is larger than " + std::to_string(limit) + " bytes");
        out.append(data, size);
        return {};
    });
    if (!copied) return copied.failure();
    return out;
}

Status check_readable(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::generic_category().message(errno));
    ::close(fd);
    return {};
}

bool is_safe_entry_name(std::string_view name) { return archive_extract::is_safe_entry_name(name); }

Result<std::filesystem::path> entry_destination(const std::filesystem::path& root, std::string_view name) {
    if (!is_safe_entry_name(name)) return fail("Unsafe entry name: " + std::string(name));
    return paths::contained_join(root, name);
}

Result<std::optional<std::string>> ZipReader::read_named(std::string_view name, std::size_t limit) {
    for (;;) {
        auto entry = next();
        if (!entry) return entry.failure();
        if (!*entry) return std::optional<std::string>{};
        if ((*entry)->name != name || (*entry)->type != Entry::Type::File) continue;
        auto data = read_data(limit);
        if (!data) return data.failure();
        return std::optional<std::string>(std::move(data).value());
    }
}

namespace {

Result<std::optional<std::string>> find_entry(Result<ZipReader> reader, std::string_view name, std::size_t limit) {
    if (!reader) return reader.failure();
    return reader->read_named(name, limit);
}

}  // namespace

Result<std::optional<std::string>> read_entry(const std::filesystem::path& archive_path, std::string_view name,
                                              std::size_t limit) {
    return find_entry(ZipReader::open(archive_path), name, limit);
}

Result<std::optional<std::string>> read_entry_in_memory(std::string_view archive, std::string_view name,
                                                        std::size_t limit) {
    return find_entry(ZipReader::open_memory(archive), name, limit);
}

Result<ExtractSummary> extract_zip(const std::filesystem::path& archive_path,
                                   const std::filesystem::path& destination,
                                   const std::function<bool(const Entry&)>& wanted) {
    std::error_code ec;
    std::filesystem::create_directories(destination, ec);
    if (ec) return fail("Failed to create " + paths::quoted_path(destination) + ": " + ec.message());
    auto writer = archive_extract::SafeWriter::open(destination);
    if (!writer) return writer.failure();

    auto reader = ZipReader::open(archive_path);
    if (!reader) return reader.failure();
    archive* a = reader->impl_for_extraction()->handle.get();

    ExtractSummary summary;
    for (;;) {
        archive_entry* raw = nullptr;
        int rc = archive_read_next_header(a, &raw);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return fail(archive_message(a));
        Entry entry = entry_of(raw);
        if (wanted && !wanted(entry)) continue;
        // Archives made without Unix modes still unpack readable files.
        if (entry.permissions == 0) archive_entry_set_perm(raw, entry.type == Entry::Type::Directory ? 0755 : 0644);

        auto written = writer->write(a, raw);
        if (!written) return written.failure();
        switch (*written) {
            case archive_extract::SafeWriter::Outcome::Written:
                ++(entry.type == Entry::Type::Directory ? summary.directories : summary.files);
                break;
            case archive_extract::SafeWriter::Outcome::Refused: ++summary.refused; break;
            case archive_extract::SafeWriter::Outcome::Skipped: break;
        }
    }
    if (auto finished = writer->finish(); !finished) return finished.failure();
    return summary;
}

}  // namespace orvalis::zip
