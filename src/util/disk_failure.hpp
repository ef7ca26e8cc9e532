// How a file or folder that cannot be written on this computer is told: the
// system's own words and the folder they concern, so the player learns which
// folder is full, refused or blocked instead of being sent to check the
// network. Also which of these failures another attempt would only meet again.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace orvalis::disk_failure {

// Whether writing or creating a file failed in a way the next attempt would
// meet again: no space, quota used up, a read-only file system, refused
// permission, or a path that cannot be one (too long, a file where a folder
// must go, a folder where a file must go).
bool repeats_on_retry(int error_number);

// "{system error} in folder \"{folder}\"".
std::string in_folder(std::error_code error, const std::filesystem::path& folder);

// The same for the file `file` (an errno value): its folder is named.
std::string in_folder_of(int error_number, const std::filesystem::path& file);

// Why the folder `dir` (and its missing parents) could not be made. When a
// file stands where one of its folders must go, that file is named:
// "{system error}: a file stands where a folder must go: \"{file}\"".
// Otherwise the deepest folder that exists, where the creation was refused,
// is named as in `in_folder`.
std::string directory_failure(std::error_code error, const std::filesystem::path& dir);

}  // namespace orvalis::disk_failure
