// Progress reports of a loader install ("mod-install-progress").
#pragma once

#include <cstdint>
#include <string>

#include "lib/app_handle.hpp"

namespace orvalis::commands::mods {

// Sends one report when the install has a handle; nothing otherwise.
inline void send_install_progress(AppHandle* app, const std::string& status, std::uint32_t current,
                                  const std::string& item) {
    if (!app) return;
    OJson payload = OJson::object();
    payload["status"] = status;
    payload["current"] = current;
    payload["total"] = 100;
    payload["item"] = item;
    try {
        app->emit("mod-install-progress", payload);
    } catch (...) {
    }
}

}  // namespace orvalis::commands::mods
