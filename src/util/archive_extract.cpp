#include "util/archive_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <iterator>
#include <system_error>
#include <vector>

#include "util/paths.hpp"

namespace orvalis::archive_extract {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBlock = 64 * 1024;

std::string archive_message(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

// The components of a relative entry name with empty and "." ones dropped.
std::vector<std::string_view> components_of(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        auto part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string shown(std::string_view name) { return paths::quoted_path(fs::path(std::string(name))); }

bool is_symlink_no_follow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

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

struct SafeWriter::Impl {
    fs::path root;
    WriterOptions options;
    std::unique_ptr<archive, WriteFree> disk;
    bool finished = false;

    // Where a checked relative name goes; none when it names the root.
    // Fails for names that are not safe.
    Result<std::optional<fs::path>> target_of(std::string_view name) const {
        if (!is_safe_entry_name(name)) return fail("unsafe name " + shown(name));
        auto parts = components_of(name);
        if (parts.empty()) return std::optional<fs::path>{};
        auto joined = paths::contained_join(root, name);
        if (!joined) return fail("unsafe name " + shown(name) + ": " + joined.error());
        if (joined->native().size() >= PATH_MAX) return fail("path too long: " + shown(name));
        return std::optional<fs::path>(*joined);
    }

    // Fails when a directory between the root and `target` is a symbolic link.
    Status check_parents(const fs::path& target) const {
        const auto relative = target.lexically_relative(root);
        fs::path at = root;
        for (auto it = relative.begin(); it != relative.end(); ++it) {
            if (std::next(it) == relative.end()) break;
            at /= *it;
            if (is_symlink_no_follow(at)) {
                return fail("refusing to write " + paths::quoted_path(target) + " through the symbolic link " +
                            paths::quoted_path(at));
            }
        }
        return {};
    }
};

SafeWriter::SafeWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SafeWriter::SafeWriter(SafeWriter&&) noexcept = default;
SafeWriter& SafeWriter::operator=(SafeWriter&&) noexcept = default;
SafeWriter::~SafeWriter() {
    if (impl_) (void)finish();
}

const fs::path& SafeWriter::root() const { return impl_->root; }

Result<SafeWriter> SafeWriter::open(const fs::path& root, WriterOptions options) {
    auto impl = std::make_unique<Impl>();
    std::error_code ec;
    impl->root = fs::canonical(root, ec);
    if (ec) return fail("Failed to resolve " + paths::quoted_path(root) + ": " + ec.message());
    if (!fs::is_directory(impl->root, ec)) return fail(paths::quoted_path(root) + " is not a directory");
    impl->options = options;
    impl->disk.reset(archive_write_disk_new());
    if (!impl->disk) return fail("Failed to allocate the archive writer");
    // Our own checks come first; these refuse ".." and writing through a
    // link should one of them ever be missed. Absolute names cannot be
    // refused by libarchive here: every target is the absolute root plus
    // the checked name.
    archive_write_disk_set_options(impl->disk.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                         ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                         ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    return SafeWriter(std::move(impl));
}

Result<SafeWriter::Outcome> SafeWriter::write(archive* reader, archive_entry* entry) {
    Impl& self = *impl_;
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const char* raw_hardlink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    const bool is_hardlink = raw_hardlink != nullptr;
    const bool is_symlink = type == AE_IFLNK;

    if (!is_hardlink && type != AE_IFREG && type != AE_IFDIR && !is_symlink) return Outcome::Refused;
    if ((is_hardlink || is_symlink) && !self.options.allow_links) return Outcome::Refused;
    if (!is_safe_entry_name(name)) return Outcome::Refused;

    auto target = self.target_of(name);
    if (!target) return fail(target.error());
    if (!*target) return Outcome::Skipped;
    const fs::path& path = **target;
    if (auto parents = self.check_parents(path); !parents) return parents.failure();

    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> out(archive_entry_clone(entry), archive_entry_free);
    if (!out) return fail("out of memory");
    archive_entry_set_pathname(out.get(), path.c_str());
    archive_entry_set_perm(out.get(), archive_entry_perm(entry) & 0777);

    if (is_hardlink) {
        const std::string link = raw_hardlink;
        auto link_target = is_safe_entry_name(link) ? self.target_of(link) : Result<std::optional<fs::path>>(
                                                                                   fail("unsafe name " + shown(link)));
        if (!link_target) return fail("hard link " + shown(name) + ": " + link_target.error());
        if (!*link_target) return fail("hard link " + shown(name) + " to the destination itself");
        if (auto parents = self.check_parents(**link_target); !parents) return parents.failure();
        // Only a regular file unpacked below the root may be linked to:
        // never a link (its target could lie anywhere) nor a directory.
        struct stat st {};
        if (::lstat((*link_target)->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return fail("hard link " + shown(name) + " to " + shown(link) + ", which is not a file unpacked here");
        }
        archive_entry_set_hardlink(out.get(), (*link_target)->c_str());
    }

    // A link standing where this entry goes is replaced, never written through.
    if (is_symlink_no_follow(path) && ::unlink(path.c_str()) != 0) {
        return fail("Failed to replace the link " + paths::quoted_path(path) + ": " +
                    std::generic_category().message(errno));
    }

    archive* disk = self.disk.get();
    if (archive_write_header(disk, out.get()) < ARCHIVE_WARN) {
        return fail("Failed to create " + paths::quoted_path(path) + ": " + archive_message(disk));
    }
    if (type == AE_IFREG || is_hardlink) {
        char buffer[kCopyBlock];
        for (;;) {
            la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) return fail("Failed to read " + shown(name) + ": " + archive_message(reader));
            if (archive_write_data(disk, buffer, static_cast<std::size_t>(n)) < 0) {
                return fail("Failed to write " + paths::quoted_path(path) + ": " + archive_message(disk));
            }
        }
    }
    if (archive_write_finish_entry(disk) < ARCHIVE_WARN) {
        return fail("Failed to finish " + paths::quoted_path(path) + ": " + archive_message(disk));
    }
    return Outcome::Written;
}

Status SafeWriter::finish() {
    if (!impl_ || impl_->finished) return {};
    impl_->finished = true;
    if (archive_write_close(impl_->disk.get()) < ARCHIVE_WARN) return fail(archive_message(impl_->disk.get()));
    return {};
}

}  // namespace orvalis::archive_extract
