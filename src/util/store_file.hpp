// Writing the launcher's JSON stores ("settings.json", "accounts.json", ...)
// so that a crash or a full disk never leaves a torn store, and a store the
// launcher could not read is never silently thrown away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/fd.hpp"
#include "util/file_read.hpp"
#include "util/result.hpp"

namespace orvalis::store_file {

// The most a store read takes in unless its caller names another bound:
// every store of the launcher is a small JSON file, and a file far larger
// than that is not one the launcher wrote.
inline constexpr std::uint64_t kMaxStoreBytes = 64ull * 1024 * 1024;

// The whole file as bytes, if it is a regular file (a link is followed) of
// at most `max_bytes`. The open never waits: a FIFO or a device in the
// store's place fails at once with kNotRegularFile, a larger file with
// "{size} bytes, more than {max_bytes}"; any other failure is the system's
// error text.
Result<std::string> read_all(const std::filesystem::path& file, std::uint64_t max_bytes = kMaxStoreBytes);
inline constexpr std::string_view kNotRegularFile = file_read::kNotRegularFile;

// Replaces `file` with exactly `bytes`: writes a temporary sibling, flushes
// it to disk and renames it over `file`. An existing file's permission bits
// are kept; a new file gets `new_mode` (less the umask). A symbolic link at
// `file` is replaced, not written through. The failure is the system's
// error text; `file` is then unchanged. Files that can be fetched again
// (downloads) may pass `durable` false: no flush to disk, still never torn
// while the launcher runs.
Status replace(const std::filesystem::path& file, std::string_view bytes, mode_t new_mode, bool durable = true);

// Flushes `file`, and the directory entry that names it, to disk: what a
// `replace` with `durable` false skipped, for a caller that would rather
// wait for the disk later, beside other work. The failure is the system's
// error text.
Status flush(const std::filesystem::path& file);

// New content for `file`, written under a temporary name in `staging_dir`
// (on the same file system) and put in place later by commit(), or removed
// when dropped uncommitted: the slow part of a write done early, beside
// other work, without the file appearing before its time. Not flushed to
// disk, like a `replace` with `durable` false: for files that can be
// fetched again.
class Staged {
public:
    // Writes `bytes`; a new file gets `new_mode` (less the umask). The
    // failure is the system's error text; nothing is left behind then.
    static Result<Staged> write(const std::filesystem::path& file, std::string_view bytes, mode_t new_mode,
                                const std::filesystem::path& staging_dir);
    // The same, in pieces: an empty staged file, append() as the content
    // arrives, then finish() before commit(). Failures are the system's
    // error text; a failed piece leaves the staged file unusable.
    static Result<Staged> open(const std::filesystem::path& file, mode_t new_mode,
                               const std::filesystem::path& staging_dir);
    Status append(std::string_view bytes);
    Status finish();
    Staged(Staged&& other) noexcept;
    Staged& operator=(Staged&& other) noexcept;
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    ~Staged();

    // Renames the content over `file`, whose directory must exist by then.
    // The failure is the system's error text; the temporary file is removed.
    Status commit();

private:
    Staged(std::filesystem::path file, std::filesystem::path temp, int fd)
        : file_(std::move(file)), temp_(std::move(temp)), fd_(fd) {}
    void discard() noexcept;

    std::filesystem::path file_;
    std::filesystem::path temp_;  // empty once committed, discarded or moved from
    fdio::UniqueFd fd_;           // open until finish()
};

// Copies the current `file` beside itself as "<name>.corrupt-<UTC stamp>"
// (stamp "20250301T130207Z", "-2", "-3", ... added when taken; owner-only)
// and answers that path. What is no regular file (a FIFO, a device, a
// socket, or a link to one) is not read, and a file larger than
// kMaxStoreBytes is not copied: the entry itself is renamed to that name,
// and `file` is gone until the caller writes it anew. Fails when
// the file cannot be read or the copy cannot be written, and for a folder
// (which stays where it is); nothing half-written is left then.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& file,
                                         std::chrono::system_clock::time_point now);

// A temporary sibling this old was left by a write that never finished (the
// process was killed); a younger one may be another process's write going on.
inline constexpr std::chrono::minutes kStaleTemporaryAge{5};

// Deletes the temporary siblings of `file` that replace() (or a Staged
// written in `staging_dir`, when given) leaves behind when the process is
// killed mid-write: only regular files with the writer's own temporary
// names, last modified kStaleTemporaryAge or more before `now`. Answers how
// many went; failures are skipped.
std::size_t remove_stale_temporaries(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                                     const std::filesystem::path& staging_dir = {});

// A fresh name in `dir` for a temporary of `file`, in the writer's own
// naming (".<name>.tmp-" and 16 hex digits) that the sweeps here recognise,
// for a writer that creates the file itself (O_CREAT | O_EXCL).
std::filesystem::path temporary_name(const std::filesystem::path& file, const std::filesystem::path& dir);

// The same for every file in `dir` whose name `owns` accepts (all JARs of a
// mods folder, say): the writer's temporaries of those files, and only
// regular files as old as above.
std::size_t remove_stale_temporaries_in(const std::filesystem::path& dir, std::chrono::system_clock::time_point now,
                                        const std::function<bool(std::string_view file_name)>& owns);

// "20250301T130207Z".
std::string aside_stamp(std::chrono::system_clock::time_point now);

}  // namespace orvalis::store_file
