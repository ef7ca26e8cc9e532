// Writing archive entries (ZIP or tar) below a directory so that no entry,
// however hostile, reaches outside it.
//
// Every archive the launcher unpacks into a tree goes through `SafeWriter`:
//  - the directory is made canonical once, and every entry's target (and a
//    hard link's target) is that directory followed by the entry's checked
//    relative name, so a relative name can never be read against anything
//    else;
//  - absolute names and names holding a ".." component are refused;
//  - nothing is written through a symbolic link: an entry whose parent
//    directories pass through one fails, a link standing where a file is
//    about to be written is removed first, and libarchive's own
//    SECURE_NODOTDOT and SECURE_SYMLINKS checks stand behind ours;
//  - permission bits are masked to 0o777 (no set-id bits), ownership is
//    never restored;
//  - the process never changes its working directory (other threads rely on
//    it): entries whose target would exceed PATH_MAX, for which libarchive
//    would change directory, fail instead.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

struct archive;
struct archive_entry;

namespace orvalis::archive_extract {

struct WriterOptions {
    bool allow_links = false;  // symbolic and hard links; refused (not written) when false
};

class SafeWriter {
public:
    enum class Outcome {
        Written,  // the entry is on disk
        Refused,  // an unsafe name or a kind not allowed: nothing written
        Skipped,  // names the directory itself ("./"): nothing to write
    };

    // A writer below `root`, which must exist; fails when it cannot be
    // resolved.
    static Result<SafeWriter> open(const std::filesystem::path& root, WriterOptions options = {});

    SafeWriter(SafeWriter&&) noexcept;
    SafeWriter& operator=(SafeWriter&&) noexcept;
    ~SafeWriter();

    // Writes `entry`, the header `reader` answered last, copying its data
    // from `reader`. Fails when the entry cannot be written (through a
    // link, a hard link to something that is not a file unpacked here, a
    // read or write error); the message says which entry.
    Result<Outcome> write(archive* reader, archive_entry* entry);

    // Applies the deferred directory modes and times. Also run by the
    // destructor, whose failure goes unnoticed.
    Status finish();

    // The canonical root every target starts with.
    const std::filesystem::path& root() const;

    struct Impl;

private:
    explicit SafeWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether an entry name may be used below a destination: not empty, not
// absolute ("/x", "\x", "C:x"), no NUL byte and no ".." component.
bool is_safe_entry_name(std::string_view name);

}  // namespace orvalis::archive_extract
