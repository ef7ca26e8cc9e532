#include "util/store_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <fmt/format.h>
#include <system_error>

#include "util/clock.hpp"
#include "util/fd.hpp"
#include "util/file_read.hpp"
#include "util/stale_files.hpp"

namespace orvalis::store_file {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

// How many "-N" names keep_aside tries for one stamp before giving up.
constexpr int kMaxAsideNames = 100;

using Fd = fdio::UniqueFd;
using fdio::write_all;

std::filesystem::path directory_of(const std::filesystem::path& file) {
    auto dir = file.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

// A temporary sibling is named ".<name>.tmp-" and 16 lower-case hex digits.
constexpr std::size_t kTemporarySuffixDigits = 16;

std::string temporary_prefix(const std::filesystem::path& file) {
    return "." + file.filename().string() + ".tmp-";
}

bool is_temporary_name(std::string_view candidate, std::string_view prefix) {
    if (candidate.size() != prefix.size() + kTemporarySuffixDigits || !candidate.starts_with(prefix)) return false;
    for (char c : candidate.substr(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Makes a new file next to `file` (or in `dir`, when given) that nobody
// else has opened.
Result<std::pair<std::filesystem::path, int>> create_sibling(const std::filesystem::path& file, mode_t mode,
                                                             const std::filesystem::path& in_dir = {}) {
    const auto dir = in_dir.empty() ? directory_of(file) : in_dir;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto temp = temporary_name(file, dir);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return std::make_pair(temp, fd);
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(errno_text(EEXIST));
}

}  // namespace

Result<std::string> read_all(const std::filesystem::path& file, std::uint64_t max_bytes) {
    return file_read::read_all(file, max_bytes, file_read::Links::Follow);
}

Status replace(const std::filesystem::path& file, std::string_view bytes, mode_t new_mode, bool durable) {
    struct stat current {};
    const bool exists = ::stat(file.c_str(), &current) == 0 && S_ISREG(current.st_mode);

    auto created = create_sibling(file, new_mode);
    if (!created) return created.failure();
    const std::filesystem::path temp = created.value().first;
    Fd fd(created.value().second);

    auto abandon = [&temp](int code) -> Status {
        ::unlink(temp.c_str());
        return fail(errno_text(code));
    };
    if (exists && ::fchmod(fd.get(), current.st_mode & 07777) != 0) return abandon(errno);
    if (int code = write_all(fd.get(), bytes); code != 0) return abandon(code);
    if (durable && ::fsync(fd.get()) != 0) return abandon(errno);
    if (int code = fd.close_checked(); code != 0) return abandon(code);
    if (::rename(temp.c_str(), file.c_str()) != 0) return abandon(errno);

    // Make the rename itself durable; a failure here loses nothing already
    // written, so it is not reported.
    if (!durable) return {};
    Fd dir(::open(directory_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return {};
}

Result<Staged> Staged::open(const std::filesystem::path& file, mode_t new_mode,
                            const std::filesystem::path& staging_dir) {
    auto created = create_sibling(file, new_mode, staging_dir);
    if (!created) return created.failure();
    return Staged(file, created.value().first, created.value().second);
}

Status Staged::append(std::string_view bytes) {
    if (!fd_.valid()) return fail(errno_text(EBADF));
    if (int code = write_all(fd_.get(), bytes); code != 0) {
        fd_.reset();
        return fail(errno_text(code));
    }
    return {};
}

Status Staged::finish() {
    if (!fd_.valid()) return fail(errno_text(EBADF));
    if (int code = fd_.close_checked(); code != 0) return fail(errno_text(code));
    return {};
}

Result<Staged> Staged::write(const std::filesystem::path& file, std::string_view bytes, mode_t new_mode,
                             const std::filesystem::path& staging_dir) {
    auto staged = open(file, new_mode, staging_dir);
    if (!staged) return staged.failure();
    if (auto written = staged->append(bytes); !written) return written.failure();
    if (auto closed = staged->finish(); !closed) return closed.failure();
    return staged;
}

Staged::Staged(Staged&& other) noexcept
    : file_(std::move(other.file_)), temp_(std::move(other.temp_)), fd_(std::move(other.fd_)) {
    other.temp_.clear();
}

Staged& Staged::operator=(Staged&& other) noexcept {
    if (this != &other) {
        discard();
        file_ = std::move(other.file_);
        temp_ = std::move(other.temp_);
        fd_ = std::move(other.fd_);
        other.temp_.clear();
    }
    return *this;
}

Staged::~Staged() { discard(); }

void Staged::discard() noexcept {
    fd_.reset();
    if (temp_.empty()) return;
    ::unlink(temp_.c_str());
    temp_.clear();
}

Status Staged::commit() {
    if (temp_.empty() || fd_.valid()) return fail(errno_text(temp_.empty() ? ENOENT : EBADF));
    if (::rename(temp_.c_str(), file_.c_str()) != 0) {
        const int code = errno;
        discard();
        return fail(errno_text(code));
    }
    temp_.clear();
    return {};
}

Status flush(const std::filesystem::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return fail(errno_text(errno));
    if (::fsync(fd.get()) != 0) return fail(errno_text(errno));
    Fd dir(::open(directory_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fail(errno_text(errno));
    if (::fsync(dir.get()) != 0) return fail(errno_text(errno));
    return {};
}

std::string aside_stamp(std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

namespace {

// Copies the open regular file `in` to the new file `out`, a piece at a time.
int copy_all(int in, int out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (int code = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n))); code != 0) return code;
    }
}

// Whether `file` names a regular file, a link being followed. A folder in
// a store's place is left where it is: it may hold anything.
Result<bool> holds_regular_content(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(errno_text(EISDIR));
        return S_ISREG(st.st_mode) != 0;
    }
    const int code = errno;
    // A link to nowhere is renamed like the other entries.
    if (::lstat(file.c_str(), &st) == 0) return false;
    return fail(errno_text(code));
}

}  // namespace

Result<std::filesystem::path> keep_aside(const std::filesystem::path& file,
                                         std::chrono::system_clock::time_point now) {
    auto regular = holds_regular_content(file);
    if (!regular) return regular.failure();
    Fd in;
    if (regular.value()) {
        auto opened = file_read::open_regular(file, file_read::Links::Follow);
        if (!opened) return opened.failure();
        // A file far larger than any store is moved rather than copied.
        if (opened->size <= kMaxStoreBytes) in = std::move(opened->fd);
    }
    const auto dir = directory_of(file);
    const std::string base = file.filename().string() + ".corrupt-" + aside_stamp(now);
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        auto aside = dir / (n == 1 ? base : fmt::format("{}-{}", base, n));
        if (!in.valid()) {
            // Nothing to copy from a FIFO or a device, nor a second copy of a
            // huge file: the entry itself moves, never over an existing name
            // (the callers hold the store's lock).
            struct stat taken {};
            if (::lstat(aside.c_str(), &taken) == 0) continue;
            if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
            return fail(errno_text(errno));
        }
        // Owner-only: a damaged store may still hold what it held before.
        Fd out(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!out.valid()) {
            if (errno == EEXIST) continue;
            return fail(errno_text(errno));
        }
        int code = copy_all(in.get(), out.get());
        if (code == 0 && ::fsync(out.get()) != 0) code = errno;
        if (code == 0) code = out.close_checked();
        if (code != 0) {
            out.reset();
            ::unlink(aside.c_str());
            return fail(errno_text(code));
        }
        return aside;
    }
    return fail(errno_text(EEXIST));
}

namespace {

// The name of the file a temporary of the writer's own naming stands for
// (".<name>.tmp-" and 16 hex digits), or nothing for any other name.
std::optional<std::string_view> temporary_owner(std::string_view candidate) {
    constexpr std::string_view kMiddle = ".tmp-";
    if (candidate.size() <= 1 + kMiddle.size() + kTemporarySuffixDigits || candidate.front() != '.') return std::nullopt;
    const std::string_view owner = candidate.substr(1, candidate.size() - 1 - kMiddle.size() - kTemporarySuffixDigits);
    const std::string prefix = "." + std::string(owner) + std::string(kMiddle);
    if (!is_temporary_name(candidate, prefix)) return std::nullopt;
    return owner;
}

// Only regular files: a recent one may belong to a write still going on in
// another launcher process.
std::size_t remove_stale_matching(const std::filesystem::path& dir, std::chrono::system_clock::time_point now,
                                  const std::function<bool(std::string_view owner)>& owns) {
    return stale_files::remove_stale_files(dir, now, kStaleTemporaryAge, stale_files::Depth::ThisFolder,
                                           [&](std::string_view name) {
                                               const auto owner = temporary_owner(name);
                                               return owner && owns(*owner);
                                           });
}

}  // namespace

std::size_t remove_stale_temporaries(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                                     const std::filesystem::path& staging_dir) {
    const std::string name = file.filename().string();
    return remove_stale_matching(staging_dir.empty() ? directory_of(file) : staging_dir, now,
                                 [&](std::string_view owner) { return owner == name; });
}

std::filesystem::path temporary_name(const std::filesystem::path& file, const std::filesystem::path& dir) {
    return dir / fmt::format("{}{:016x}", temporary_prefix(file), thread_rng().next_u64());
}

std::size_t remove_stale_temporaries_in(const std::filesystem::path& dir, std::chrono::system_clock::time_point now,
                                        const std::function<bool(std::string_view file_name)>& owns) {
    return remove_stale_matching(dir, now, owns);
}

}  // namespace orvalis::store_file
