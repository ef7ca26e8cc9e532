#include "downloading/effects.hpp"

#include "util/fd.hpp"

namespace orvalis::downloading {

int Effects::write_file(int fd, std::string_view bytes, const std::filesystem::path& file) const {
    if (write) return write(fd, bytes, file);
    return fdio::write_all(fd, bytes);
}

std::error_code Effects::rename_file(const std::filesystem::path& from, const std::filesystem::path& to) const {
    if (rename) return rename(from, to);
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

bool Effects::wait_or_cancelled(std::chrono::milliseconds duration) const {
    if (cancelled()) return true;
    if (sleeper || !cancel) {
        sleeper_or_default().sleep_for(duration);
        return cancelled();
    }
    return cancel->wait_for(duration);
}

}  // namespace orvalis::downloading
