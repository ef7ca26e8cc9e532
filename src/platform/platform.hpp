// Per-OS facts. One row per supported operating system; the row of the
// running system is chosen at compile time. Pure functions take a row as a
// parameter so the macOS row is tested here as data while the Linux row runs
// for real.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::platform {

enum class Os { MacOs, Linux };

struct PlatformRow {
    Os os;
    std::string_view short_name;         // build target's OS name: "macos", "linux"
    std::string_view rule_os_name;       // OS name in library rules: "osx", "linux"
    std::string_view native_classifier;  // key of `natives` maps: "osx", "linux"
    std::string_view classpath_separator;
    std::vector<std::string_view> native_suffixes;  // ".dylib", ".jnilib" / ".so"
    std::vector<std::string_view> extra_jvm_options;  // "-XstartOnFirstThread" on macOS only
    std::string_view java_in_runtime;    // "Contents/Home/bin/java" / "bin/java"
    std::string_view folder_opener;      // "open" / "xdg-open"
    std::string_view data_dir_relative;  // below home: "Library/Application Support" / ".local/share"
    std::string_view game_dir_relative;  // game's own default below home
};

const PlatformRow& macos_row();
const PlatformRow& linux_row();
// The row of the system this program was built for.
const PlatformRow& current();

// The architecture name as the build target names it ("x86_64", "aarch64").
std::string_view arch_name();

// The per-user data directory ($XDG_DATA_HOME or ~/.local/share on Linux,
// ~/Library/Application Support on macOS); none when it cannot be found.
std::optional<std::filesystem::path> user_data_dir();
std::optional<std::filesystem::path> home_dir();

}  // namespace orvalis::platform
