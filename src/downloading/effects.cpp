#include "downloading/effects.hpp"

namespace orvalis::downloading {

std::error_code Effects::rename_file(const std::filesystem::path& from, const std::filesystem::path& to) const {
    if (rename) return rename(from, to);
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

}  // namespace orvalis::downloading
