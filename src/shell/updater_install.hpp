// Putting a verified update in place of the installed launcher program.
//
// The archive (a gzip-compressed tar) is unpacked into a staging directory
// beside the program, so the final step is a rename within one directory:
// atomic, and the old program stays in place until the new one replaces it.
// Anything that fails before the rename leaves the installed program as it
// was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orvalis::shell::updater {

// Writes the regular file named `program_name` (at the top of the archive,
// "./" allowed) into `staging_dir` as an executable and answers its path.
// Refuses the whole archive when any entry has an unsafe name (absolute,
// "..", NUL), when any entry is a link or special file, when the program
// is missing or appears twice.
Result<std::filesystem::path> extract_program(const std::filesystem::path& archive, std::string_view program_name,
                                              const std::filesystem::path& staging_dir);

// Renames `staged` over `installed` (same directory), giving it the
// installed program's permission bits. On failure `installed` is unchanged
// and `staged` is removed.
Status swap_into_place(const std::filesystem::path& staged, const std::filesystem::path& installed);

// A fresh, owner-only directory beside `program` for one update's files,
// removed again when the guard goes away.
class StagingDir {
public:
    static Result<StagingDir> create_beside(const std::filesystem::path& program);
    StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    StagingDir& operator=(StagingDir&& other) noexcept;
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;
    ~StagingDir();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit StagingDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace orvalis::shell::updater
