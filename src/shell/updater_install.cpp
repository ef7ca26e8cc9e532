#include "updater_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "util/fd.hpp"
#include "util/paths.hpp"
#include "util/zip.hpp"

namespace orvalis::shell::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr mode_t kProgramMode = 0755;
// No launcher program comes near this; a larger entry is not ours.
constexpr std::uint64_t kMaxProgramSize = 2ull * 1024 * 1024 * 1024;

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string archive_message(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

std::string errno_text(int error) { return std::generic_category().message(error); }

using Fd = fdio::UniqueFd;

// "./orvalis" and "orvalis" name the same top-level entry.
std::string_view without_dot_slash(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    return name;
}

Status copy_entry(archive* a, const fs::path& target) {
    Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kProgramMode));
    if (fd.get() < 0) return fail(fmt::format("Failed to create {}: {}", paths::quoted_path(target), errno_text(errno)));
    std::uint64_t total = 0;
    char buffer[kBlockSize];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buffer, sizeof(buffer));
        if (n == 0) break;
        if (n < 0) return fail("Failed to read the update archive: " + archive_message(a));
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxProgramSize) return fail("The update's program is larger than any launcher");
        if (int code = fdio::write_all(fd.get(), std::string_view(buffer, static_cast<std::size_t>(n))); code != 0) {
            return fail(fmt::format("Failed to write {}: {}", paths::quoted_path(target), errno_text(code)));
        }
    }
    if (::fchmod(fd.get(), kProgramMode) != 0 || ::fsync(fd.get()) != 0) {
        return fail(fmt::format("Failed to write {}: {}", paths::quoted_path(target), errno_text(errno)));
    }
    if (::close(fd.release()) != 0) {
        return fail(fmt::format("Failed to write {}: {}", paths::quoted_path(target), errno_text(errno)));
    }
    return {};
}

}  // namespace

Result<fs::path> extract_program(const fs::path& archive_path, std::string_view program_name,
                                 const fs::path& staging_dir) {
    auto plain = paths::plain_component(program_name);
    if (!plain) return fail("Invalid program name: " + plain.error());

    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    if (!reader) return fail("Failed to allocate the archive reader");
    archive* a = reader.get();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_filename(a, archive_path.c_str(), kBlockSize) != ARCHIVE_OK) {
        return fail("Failed to read the update archive: " + archive_message(a));
    }

    const fs::path target = staging_dir / plain.value();
    bool found = false;
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return fail("Failed to read the update archive: " + archive_message(a));

        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        if (!zip::is_safe_entry_name(name)) {
            return fail(fmt::format("The update archive holds an unsafe entry {}", paths::quoted_path(name)));
        }
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) continue;
        if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
            return fail(fmt::format("The update archive holds a link or special file {}", paths::quoted_path(name)));
        }
        if (without_dot_slash(name) != plain.value()) continue;  // not ours to install
        if (found) return fail(fmt::format("The update archive holds {} twice", plain.value()));
        if (auto copied = copy_entry(a, target); !copied) return copied.failure();
        found = true;
    }
    if (!found) return fail(fmt::format("The update archive holds no {}", plain.value()));
    return target;
}

Status swap_into_place(const fs::path& staged, const fs::path& installed) {
    std::error_code ignored;
    struct stat current {};
    if (::stat(installed.c_str(), &current) == 0 && S_ISREG(current.st_mode)) {
        ::chmod(staged.c_str(), current.st_mode & 07777);
    }
    if (::rename(staged.c_str(), installed.c_str()) != 0) {
        const int error = errno;
        fs::remove(staged, ignored);
        return fail(fmt::format("Failed to replace {}: {}", paths::quoted_path(installed), errno_text(error)));
    }
    // Make the new directory entry durable before the launcher restarts.
    Fd dir(::open(installed.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

Result<StagingDir> StagingDir::create_beside(const fs::path& program) {
    std::string pattern = (program.parent_path() / ("." + program.filename().string() + "-update-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(fmt::format("Failed to create a staging directory beside {}: {}", paths::quoted_path(program),
                                errno_text(errno)));
    }
    return StagingDir(fs::path(pattern));
}

StagingDir& StagingDir::operator=(StagingDir&& other) noexcept {
    if (this != &other) {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

StagingDir::~StagingDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

}  // namespace orvalis::shell::updater
