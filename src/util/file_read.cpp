#include "util/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <system_error>
#include <vector>

namespace orvalis::file_read {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

// One read of a tail or a whole file: small enough to sit on the stack of
// any thread, large enough that a big log is read in few calls.
constexpr std::size_t kPiece = 65536;

}  // namespace

std::string too_large_text(std::uint64_t size, std::uint64_t max_bytes) {
    return fmt::format("{} bytes, more than {}", size, max_bytes);
}

Result<OpenFile> open_regular(const std::filesystem::path& file, Links links, int* error) {
    if (error) *error = 0;
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    OpenFile opened;
    opened.fd.reset(::open(file.c_str(), flags));
    if (!opened.fd.valid()) {
        const int code = errno;
        if (error) *error = code;
        if (code == ELOOP && links == Links::Refuse) return fail(std::string(kLinkRefused));
        return fail(errno_text(code));
    }
    struct stat st {};
    if (::fstat(opened.fd.get(), &st) != 0) return fail(errno_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
    opened.size = static_cast<std::uint64_t>(st.st_size);
    opened.device = static_cast<std::uint64_t>(st.st_dev);
    opened.inode = static_cast<std::uint64_t>(st.st_ino);
    return opened;
}

Result<std::string> read_all(const OpenFile& file, std::uint64_t max_bytes) {
    if (file.size > max_bytes) return fail(too_large_text(file.size, max_bytes));
    std::string out;
    out.reserve(static_cast<std::size_t>(file.size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            return fail(too_large_text(out.size() + static_cast<std::size_t>(n), max_bytes));
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

Result<std::string> read_all(const std::filesystem::path& file, std::uint64_t max_bytes, Links links) {
    auto opened = open_regular(file, links);
    if (!opened) return opened.failure();
    return read_all(opened.value(), max_bytes);
}

Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t count) {
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, out.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

Result<Tail> read_tail(int fd, std::uint64_t begin, std::uint64_t end, std::size_t max_lines,
                       std::size_t max_bytes) {
    Tail tail;
    if (end <= begin || max_lines == 0 || max_bytes == 0) {
        tail.cut = end > begin;
        return tail;
    }
    // Pieces from the end backwards; put together once the start is known.
    std::vector<std::string> pieces;
    std::uint64_t at = end;        // the lowest offset read so far
    std::uint64_t start = begin;   // where the returned bytes begin
    std::size_t feeds = 0;
    bool found_start = false;
    while (at > begin && !found_start) {
        const std::uint64_t room = max_bytes - (end - at);
        if (room == 0) {
            // The byte bound is reached: begin after the first line feed
            // inside what was read, when there is one, so no line comes
            // without its beginning unless it alone is longer than the bound.
            start = at;
            std::uint64_t offset = at;
            for (auto it = pieces.rbegin(); it != pieces.rend() && !found_start; ++it) {
                const auto feed = it->find('\n');
                if (feed != std::string::npos && offset + feed + 1 < end) {
                    start = offset + feed + 1;
                    found_start = true;
                }
                offset += it->size();
            }
            found_start = true;
            break;
        }
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>({kPiece, at - begin, room}));
        auto piece = read_at(fd, at - size, size);
        if (!piece) return piece.failure();
        // A file cut short meanwhile: what is there is all there is.
        if (piece->size() < size) return fail(errno_text(EIO));
        at -= size;
        for (std::size_t i = size; i-- > 0;) {
            if ((*piece)[i] != '\n' || at + i + 1 == end) continue;
            if (++feeds == max_lines) {
                start = at + i + 1;
                found_start = true;
                break;
            }
        }
        pieces.push_back(std::move(*piece));
    }
    if (!found_start) start = begin;
    tail.cut = start > begin;
    if (pieces.size() == 1) {
        // The usual case, a tail within one piece: no second copy.
        tail.bytes = std::move(pieces.front());
        tail.bytes.erase(0, static_cast<std::size_t>(start - at));
        return tail;
    }
    tail.bytes.reserve(static_cast<std::size_t>(end - start));
    std::uint64_t offset = at;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        const std::uint64_t piece_end = offset + it->size();
        if (piece_end > start) {
            const std::size_t skip = start > offset ? static_cast<std::size_t>(start - offset) : 0;
            tail.bytes.append(*it, skip, std::string::npos);
        }
        offset = piece_end;
    }
    return tail;
}

}  // namespace orvalis::file_read
