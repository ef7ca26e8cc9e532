// Progress reports of a loader install ("mod-install-progress"), through the
// one emitter of loader_progress.hpp.
#pragma once

#include <cstdint>
#include <string>

#include "commands/mods/loader_progress.hpp"

namespace orvalis::commands::mods {

// Sends one report when the install has a handle; nothing otherwise.
inline void send_install_progress(AppHandle* app, const std::string& status, std::uint32_t current,
                                  const std::string& item) {
    LoaderProgress(app).report(status, current, item);
}

}  // namespace orvalis::commands::mods
