// File and folder helpers for the page: open a folder in the system's file
// browser, open a profile's game-log folder, pick a file in the native
// open-file dialog, read a picked file, and fetch a skin or cape image from
// the texture host through the backend.
//
// These are the page's only ways to touch local files and foreign hosts, so
// each one is narrow: folders only for the opener, only files the user picked
// in this session for reading, only https addresses of the configured texture
// hosts for fetching.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::commands::files {

inline constexpr std::string_view kLogTarget = "orvalis_lib::commands::files";

// The largest file read_file_bytes answers (skins and capes are a few KiB).
inline constexpr std::size_t kMaxReadBytes = 16 * 1024 * 1024;
// The largest body fetch_remote_bytes accepts.
inline constexpr std::size_t kMaxRemoteBytes = 16 * 1024 * 1024;
// The whole texture request, connecting to the end of the body.
inline constexpr std::chrono::seconds kRemoteTimeout{10};

// Endpoint settings (lib/endpoints.hpp):
//  - "texture_hosts": comma-separated hosts that fetch_remote_bytes may ask,
//    each optionally with ":port" (without one, only the scheme's default
//    port is allowed);
//  - "texture_allow_loopback_http": "true" also allows http for 127.0.0.1
//    (the loopback fixture server of the tests); "false" by default.
inline constexpr std::string_view kTextureHostsSetting = "texture_hosts";
inline constexpr std::string_view kLoopbackHttpSetting = "texture_allow_loopback_http";

struct TexturePolicy {
    std::vector<std::string> hosts;  // "host" or "host:port", lower case
    bool allow_loopback_http = false;
};
// The policy from the endpoint settings.
TexturePolicy texture_policy();

// The normalised URL when `url` may be fetched under `policy`, else
// "URL not allowed: {}". An http address of a listed host on the default
// port is answered as its https address. Pure.
Result<std::string> check_texture_url(std::string_view url, const TexturePolicy& policy);

// A byte string as the page receives it: an array of numbers 0-255.
OJson bytes_json(std::string_view bytes);

Status open_folder(std::string_view path);
Status open_game_logs_folder(const std::optional<std::string>& profile_id);
// Shows the dialog and remembers the chosen file for read_file_bytes.
Result<std::optional<std::string>> show_file_dialog(AppHandle& app, const std::string& title,
                                                    const std::vector<FileFilter>& filters);
// The bytes of a regular file that show_file_dialog answered in this
// process, up to kMaxReadBytes.
Result<std::string> read_file_bytes(std::string_view path);
Result<std::string> fetch_remote_bytes(std::string_view url);

void register_files_commands();

}  // namespace orvalis::commands::files
