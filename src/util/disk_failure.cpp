#include "util/disk_failure.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "util/digest.hpp"
#include "util/paths.hpp"

namespace orvalis::disk_failure {

namespace fs = std::filesystem;

bool repeats_on_retry(int error_number) {
    switch (error_number) {
        case ENOSPC:
        case EDQUOT:
        case EROFS:
        case EACCES:
        case EPERM:
        case ENAMETOOLONG:
        case ENOTDIR:
        case EISDIR:
        case ELOOP:
        case EEXIST:
        case EINVAL:
        case EFBIG:
            return true;
        default:
            return false;
    }
}

std::string in_folder(std::error_code error, const fs::path& folder) {
    return fmt::format("{} in folder {}", digest::io_error_text(error), paths::quoted_path(folder));
}

std::string in_folder_of(int error_number, const fs::path& file) {
    return in_folder(std::error_code(error_number, std::generic_category()), file.parent_path());
}

std::string directory_failure(std::error_code error, const fs::path& dir) {
    // From the folder asked for up to the root: the first entry that exists
    // is either the file in the way or the folder the creation was refused in.
    for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
        std::error_code ec;
        const auto status = fs::symlink_status(at, ec);
        if (!ec && fs::exists(status)) {
            const bool folder = fs::is_directory(status) || (fs::is_symlink(status) && fs::is_directory(at, ec));
            if (!folder) {
                return fmt::format("{}: a file stands where a folder must go: {}", digest::io_error_text(error),
                                   paths::quoted_path(at));
            }
            return in_folder(error, at);
        }
        if (at == at.parent_path()) break;
    }
    return in_folder(error, dir);
}

}  // namespace orvalis::disk_failure
