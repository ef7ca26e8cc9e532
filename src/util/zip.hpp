// Reading ZIP archives (JARs among them) with libarchive, and unpacking
// their entries without letting a hostile name reach outside the target.
//
// Archives are opened by file name so libarchive can seek to the central
// directory: streamed reading fails on entries written with data
// descriptors (bzip2 ones in particular). Each archive is read in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::zip {

struct Entry {
    std::string name;  // as stored (raw bytes)
    enum class Type { File, Directory, Symlink, Other } type = Type::Other;
    std::optional<std::uint64_t> size;  // uncompressed, when the archive says
    std::uint32_t permissions = 0;      // the stored mode's permission bits, masked to 0777
};

// Receives the content of an entry piece by piece; a failure stops the copy.
using Sink = std::function<Status(const char* data, std::size_t size)>;

class ZipReader {
public:
    // Opens `archive` for reading; the failure is libarchive's message.
    static Result<ZipReader> open(const std::filesystem::path& archive);
    // Opens an archive held in memory (seekable, like a file). `bytes` must
    // outlive the reader.
    static Result<ZipReader> open_memory(std::string_view bytes);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // The next entry, none after the last; the failure is libarchive's message.
    Result<std::optional<Entry>> next();
    // Streams the content of the entry `next` answered last.
    Status copy_data(const Sink& sink);
    // The whole content of that entry, failing above `limit` bytes.
    Result<std::string> read_data(std::size_t limit);
    // Walks on to the first file entry named exactly `name` and answers its
    // content (failing above `limit` bytes); none when no later entry has it.
    Result<std::optional<std::string>> read_named(std::string_view name, std::size_t limit);

    struct Impl;
    // The reader's libarchive state, for extract_zip in this module.
    Impl* impl_for_extraction();

private:
    explicit ZipReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether the file can be opened for reading; the failure is the system's
// error text. Lets callers tell a missing file from a broken archive.
Status check_readable(const std::filesystem::path& file);

// Whether an entry name may be used below a destination: not empty, not
// absolute ("/x", "\x", "C:x"), no NUL byte and no ".." component.
bool is_safe_entry_name(std::string_view name);

// Where an entry goes below `root` (already canonical), or why it may not.
Result<std::filesystem::path> entry_destination(const std::filesystem::path& root, std::string_view name);

// The content of the first entry named exactly `name`, none when the archive
// has no such entry; fails when the archive cannot be read or the entry is
// larger than `limit`.
Result<std::optional<std::string>> read_entry(const std::filesystem::path& archive, std::string_view name,
                                              std::size_t limit);

// The same for an archive held in memory: entries are matched by their
// stored name and read into memory, never written anywhere.
Result<std::optional<std::string>> read_entry_in_memory(std::string_view archive, std::string_view name,
                                                        std::size_t limit);

struct ExtractSummary {
    std::size_t files = 0;        // files written
    std::size_t directories = 0;  // directories created
    std::size_t refused = 0;      // unsafe names, links and special files left out
};

// Unpacks the files and directories of `archive` that `wanted` accepts
// (every entry when it is empty) below `destination` (created when missing),
// keeping their relative paths and permission bits (masked to 0777), through
// the shared safe writer (util/archive_extract.hpp). Entries with unsafe
// names, links and special files are refused and counted. Fails on the first
// entry that cannot be read or written.
Result<ExtractSummary> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                   const std::function<bool(const Entry&)>& wanted = {});

}  // namespace orvalis::zip
