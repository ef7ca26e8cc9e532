#include "downloading/effects.hpp"

namespace orvalis::downloading {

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
