#include "util/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

Entry::Type type_of(mode_t mode) {
    switch (mode & AE_IFMT) {
        case AE_IFREG: return Entry::Type::File;
        case AE_IFDIR: return Entry::Type::Directory;
        case AE_IFLNK: return Entry::Type::Symlink;
        default: return Entry::Type::Other;
    }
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

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
    auto impl = std::make_unique<Impl>();
    impl->handle.reset(archive_read_new());
    if (!impl->handle) return fail("Failed to allocate the archive reader");
    archive* a = impl->handle.get();
    archive_read_support_format_zip_seekable(a);
    if (archive_read_open_filename(a, path.c_str(), kBlockSize) != ARCHIVE_OK) return fail(archive_message(a));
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
    Entry entry;
    const char* name = archive_entry_pathname(raw);
    entry.name = name ? name : "";
    entry.type = type_of(archive_entry_filetype(raw));
    if (archive_entry_size_is_set(raw)) entry.size = static_cast<std::uint64_t>(archive_entry_size(raw));
    entry.permissions = static_cast<std::uint32_t>(archive_entry_perm(raw)) & 0777u;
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

bool is_safe_entry_name(std::string_view name) {
    if (name.empty()) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

Result<std::filesystem::path> entry_destination(const std::filesystem::path& root, std::string_view name) {
    if (!is_safe_entry_name(name)) return fail("Unsafe entry name: " + std::string(name));
    return paths::contained_join(root, name);
}

Result<std::optional<std::string>> read_entry(const std::filesystem::path& archive_path, std::string_view name,
                                              std::size_t limit) {
    auto reader = ZipReader::open(archive_path);
    if (!reader) return reader.failure();
    for (;;) {
        auto entry = reader->next();
        if (!entry) return entry.failure();
        if (!*entry) return std::optional<std::string>{};
        if ((*entry)->name != name || (*entry)->type != Entry::Type::File) continue;
        auto data = reader->read_data(limit);
        if (!data) return data.failure();
        return std::optional<std::string>(std::move(data).value());
    }
}

Result<ExtractSummary> extract_zip(const std::filesystem::path& archive_path,
                                   const std::filesystem::path& destination,
                                   const std::function<bool(const Entry&)>& wanted) {
    std::error_code ec;
    std::filesystem::create_directories(destination, ec);
    if (ec) return fail("Failed to create " + paths::quoted_path(destination) + ": " + ec.message());
    auto root = std::filesystem::canonical(destination, ec);
    if (ec) return fail("Failed to resolve " + paths::quoted_path(destination) + ": " + ec.message());

    auto reader = ZipReader::open(archive_path);
    if (!reader) return reader.failure();

    std::unique_ptr<archive, WriteFree> disk(archive_write_disk_new());
    if (!disk) return fail("Failed to allocate the archive writer");
    // Our own checks come first; these refuse ".." and writing through a
    // link should one of them ever be missed. Absolute names cannot be
    // refused here: every target is the absolute destination plus the name.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    ExtractSummary summary;
    for (;;) {
        auto next = reader->next();
        if (!next) return next.failure();
        if (!*next) break;
        const Entry& entry = **next;
        if (wanted && !wanted(entry)) continue;
        if (entry.type != Entry::Type::File && entry.type != Entry::Type::Directory) {
            ++summary.refused;
            continue;
        }
        auto target = entry_destination(root, entry.name);
        if (!target) {
            ++summary.refused;
            continue;
        }

        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> out(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(out.get(), target->c_str());
        const bool is_dir = entry.type == Entry::Type::Directory;
        std::uint32_t perm = entry.permissions ? entry.permissions : (is_dir ? 0755u : 0644u);
        archive_entry_set_filetype(out.get(), is_dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(out.get(), perm & 0777u);
        if (!is_dir && entry.size) archive_entry_set_size(out.get(), static_cast<la_int64_t>(*entry.size));

        if (archive_write_header(disk.get(), out.get()) < ARCHIVE_WARN) {
            return fail("Failed to create " + paths::quoted_path(*target) + ": " + archive_message(disk.get()));
        }
        if (!is_dir) {
            auto copied = reader->copy_data([&](const char* data, std::size_t size) -> Status {
                if (archive_write_data(disk.get(), data, size) < 0) {
                    return fail("Failed to write " + paths::quoted_path(*target) + ": " +
                                archive_message(disk.get()));
                }
                return {};
            });
            if (!copied) return copied.failure();
        }
        if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) {
            return fail("Failed to finish " + paths::quoted_path(*target) + ": " + archive_message(disk.get()));
        }
        ++(is_dir ? summary.directories : summary.files);
    }
    if (archive_write_close(disk.get()) < ARCHIVE_WARN) return fail(archive_message(disk.get()));
    return summary;
}

}  // namespace orvalis::zip
