// How old a file is, and the clean-up of files a killed launcher left
// behind: half-written store files, partial downloads, staged copies.
//
// A file's modification time can lie anywhere a file system allows: a file
// dated past the year 2262 (or before 1677) has a time no 64-bit count of
// nanoseconds holds. Every age here is decided by comparing that time with
// a bound near now, never by converting it or subtracting it.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace orvalis::stale_files {

// How a modification time (a stat's st_mtim) stands against `bound`:
// less when it lies before it.
std::strong_ordering compare_modified(const struct timespec& modified, std::chrono::system_clock::time_point bound);

// Whether the file was last modified `age` or more before `now`. A time in
// the future is never stale.
bool is_stale(const struct stat& info, std::chrono::system_clock::time_point now,
              std::chrono::system_clock::duration age);

enum class Depth {
    ThisFolder,  // only the files directly in the folder
    Below,       // and those in every folder below it
};

// Deletes the regular files in `dir` (and below, with Depth::Below) whose
// name `ours` accepts and that were last modified `age` or more before
// `now`. A younger file may be another launcher process's write going on.
// Symbolic links are never followed, neither to a file nor to a folder,
// nor `dir` itself when it is one, and nothing but a regular file is
// deleted. Only entries whose name `ours` accepts are looked at beyond
// their name and listed type. Answers how many went; folders that cannot
// be read and files that cannot be deleted are skipped.
std::size_t remove_stale_files(const std::filesystem::path& dir, std::chrono::system_clock::time_point now,
                               std::chrono::system_clock::duration age, Depth depth,
                               const std::function<bool(std::string_view file_name)>& ours);

}  // namespace orvalis::stale_files
